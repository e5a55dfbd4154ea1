// The 32-bit Windows module as delivered, MIROL.ZKE: its export and import
// tables read from the file, and the module loaded by the Windows stand-in
// host under wine, with its EffectInfo bytes, resources and frames checked
// here. Frames are compared with the native library's for the same calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "effect_info_record.h"
#include "effect_texts.h"
#include "frames.h"
#include "render_cases.h"

namespace {

// The three values are macros defined by the build. The module path has to be absolute, because
// RunHost puts Z: in front of it to form a Windows path.
const std::string kModule = MIROL_WIN32_MODULE;
const std::string kHost = MIROL_WIN32_HOST;
const std::string kWinePrefix = MIROL_WINE_PREFIX;

// Whatever makes stat fail counts as absent, and a directory counts as present.
bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// Both come from the win32 preset's build. Without it the tests skip, or
// fail when MIROL_REQUIRE_WIN32 is set, as the test script does.
class Win32Build : public ::testing::Test {
 protected:
  // FAIL and GTEST_SKIP both return from SetUp, so the first missing file is the one reported, and
  // googletest then leaves the test body out. MIROL_REQUIRE_WIN32 counts as set even when its
  // value is empty.
  void SetUp() override {
    for (const std::string& path : {kModule, kHost}) {
      if (Exists(path)) continue;
      const std::string why = path +
                              " is missing: build the win32 preset first "
                              "(cmake --preset win32 && cmake --build --preset win32)";
      if (std::getenv("MIROL_REQUIRE_WIN32") != nullptr) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }
};

// A file that cannot be opened reads as an empty string. Binary mode keeps the bytes as stored,
// which the PE offsets depend on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ProgramRun {
  // Stays -1 when the temporary files, the fork or the wait fail, so a program that did not run
  // cannot look like a success with status 0.
  int status = -1;
  std::string out, err;
};

// Runs a program with extra environment settings; stdout and stderr go to
// files rather than pipes, because wineserver outlives the program and
// would hold a pipe open.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ProgramRun run;
  // mkstemp replaces the XXXXXX in place, so after the next line both strings hold the real file
  // names used for reading and unlinking.
  std::string outPath = "/tmp/mirol_wine_out_XXXXXX", errPath = "/tmp/mirol_wine_err_XXXXXX";
  const int outFd = mkstemp(outPath.data()), errFd = mkstemp(errPath.data());
  if (outFd < 0 || errFd < 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input is empty, so a program that asks for input meets end of file instead of
    // waiting on the terminal.
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // putenv keeps the pointer instead of copying the text. The strings in env stay alive until
    // execvp replaces the process, and the parent's environment is untouched because this runs in
    // the child.
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must not change before execvp; the null
    // pointer added afterwards ends the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    // Reached when execvp fails. _exit skips the exit handlers and stream buffers inherited from
    // the test process, which would otherwise run or be written twice; 127 is the shell's code for
    // a command that was not found.
    _exit(127);
  }
  int status = 0;
  // A normal end gives the exit code. A signal gives 128 plus its number as in a shell, so a
  // segmentation fault, signal 11, gives 139.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(outFd);
  close(errFd);
  // The files are opened again by name because the child's writes have moved the offset that outFd
  // and errFd share with it; a fresh stream starts at byte 0.
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

// A private, headless wine prefix under the build folder, without the .NET
// and browser add-ons (their install prompts would stall a fresh prefix).
std::vector<std::string> WineEnvironment(const std::string& locale) {
  // LC_ALL overrides the other locale variables, and wine takes the ANSI code page from it: the
  // tests get 950 with zh_TW.UTF-8 and 1252 with C.UTF-8. WINEDEBUG=-all keeps wine's own messages
  // out of the captured stderr.
  return {"WINEPREFIX=" + kWinePrefix, "WINEARCH=win32", "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=" + locale};
}

// The first start of wine on a fresh machine builds the prefix, which takes a
// while; done once, before any host runs.
void PrepareWinePrefix() {
  // The registry file marks a prefix that is already built, so later calls return at once.
  if (Exists(kWinePrefix + "/system.reg")) return;
  const ProgramRun boot = RunProgram({"wineboot", "-i"}, WineEnvironment("C.UTF-8"));
  // A fatal assertion needs a function returning void and leaves just this function; RunHost goes
  // on and reports the host's own status.
  ASSERT_EQ(boot.status, 0) << "wineboot failed:\n" << boot.err;
  // Waits for the wine server to end, by which time it has written the new prefix's registry to
  // disk.
  RunProgram({"wineserver", "-w"}, WineEnvironment("C.UTF-8"));
}

// The host's output: first word of each line is the key.
using Facts = std::multimap<std::string, std::string>;

Facts RunHost(const std::vector<std::string>& arguments, const std::string& locale,
              ProgramRun* raw = nullptr) {
  PrepareWinePrefix();
  // Wine maps drive Z: to the root of the Unix file system, so /a/b becomes Z:\a\b. The module
  // needs this form because the host hands it to LoadLibraryA, while wine itself accepts the Unix
  // path of the host program.
  std::string windowsPath = "Z:" + kModule;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  std::vector<std::string> argv = {"wine", kHost, windowsPath};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram(argv, WineEnvironment(locale));
  // Not fatal, since this function returns a value. Facts printed before a failure are still
  // collected, and absent ones show up as "(missing)" in Fact.
  EXPECT_EQ(run.status, 0) << "module_host failed:\n" << run.err;
  Facts facts;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // The host's standard output is in Windows text mode and ends lines with CR LF; a CR left in
    // place would make the comparisons of values fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first space, so "proc ordinal:1 00001234" has the key "proc" and the value
    // "ordinal:1 00001234". Lines without a space are passed over.
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    // A multimap keeps equal keys in the order of insertion, so AllFacts returns lines as printed.
    // The checks on resources, version nodes and render cases rely on that order.
    facts.emplace(line.substr(0, space), line.substr(space + 1));
  }
  if (raw != nullptr) *raw = run;
  return facts;
}

