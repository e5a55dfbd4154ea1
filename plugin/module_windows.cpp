// The Windows module's entry and its string loading over the module's own
// string table.
#include <windows.h>

#include "load_string.h"

namespace {

// The module whose string table the texts come from. Written once, on
// process attach, before any exported entry can be called; never cleared.
HINSTANCE moduleHandle = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = instance;
  return TRUE;  // never refuses the load
}

// LoadStringA converts the UTF-16 text to the ANSI code page and cuts it to
// the buffer, NUL included. Its result is not needed.
void LoadEffectString(uint32_t id, char* buffer, int32_t bufferSize) {
  LoadStringA(moduleHandle, id, buffer, bufferSize);
}
