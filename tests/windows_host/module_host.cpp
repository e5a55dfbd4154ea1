// A stand-in for the host video editor, run under wine: loads MIROL.ZKE with
// LoadLibrary (it is not linked against the module), calls its two entries
// with records laid out at the 32-bit host's byte offsets, and reads the
// module's resources back through the Windows API.
//
// It decides nothing itself: it prints what it sees, one fact per line
// ("key value..."), and the native tests hold the expectations.
//
//   module_host <module> exports     export lookups by name and by ordinal
//   module_host <module> info        EffectInfo as filled in this code page
//   module_host <module> resources   resource list, string table, version
//   module_host <module> render <count> [<first>]
//                                    one output digest per generated case
#include <float.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effect_info_record.h"
#include "render_cases.h"

namespace {

using ApplyEffect = int32_t(__cdecl*)(uint32_t hostContext, const void* params);
using GetEffInfo = int32_t(__cdecl*)(void* effectInfo);

HMODULE module = nullptr;
std::wstring modulePath;

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string s;
  for (size_t i = 0; i < size; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s.empty() ? "-" : s;
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(v));
  return text;
}

std::string Hex64(uint64_t v) {
  return Hex32(static_cast<uint32_t>(v >> 32)) + Hex32(static_cast<uint32_t>(v));
}

// UTF-16 code units as 4 hex digits each, big-endian per unit.
std::string HexUnits(const wchar_t* text, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += Hex32(static_cast<uint16_t>(text[i])).substr(4);
  return s.empty() ? "-" : s;
}

void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }

FARPROC Lookup(const char* nameOrOrdinal) { return GetProcAddress(module, nameOrOrdinal); }

std::string RvaOf(FARPROC proc) {
  if (proc == nullptr) return "none";
  return Hex32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(proc) -
                                     reinterpret_cast<uintptr_t>(module)));
}

int Exports() {
  Line("proc name:zkDLLApplyEffect " + RvaOf(Lookup("zkDLLApplyEffect")));
  Line("proc name:zkDLLGetEffInfo " + RvaOf(Lookup("zkDLLGetEffInfo")));
  Line("proc ordinal:1 " + RvaOf(Lookup(MAKEINTRESOURCEA(1))));
  Line("proc ordinal:2 " + RvaOf(Lookup(MAKEINTRESOURCEA(2))));
  Line("proc ordinal:3 " + RvaOf(Lookup(MAKEINTRESOURCEA(3))));
  Line("proc name:DllMain " + RvaOf(Lookup("DllMain")));
  Line("proc name:_zkDLLGetEffInfo " + RvaOf(Lookup("_zkDLLGetEffInfo")));
  return 0;
}

GetEffInfo GetEffInfoEntry() {
  return reinterpret_cast<GetEffInfo>(reinterpret_cast<void*>(Lookup("zkDLLGetEffInfo")));
}

DWORD WINAPI FillOnAnotherThread(LPVOID record) {
  return static_cast<DWORD>(GetEffInfoEntry()(record));
}

int Info() {
  const GetEffInfo getEffInfo = GetEffInfoEntry();
  if (getEffInfo == nullptr) return 3;
  Line("acp " + std::to_string(GetACP()));

  uint8_t record[effect_info_record::kRecordSize];
  effect_info_record::FillPattern(record);
  Line("result " + std::to_string(getEffInfo(record)));
  Line("record " + Hex(record, sizeof record));

  // A thread of the host starts and ends (the module sees thread attach and
  // detach) and fills its own record on the way; then the first record is
  // filled a second time.
  uint8_t threadRecord[effect_info_record::kRecordSize];
  effect_info_record::FillPattern(threadRecord);
  HANDLE thread = CreateThread(nullptr, 0, FillOnAnotherThread, threadRecord, 0, nullptr);
  DWORD threadResult = 0;
  WaitForSingleObject(thread, INFINITE);
  GetExitCodeThread(thread, &threadResult);
  CloseHandle(thread);
  Line("thread_result " + std::to_string(threadResult));
  Line("thread_record " + Hex(threadRecord, sizeof threadRecord));
  Line("second_result " + std::to_string(getEffInfo(record)));
  Line("second_record " + Hex(record, sizeof record));

  Line("null_result " + std::to_string(getEffInfo(nullptr)));

  // The string table's texts as this code page's conversion gives them, for
  // comparison with what LoadStringA put into the record.
  for (UINT id = 101; id <= 103; ++id) {
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    char ansi[512];
    const int bytes = length > 0 ? WideCharToMultiByte(CP_ACP, 0, text, length, ansi, sizeof ansi,
                                                       nullptr, nullptr)
                                 : 0;
    Line("ansi " + std::to_string(id) + " " +
         Hex(ansi, bytes > 0 ? static_cast<size_t>(bytes) : 0));
  }
  return 0;
}

