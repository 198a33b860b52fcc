// The program's own file name, and the system modules loaded in every
// process. The common controls, loaded when needed, live beside the windows
// (Window.cpp).
#include "TwinInternal.h"

#include <climits>
#include <cstring>
#include <strings.h>
#include <unistd.h>

// The DOS form of /proc/self/exe (see DosPathOf); only the program itself
// (module NULL) is known. A buffer too small gets the name cut to size-1
// bytes and a NUL, returns `size` and sets ERROR_INSUFFICIENT_BUFFER, as
// Windows since Vista does.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr) return Fail(ERROR_INVALID_HANDLE);
  char host[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
  if (length < 0) return Fail(ERROR_FILE_NOT_FOUND);
  host[length] = '\0';
  std::string dos = DosPathOf(host);
  if (size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (dos.size() + 1 > size) {
    memcpy(buffer, dos.c_str(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, dos.c_str(), dos.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return (DWORD)dos.size();
}

namespace {

// The handle of a module of the system that is loaded in every process.
HINSTANCE__* SystemModule() {
  static char module;
  return reinterpret_cast<HINSTANCE__*>(&module);
}

}  // namespace

// The program itself for NULL; user32.dll and kernel32.dll (in any letter
// case) are always loaded; anything else is ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return nullptr;
  if (strcasecmp(name, "user32.dll") == 0 || strcasecmp(name, "kernel32.dll") == 0) return SystemModule();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
