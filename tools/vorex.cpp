// A stand-in for the catalog's main program, for tests and the demo.
//
// A normal start appends one line to vorex.log beside this executable: the
// parameters joined by single spaces (an empty line for none), CR LF ended.
// "vorex.exe --hold" instead creates the mutex "vorex", the sign that the
// catalog runs, and keeps it until a file vorex.release appears beside this
// executable; such a start is not recorded. Once it holds the mutex it
// leaves a file vorex.held beside itself, so that a test knows when the
// catalog counts as running.
#include "WinApi.h"

#include <string>

namespace {

// This executable's directory as a DOS path, ending in "\"; empty when the
// module's name cannot be had.
std::string OwnDirectory() {
  char path[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string text(path, length);
  size_t slash = text.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  return text.substr(0, slash + 1);
}

// Appends the line; a start of the program being tested may meet another
// start still writing, so a sharing conflict is retried for a while.
bool AppendLine(const std::string& file, const std::string& line) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      Sleep(20);
      continue;
    }
    DWORD written = 0;
    bool ok = SetFilePointer(handle, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
              WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
              written == line.size();
    CloseHandle(handle);
    return ok;
  }
  return false;
}

int Hold(const std::string& directory) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "vorex");
  if (mutex == nullptr) return 1;
  HANDLE held = CreateFileA((directory + "vorex.held").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  std::string release = directory + "vorex.release";
  while (GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(mutex);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = OwnDirectory();
  if (directory.empty()) return 1;
  if (argc == 2 && std::string(argv[1]) == "--hold") return Hold(directory);

  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  line += "\r\n";
  return AppendLine(directory + "vorex.log", line) ? 0 : 1;
}