// A resource or version key, which is plain ASCII here; anything else shows as '?'.
std::string Ascii(const wchar_t* text) {
  std::string s;
  for (const wchar_t* p = text; *p; ++p) s += static_cast<char>(*p > 32 && *p < 127 ? *p : '?');
  return s;
}

struct ResourceListing {
  static std::string NameOf(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
    return "\"" + Ascii(name) + "\"";
  }
  static BOOL CALLBACK Language(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR) {
    Line("resource " + NameOf(type) + " " + NameOf(name) + " " + Hex32(language).substr(4));
    return TRUE;
  }
  static BOOL CALLBACK Name(HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR) {
    EnumResourceLanguagesW(m, type, name, Language, 0);
    return TRUE;
  }
  static BOOL CALLBACK Type(HMODULE m, LPWSTR type, LONG_PTR) {
    EnumResourceNamesW(m, type, Name, 0);
    return TRUE;
  }
};

// Walks the raw version resource and prints every node's depth and key, in
// the order stored: the order of the string block's keys is not visible
// through VerQueryValue.
void WalkVersionNode(const uint8_t* node, int depth) {
  const auto length = *reinterpret_cast<const uint16_t*>(node);
  const auto valueLength = *reinterpret_cast<const uint16_t*>(node + 2);
  const auto type = *reinterpret_cast<const uint16_t*>(node + 4);
  const auto* key = reinterpret_cast<const wchar_t*>(node + 6);
  const size_t keyLength = std::wcslen(key);
  Line("version_node " + std::to_string(depth) + " " + Ascii(key) + " " + std::to_string(type) +
       " " + std::to_string(valueLength));
  size_t at = (6 + 2 * (keyLength + 1) + 3) & ~size_t{3};
  // Text values count UTF-16 units, binary values bytes.
  at += type == 1 ? 2 * valueLength : valueLength;
  at = (at + 3) & ~size_t{3};
  while (at < length) {
    const auto childLength = *reinterpret_cast<const uint16_t*>(node + at);
    if (childLength == 0) break;
    WalkVersionNode(node + at, depth + 1);
    at = (at + childLength + 3) & ~size_t{3};
  }
}

