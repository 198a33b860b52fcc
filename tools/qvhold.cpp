// Holds one file open, as another program using it would (a virus scanner,
// an indexer, a viewer), for the tests of both platforms: the Wine fault
// test (tests/wine/faults.sh), the scenarios' HoldFile and the share-mode
// conformance test; or holds a named mutex, for the mutex conformance test.
//
//   qvhold.exe PATH [SHARE [ACCESS]]
//   qvhold.exe --mutex NAME
//
// Opens PATH with ACCESS (read, the default, or write) and SHARE (none, the
// default: every other open fails with a sharing violation; read; or all:
// read, write and delete); then leaves qvhold.held in the current directory
// and keeps the file open until a file qvhold.release appears there (polled
// every 50 ms); once it has let go, it deletes qvhold.held. Exit status 0
// after a hold, 1 when PATH could not be opened (leaving qvhold.refused
// instead of qvhold.held), 2 for arguments it does not know. With --mutex it
// creates the mutex NAME instead, and holds it the same way; it is refused
// when it could not, or when NAME existed already.
#include "WinApi.h"

#include <string>

namespace {

// FILE_SHARE_* bits for a SHARE argument; false for another word.
bool ShareOf(const std::string& word, DWORD* share) {
  if (word == "none") *share = 0;
  else if (word == "read") *share = FILE_SHARE_READ;
  else if (word == "all") *share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  else return false;
  return true;
}

// GENERIC_* access for an ACCESS argument; false for another word.
bool AccessOf(const std::string& word, DWORD* access) {
  if (word == "read") *access = GENERIC_READ;
  else if (word == "write") *access = GENERIC_WRITE;
  else return false;
  return true;
}

// A name in the current directory as a full path: the twin takes no path
// without a drive.
std::string InCurrentDirectory(const char* name) {
  char path[MAX_PATH];
  DWORD length = GetFullPathNameA(name, MAX_PATH, path, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string(name);
}

// PATH opened with `access`, sharing `share`; NULL when it cannot be.
HANDLE HoldFile(const char* path, DWORD share, DWORD access) {
  HANDLE file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

// The mutex NAME, made by this process; NULL when it cannot be, or when
// another process has it already.
HANDLE HoldMutex(const char* name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

// An empty file of that name in the current directory, for the test to see.
void Sign(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE held = nullptr;
  if (argc == 3 && std::string(argv[1]) == "--mutex") {
    held = HoldMutex(argv[2]);
  } else {
    DWORD share = 0;
    DWORD access = GENERIC_READ;
    if (argc < 2 || argc > 4 || (argc > 2 && !ShareOf(argv[2], &share)) ||
        (argc > 3 && !AccessOf(argv[3], &access)))
      return 2;
    held = HoldFile(argv[1], share, access);
  }
  if (held == nullptr) {
    Sign(InCurrentDirectory("qvhold.refused"));
    return 1;
  }
  std::string sign = InCurrentDirectory("qvhold.held");
  Sign(sign);
  std::string release = InCurrentDirectory("qvhold.release");
  while (GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(held);
  DeleteFileA(sign.c_str());
  return 0;
}