// Meant for keys the host prints once; for a repeated key, find may return whichever entry it
// likes, and AllFacts is the one to use.
std::string Fact(const Facts& facts, const std::string& key) {
  const auto it = facts.find(key);
  return it == facts.end() ? "(missing)" : it->second;
}

std::vector<std::string> AllFacts(const Facts& facts, const std::string& key) {
  std::vector<std::string> values;
  for (auto [it, end] = facts.equal_range(key); it != end; ++it) values.push_back(it->second);
  return values;
}

// Must match the host's Hex, including "-" for no bytes, because the tests compare the two texts
// directly. The loop variable is unsigned so that bytes from 0x80 up do not give negative digit
// indexes.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s.empty() ? "-" : s;
}

// The "-" that stands for empty data gives no bytes, because the loop takes whole pairs of digits.
std::vector<uint8_t> Unhex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The UTF-8 text converted by the C library, independently of wine's tables.
std::string Convert(const std::string& utf8, const char* encoding) {
  // Failures come back as readable text in parentheses, so the comparison in the calling test
  // fails and shows the cause.
  iconv_t cd = iconv_open(encoding, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return "(no converter for " + std::string(encoding) + ")";
  // Four output bytes per input byte leave room for growth: an ASCII letter takes one byte in
  // UTF-8 and two in UTF-16.
  std::string in = utf8, out(4 * utf8.size() + 8, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t fromLeft = in.size(), toLeft = out.size();
  // iconv moves both pointers and lowers both counts as it works, so toLeft is afterwards the
  // unused tail of the buffer.
  const size_t done = iconv(cd, &from, &fromLeft, &to, &toLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return "(conversion failed)";
  // Cuts the buffer to the bytes written: with 20 bytes allocated and 14 left over, 6 remain.
  out.resize(out.size() - toLeft);
  return out;
}

// ---- The module file's export and import tables ----

struct PeFile {
  // When the file is not a 32-bit PE image, the constructor returns early, and the directory
  // addresses and the section list keep their zero or empty state for the tests to notice.
  std::string bytes;
  struct Section {
    uint32_t rva, size, fileOffset;
  };
  std::vector<Section> sections;
  uint16_t machine = 0, characteristics = 0;
  uint32_t exportRva = 0, exportSize = 0, importRva = 0;

  // Little-endian read. A position beyond the file gives 0 instead of reading out of bounds, which
  // also ends the table walks that stop at a zero entry. The uint8_t casts prevent sign extension
  // of high bytes.
  uint32_t U16(size_t at) const {
    return at + 2 <= bytes.size()
               ? uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8
               : 0;
  }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  // Turns an address relative to the loaded image into a file offset. With a section at address
  // 0x1000 stored at 0x400, address 0x1234 gives 0x234 + 0x400 = 0x634. An address in no section
  // gives the file size, where U16 and U32 read 0.
  size_t At(uint32_t rva) const {
    for (const Section& s : sections)
      if (rva >= s.rva && rva < s.rva + s.size) return rva - s.rva + s.fileOffset;
    return bytes.size();
  }
  // Reads up to the first NUL; the string's own terminator bounds a text that runs to the end of
  // the file.
  std::string Text(uint32_t rva) const {
    const size_t at = At(rva);
    return at < bytes.size() ? std::string(bytes.c_str() + at) : std::string();
  }

  explicit PeFile(const std::string& path) : bytes(ReadFile(path)) {
    // Offset 0x3C of the DOS header holds the position of the PE signature. The explicit length 4
    // below keeps the two NULs in the compared signature, which a plain literal would lose.
    const size_t pe = U32(0x3C);
    if (bytes.compare(0, 2, "MZ") != 0 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
      return;
    machine = static_cast<uint16_t>(U16(pe + 4));
    characteristics = static_cast<uint16_t>(U16(pe + 22));
    // The optional header follows the 4-byte signature and the 20-byte file header, hence 24.
    const size_t optional = pe + 24, optionalSize = U16(pe + 20);
    if (U16(optional) != 0x10B) return;  // PE32
    // The data directories start at offset 96 in PE32, each an address and a size of 4 bytes:
    // exports come first, imports second at 96 + 8 = 104.
    exportRva = U32(optional + 96);
    exportSize = U32(optional + 100);
    importRva = U32(optional + 104);
    // The section table begins after the optional header's declared size, with 40 bytes per entry.
    // The larger of the virtual and the stored size is taken, so addresses within either extent
    // can be mapped.
    for (size_t i = 0, table = optional + optionalSize; i < U16(pe + 6); ++i, table += 40)
      sections.push_back(
          {U32(table + 12), std::max(U32(table + 8), U32(table + 16)), U32(table + 20)});
  }
};

using WindowsModuleFile = Win32Build;

TEST_F(WindowsModuleFile, ExportsTheTwoEntriesByNameAndOrdinalUnderMirolDll) {
  const PeFile pe(kModule);
  EXPECT_EQ(pe.machine, 0x14C) << "i386";
  EXPECT_TRUE(pe.characteristics & 0x2000) << "a DLL";
  ASSERT_NE(pe.exportRva, 0u);
  // In the export directory, offset 12 holds the module name, 16 the ordinal base, 20 and 24 the
  // counts, and 28, 32 and 36 the function, name and ordinal tables.
  const size_t dir = pe.At(pe.exportRva);
  EXPECT_EQ(pe.Text(pe.U32(dir + 12)), "MIROL.dll");
  EXPECT_EQ(pe.U32(dir + 16), 1u) << "ordinal base";
  // Both counts are fatal checks because the loops below read exactly two entries.
  ASSERT_EQ(pe.U32(dir + 20), 2u) << "functions";
  ASSERT_EQ(pe.U32(dir + 24), 2u) << "names";
  const size_t functions = pe.At(pe.U32(dir + 28)), names = pe.At(pe.U32(dir + 32)),
               ordinals = pe.At(pe.U32(dir + 36));
  // Entry i of the name table pairs with entry i of the ordinal table, a 16-bit index into the
  // functions. Adding the base of 1 gives the public ordinal, so index 0 is ordinal 1.
  std::map<std::string, uint32_t> ordinalOf;
  for (size_t i = 0; i < 2; ++i)
    ordinalOf[pe.Text(pe.U32(names + 4 * i))] = pe.U16(ordinals + 2 * i) + 1;
  EXPECT_EQ(ordinalOf,
            (std::map<std::string, uint32_t>{{"zkDLLApplyEffect", 1}, {"zkDLLGetEffInfo", 2}}));
  for (size_t i = 0; i < 2; ++i) {
    const uint32_t rva = pe.U32(functions + 4 * i);
    EXPECT_NE(rva, 0u);
    // An export address inside the export directory itself points to the name of another DLL's
    // function instead of to code.
    EXPECT_FALSE(rva >= pe.exportRva && rva < pe.exportRva + pe.exportSize) << "not a forwarder";
  }
}

TEST_F(WindowsModuleFile, ImportsOnlySystemDlls) {
  const PeFile pe(kModule);
  ASSERT_NE(pe.importRva, 0u);
  std::set<std::string> dlls;
  std::set<std::string> user32;
  // Import descriptors are 20 bytes long, with the DLL name's address at offset 12; a descriptor
  // with a zero name ends the list.
  for (size_t d = pe.At(pe.importRva); pe.U32(d + 12) != 0; d += 20) {
    std::string dll = pe.Text(pe.U32(d + 12));
    // Windows ignores case in DLL names, so they are compared in upper case.
    std::transform(dll.begin(), dll.end(), dll.begin(), ::toupper);
    dlls.insert(dll);
    if (dll != "USER32.DLL") continue;
    // Takes the lookup table at offset 0, or the address table at offset 16 where the first is
    // absent. In an entry the top bit marks an import by ordinal; otherwise it is the address of a
    // 2-byte hint followed by the name.
    for (size_t t = pe.At(pe.U32(d) ? pe.U32(d) : pe.U32(d + 16)); pe.U32(t) != 0; t += 4)
      user32.insert(pe.U32(t) & 0x80000000u ? "#ordinal" : pe.Text(pe.U32(t) + 2));
  }
  // The sets must be equal, so a dependency on a further runtime DLL fails here too.
  EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
  EXPECT_EQ(user32, (std::set<std::string>{"LoadStringA"}));
}

// ---- The module loaded under wine ----

using UnderWine = Win32Build;

TEST_F(UnderWine, ResolvesBothEntriesByNameAndByOrdinal) {
  const Facts f = RunHost({"exports"}, "C.UTF-8");
  std::map<std::string, std::string> proc;
  for (const std::string& v : AllFacts(f, "proc"))
    proc[v.substr(0, v.find(' '))] = v.substr(v.find(' ') + 1);

  // The addresses the loader gives must be those the file's table holds.
  const PeFile pe(kModule);
  // Offset 28 of the export directory leads to the function table, whose order is that of the
  // ordinals.
  const size_t functions = pe.At(pe.U32(pe.At(pe.exportRva) + 28));
  // Eight digits and a NUL, in the same format as the host's Hex32. The host subtracts the load
  // address, so the values match wherever the module is loaded.
  char expected[2][9];
  std::snprintf(expected[0], 9, "%08x", pe.U32(functions));
  std::snprintf(expected[1], 9, "%08x", pe.U32(functions + 4));
  EXPECT_EQ(proc["name:zkDLLApplyEffect"], expected[0]);
  EXPECT_EQ(proc["ordinal:1"], expected[0]);
  EXPECT_EQ(proc["name:zkDLLGetEffInfo"], expected[1]);
  EXPECT_EQ(proc["ordinal:2"], expected[1]);
  EXPECT_EQ(proc["ordinal:3"], "none");
  EXPECT_EQ(proc["name:DllMain"], "none");
  EXPECT_EQ(proc["name:_zkDLLGetEffInfo"], "none") << "names are undecorated";
}

// The record as the host got it: each text field holds `texts` and a NUL,
// the nine values are set, and every other byte keeps the host's pattern.
void ExpectEffectInfo(const Facts& f, const std::string (&texts)[3]) {
  const std::vector<uint8_t> record = Unhex(Fact(f, "record"));
  // Fatal, because everything below indexes the record by fixed offsets.
  ASSERT_EQ(record.size(), effect_info_record::kRecordSize);
  EXPECT_EQ(Fact(f, "result"), "1");

  struct Field {
    size_t offset, size;
    const std::string& text;
  };
  // The order follows texts, that is, string IDs 101, 102 and 103, and not the position in the
  // record: the first text lies at 45, the second at 0, the third at 65.
  const Field fields[] = {{45, 20, texts[0]}, {0, 25, texts[1]}, {65, 129, texts[2]}};
  std::vector<bool> written(record.size(), false);
  for (const Field& field : fields) {
    // Strictly smaller, so that the NUL fits as well: the 20-byte field takes at most 19 bytes of
    // text.
    ASSERT_LT(field.text.size(), field.size);
    const std::string got(record.begin() + field.offset,
                          record.begin() + field.offset + field.text.size() + 1);
    // Compared as hex so that a failure shows code page bytes legibly.
    EXPECT_EQ(Hex(got), Hex(field.text + std::string(1, '\0'))) << "field at " << field.offset;
    // Marks the text and its NUL, not the whole field. A 9-byte text at 45 covers bytes 45 to 54,
    // so 55 to 64 must still hold the host's pattern.
    std::fill_n(written.begin() + field.offset, field.text.size() + 1, true);
  }
  for (const auto& v : effect_info_record::kStoredValues) {
    EXPECT_EQ(effect_info_record::Load32(record.data() + v.offset), v.value)
        << "offset " << v.offset;
    std::fill_n(written.begin() + v.offset, 4, true);
  }
  for (size_t i = 0; i < record.size(); ++i)
    if (!written[i]) {
      EXPECT_EQ(record[i], effect_info_record::PatternAt(i)) << "host byte " << i << " touched";
    }

  // Another thread of the host, and a second call on the same record, give
  // the same bytes; a null record is answered with 1.
  EXPECT_EQ(Fact(f, "thread_result"), "1");
  EXPECT_EQ(Fact(f, "thread_record"), Fact(f, "record"));
  EXPECT_EQ(Fact(f, "second_result"), "1");
  EXPECT_EQ(Fact(f, "second_record"), Fact(f, "record"));
  EXPECT_EQ(Fact(f, "null_result"), "1");
}

TEST_F(UnderWine, EffectInfoInTraditionalChineseCodePage950) {
  const Facts f = RunHost({"info"}, "zh_TW.UTF-8");
  ASSERT_EQ(Fact(f, "acp"), "950") << "is the zh_TW.UTF-8 locale installed? (locale -a)";
  const std::string texts[3] = {Convert(TEXT_EFFECT_NAME, "CP950"),
                                Convert(TEXT_GROUP_NAME, "CP950"),
                                Convert(TEXT_DESCRIPTION, "CP950")};
  // Double-byte characters: none of the three is cut.
  EXPECT_EQ(texts[0].size(), 9u);
  EXPECT_EQ(texts[1].size(), 4u);
  EXPECT_EQ(texts[2].size(), 35u);
  ExpectEffectInfo(f, texts);
}

TEST_F(UnderWine, EffectInfoInWesternCodePage1252) {
  const Facts f = RunHost({"info"}, "C.UTF-8");
  ASSERT_EQ(Fact(f, "acp"), "1252");
  // Code page 1252 has no Chinese characters: the platform's own conversion
  // decides their stand-ins, one byte each; the ASCII characters stay.
  std::map<std::string, std::string> ansi;
  // Each value is a three-digit ID, a space and hex digits, so the digits start at position 4.
  for (const std::string& v : AllFacts(f, "ansi")) ansi[v.substr(0, 3)] = v.substr(4);
  std::string texts[3];
  const char* ids[3] = {"101", "102", "103"};
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> bytes = Unhex(ansi[ids[i]]);
    texts[i].assign(bytes.begin(), bytes.end());
  }
  // One byte per character here, so the lengths are the character counts: 5, 2 and 19.
  EXPECT_EQ(texts[0].size(), 5u);
  EXPECT_EQ(texts[1].size(), 2u);
  EXPECT_EQ(texts[2].size(), 19u);
  EXPECT_EQ(texts[0].substr(2, 1), "-");
  EXPECT_EQ(texts[2].substr(0, 3), "Va ");
  for (const std::string& text : texts) EXPECT_EQ(text.find('\0'), std::string::npos);
  ExpectEffectInfo(f, texts);
}

TEST_F(UnderWine, CarriesExactlyTheStringTableAndVersionResource) {
  const Facts f = RunHost({"resources"}, "C.UTF-8");

  // RT_STRING block 7 (IDs 96 to 111) and RT_VERSION 1, both under 0x0404.
  EXPECT_EQ(AllFacts(f, "resource"), (std::vector<std::string>{"6 7 0404", "16 1 0404"}));

  std::map<std::string, std::string> strings;
  for (const std::string& v : AllFacts(f, "string")) strings[v.substr(0, 3)] = v.substr(4);
  // The IDs on either side of the three texts must be empty, which the host prints as "-".
  EXPECT_EQ(strings["100"], "-");
  // UTF-16BE matches the host's HexUnits, which prints the high byte of each unit first, and it
  // adds no byte order mark.
  EXPECT_EQ(strings["101"], Hex(Convert(TEXT_EFFECT_NAME, "UTF-16BE")));
  EXPECT_EQ(strings["102"], Hex(Convert(TEXT_GROUP_NAME, "UTF-16BE")));
  EXPECT_EQ(strings["103"], Hex(Convert(TEXT_DESCRIPTION, "UTF-16BE")));
  EXPECT_EQ(strings["104"], "-");

  std::map<std::string, std::string> fixed;
  for (const std::string& v : AllFacts(f, "fixed"))
    fixed[v.substr(0, v.find(' '))] = v.substr(v.find(' ') + 1);
  EXPECT_EQ(fixed, (std::map<std::string, std::string>{
                       {"signature", "feef04bd"},
                       {"struc_version", "00010000"},
                       {"file_version", "00030000 00000000"},
                       {"product_version", "00030000 00000000"},
                       {"flags_mask", "0000003f"},
                       {"flags", "00000000"},
                       {"os", "00010001"},
                       {"type", "00000002"},
                       {"subtype", "00000000"},
                       {"date", "00000000 00000000"},
                   }));
  // Two little-endian 16-bit words: bytes 04 08 are 0x0804 and E4 04 are 0x04E4, once each pair is
  // swapped.
  EXPECT_EQ(Fact(f, "translation"), "0408e404") << "language 0x0804, code page 0x04E4";

  const std::pair<const char*, const char*> keys[] = {{"CompanyName", "MIROL Project"},
                                                      {"FileDescription", "效果外掛式 DLL"},
                                                      {"FileVersion", "3.0"},
                                                      {"InternalName", "MIROL"},
                                                      {"OriginalFilename", "MIROL.ZKE"},
                                                      {"ProductName", "MIROL"},
                                                      {"ProductVersion", "3.0"}};
  std::map<std::string, std::string> values;
  for (const std::string& v : AllFacts(f, "version_value"))
    values[v.substr(0, v.find(' '))] = v.substr(v.find(' ') + 1);
  for (const auto& [key, text] : keys)
    EXPECT_EQ(values[key], Hex(Convert(text, "UTF-16BE"))) << key;
  EXPECT_EQ(values["Comments"], "none");

  // The stored tree, in order: depth, key, value type (1 text), value length
  // (bytes for binary values, UTF-16 units with the NUL for texts).
  EXPECT_EQ(AllFacts(f, "version_node"), (std::vector<std::string>{
                                             "0 VS_VERSION_INFO 0 52",
                                             "1 StringFileInfo 1 0",
                                             "2 080404E4 1 0",
                                             "3 CompanyName 1 14",
                                             "3 FileDescription 1 10",
                                             "3 FileVersion 1 4",
                                             "3 InternalName 1 6",
                                             "3 OriginalFilename 1 10",
                                             "3 ProductName 1 6",
                                             "3 ProductVersion 1 4",
                                             "1 VarFileInfo 1 0",
                                             "2 Translation 0 4",
                                         }));
}

uint32_t RenderCaseCount() {
  const char* count = std::getenv("MIROL_RENDER_CASES");
  return count != nullptr ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10))
                          : MIROL_RENDER_CASES;
}

// The 32-bit module, called with records at the host's offsets, and the
// native library, called with its own layout, give the same frames for
// cases first .. first + count - 1; returns how many intermediate frames
// were drawn for each corner and direction.
std::map<std::string, int> ExpectNativeLibrarysFrames(uint32_t first, uint32_t count) {
  ProgramRun raw;
  const Facts f = RunHost({"render", std::to_string(count), std::to_string(first)}, "C.UTF-8", &raw);
  const std::vector<std::string> lines = AllFacts(f, "case");
  std::map<std::string, int> peeled;
  if (lines.size() != count) {
    ADD_FAILURE() << lines.size() << " frames of " << count << "\n" << raw.err;
    return peeled;
  }
  using testing_frames::Frame;
  size_t mismatches = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t index = first + k;
    render_cases::RenderCase c = render_cases::MakeCase(index);
    Frame output(c.frameWidth, c.frameHeight), firstFrame(c.frameWidth, c.frameHeight),
        second(c.frameWidth, c.frameHeight);
    output.bytes = c.output;
    firstFrame.bytes = c.first;
    second.bytes = c.second;
    testing_frames::Call call;
    call.hostContext = c.hostContext;
    call.optionFlags = c.optionFlags;
    call.reverseFlag = c.reverseFlag;
    call.progressBits = c.progressBits;
    call.regionX = c.regionX;
    call.regionY = c.regionY;
    call.regionWidth = c.regionWidth;
    call.regionHeight = c.regionHeight;
    const int32_t result = testing_frames::ApplyLibrary(call, output, firstFrame, second);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%u %d %016llx", index, result,
                  static_cast<unsigned long long>(
                      render_cases::Fnv1a64(output.bytes.data(), output.bytes.size())));
    if (lines[k] != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "case " << index << ": module " << lines[k] << ", native " << expected
                    << " (frame " << c.frameWidth << "x" << c.frameHeight << ", rectangle "
                    << c.regionX << "," << c.regionY << " " << c.regionWidth << "x"
                    << c.regionHeight << ", progress 0x" << std::hex << c.progressBits
                    << ", flags 0x" << c.optionFlags << ", reverse 0x" << int{c.reverseFlag}
                    << ", context 0x" << c.hostContext << std::dec << ")";
    }
    const float progress = testing_frames::FloatOf(c.progressBits);
    const uint32_t corner = c.optionFlags & 0xF0;
    if (c.hostContext != 0 && progress > 0.0f && progress < 1.0f && corner != 0 &&
        c.regionWidth > 0 && c.regionHeight > 0)
      ++peeled[std::to_string(corner & -corner) + ((c.reverseFlag & 1) ? " reversed" : " forward")];
  }
  EXPECT_EQ(mismatches, 0u) << "of " << count << " frames";
  return peeled;
}

TEST_F(UnderWine, RendersTheNativeLibrarysFramesByteForByte) {
  const uint32_t count = RenderCaseCount();
  const std::map<std::string, int> peeled = ExpectNativeLibrarysFrames(0, count);
  // The cases reach every corner in both directions.
  if (count >= 1000) {
    EXPECT_EQ(peeled.size(), 8u);
  }
}

// Whole 1920x1080 and 3840x2160 frames, every corner.
TEST_F(UnderWine, RendersTheNativeLibrarysLargeFramesByteForByte) {
  const std::map<std::string, int> peeled =
      ExpectNativeLibrarysFrames(render_cases::kLargeCases, render_cases::kLargeCaseCount);
  EXPECT_EQ(peeled.size(), 4u);
}

}  // namespace