int Resources() {
  EnumResourceTypesW(module, ResourceListing::Type, 0);

  for (UINT id = 100; id <= 104; ++id) {
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    Line("string " + std::to_string(id) + " " + HexUnits(text, length > 0 ? length : 0));
  }

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(modulePath.c_str(), &ignored);
  std::vector<uint8_t> version(size);
  if (size == 0 || !GetFileVersionInfoW(modulePath.c_str(), 0, size, version.data())) {
    Line("version none");
    return 0;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
      fixedSize == sizeof *fixed) {
    Line("fixed signature " + Hex32(fixed->dwSignature));
    Line("fixed struc_version " + Hex32(fixed->dwStrucVersion));
    Line("fixed file_version " + Hex32(fixed->dwFileVersionMS) + " " +
         Hex32(fixed->dwFileVersionLS));
    Line("fixed product_version " + Hex32(fixed->dwProductVersionMS) + " " +
         Hex32(fixed->dwProductVersionLS));
    Line("fixed flags_mask " + Hex32(fixed->dwFileFlagsMask));
    Line("fixed flags " + Hex32(fixed->dwFileFlags));
    Line("fixed os " + Hex32(fixed->dwFileOS));
    Line("fixed type " + Hex32(fixed->dwFileType));
    Line("fixed subtype " + Hex32(fixed->dwFileSubtype));
    Line("fixed date " + Hex32(fixed->dwFileDateMS) + " " + Hex32(fixed->dwFileDateLS));
  }
  void* translation = nullptr;
  UINT translationSize = 0;
  if (VerQueryValueW(version.data(), L"\\VarFileInfo\\Translation", &translation, &translationSize))
    Line("translation " + Hex(translation, translationSize));
  for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                             L"OriginalFilename", L"ProductName", L"ProductVersion", L"Comments"}) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\080404E4\\") + key;
    wchar_t* value = nullptr;
    UINT valueLength = 0;
    const bool found = VerQueryValueW(version.data(), query.c_str(),
                                      reinterpret_cast<void**>(&value), &valueLength) != 0;
    Line("version_value " + Ascii(key) + " " +
         (found ? HexUnits(value, std::wcslen(value)) : std::string("none")));
  }

  HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), 0x0404);
  if (found != nullptr)
    WalkVersionNode(static_cast<const uint8_t*>(LockResource(LoadResource(module, found))), 0);
  return 0;
}

// The host's ApplyParams, built byte by byte at the 32-bit host's offsets.
void Put32(uint8_t* record, size_t offset, uint32_t value) {
  std::memcpy(record + offset, &value, 4);
}
uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

int Render(uint32_t count, uint32_t first) {
  const auto apply =
      reinterpret_cast<ApplyEffect>(reinterpret_cast<void*>(Lookup("zkDLLApplyEffect")));
  if (apply == nullptr) return 3;
  // Hosts leave the x87 unit in whatever precision suits them (graphics
  // libraries often set single precision); the module's arithmetic must not
  // depend on it, so the calls take turns at 24, 53 and 64 bits.
  const unsigned int precisions[] = {_PC_24, _PC_53, _PC_64};
  for (uint32_t index = first; index - first < count; ++index) {
    render_cases::RenderCase c = render_cases::MakeCase(index);
    _controlfp(precisions[index % 3], _MCW_PC);
    uint8_t format[16];
    std::memset(format, 0x5A, sizeof format);  // header fields the entry must not need
    Put32(format, 4, static_cast<uint32_t>(c.frameWidth));
    uint8_t params[0x48];
    std::memset(params, 0xA5, sizeof params);  // host data the entry must not need
    Put32(params, 0x04, AddressOf(c.output.data()));
    Put32(params, 0x08, AddressOf(format));
    Put32(params, 0x0C, AddressOf(c.first.data()));
    Put32(params, 0x14, AddressOf(c.second.data()));
    Put32(params, 0x1C, c.optionFlags);
    params[0x20] = c.reverseFlag;
    Put32(params, 0x34, c.progressBits);
    Put32(params, 0x38, static_cast<uint32_t>(c.regionX));
    Put32(params, 0x3C, static_cast<uint32_t>(c.regionY));
    Put32(params, 0x40, static_cast<uint32_t>(c.regionWidth));
    Put32(params, 0x44, static_cast<uint32_t>(c.regionHeight));
    const int32_t result = apply(c.hostContext, params);
    std::printf("case %lu %ld %s\n", static_cast<unsigned long>(index), static_cast<long>(result),
                Hex64(render_cases::Fnv1a64(c.output.data(), c.output.size())).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: module_host <module> exports|info|resources|render <count> [<first>]\n");
    return 2;
  }
  const std::string path = argv[1];
  modulePath.assign(path.begin(), path.end());
  module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "module_host: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
    return 3;
  }
  const std::string command = argv[2];
  int status = 2;
  if (command == "exports")
    status = Exports();
  else if (command == "info")
    status = Info();
  else if (command == "resources")
    status = Resources();
  else if (command == "render" && argc >= 4)
    status = Render(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                    argc >= 5 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 0);
  else
    std::fprintf(stderr, "module_host: unknown command %s\n", command.c_str());
  std::fflush(stdout);
  FreeLibrary(module);
  return status;
}
