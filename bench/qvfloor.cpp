// The floor of the update's file work under Windows: the same copies the
// update makes, in the same order, from a console program that opens no
// window, keeps no record of its work and checks nothing else. For each file
// below MEDIUM: the installed file into BACKUP (never over an existing one)
// when there is one, the file into INSTALL, then into MIRROR from the file
// just installed, each target's folder made first with
// MakeSureDirectoryPathExists.
//
// With --durable it makes them durable as the update does. Each backup is
// flushed right after its copy, before the installed file is overwritten:
// an original that a power cut left as zeros could never be given back.
// After all copies, one pass flushes the copies in INSTALL and MIRROR in the
// order they were made. A flush opens the file for writing, sharing reading,
// writing and deleting as the update's flush does, calls FlushFileBuffers
// and closes it.
//
//   qvfloor.exe [--durable] MEDIUM INSTALL MIRROR BACKUP    (DOS paths, each ending in "\")
//
// With --read it only reads every file below MEDIUM once, to its end, opened
// as the update's reader opens it: the floor of one read of a slow medium
// through the same calls, which under Wine pay what Wine adds to each open.
//
//   qvfloor.exe --read MEDIUM
//
// Exit status 1 when a copy or a flush failed (each failure is named on
// stderr), 2 on a usage error. Built on both platforms: on the twin the
// calls are the twin's, as the update's are.
#include "WinApi.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static bool Copy(const std::string& from, const std::string& to, BOOL failIfExists) {
  MakeSureDirectoryPathExists(to.substr(0, to.rfind('\\') + 1).c_str());
  if (CopyFileA(from.c_str(), to.c_str(), failIfExists)) return true;
  fprintf(stderr, "qvfloor: %s -> %s: error %lu\n", from.c_str(), to.c_str(), (unsigned long)GetLastError());
  return false;
}

static bool Flush(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "qvfloor: %s: cannot open it to flush: error %lu\n", path.c_str(), (unsigned long)GetLastError());
    return false;
  }
  bool flushed = FlushFileBuffers(file);
  if (!flushed) fprintf(stderr, "qvfloor: %s: flush: error %lu\n", path.c_str(), (unsigned long)GetLastError());
  CloseHandle(file);
  return flushed;
}

struct Folders {
  std::string medium, install, mirror, backup;
};

// Every file below `relative` (empty, or a folder ending in "\"). Durable
// when `copied` is given: each backup flushed at once, and the copies in
// INSTALL and MIRROR added to `copied` for the pass that flushes them.
static bool CopyTree(const Folders& folders, const std::string& relative, std::vector<std::string>* copied) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folders.medium + relative + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    std::string name = found.cFileName;
    std::string path = relative + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != "." && name != "..") ok = CopyTree(folders, path + "\\", copied) && ok;
      continue;
    }
    std::string installed = folders.install + path;
    std::string mirrored = folders.mirror + path;
    if (GetFileAttributesA(installed.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string backup = folders.backup + path;
      ok = Copy(installed, backup, TRUE) && (copied == nullptr || Flush(backup)) && ok;
    }
    ok = Copy(folders.medium + path, installed, FALSE) && Copy(installed, mirrored, FALSE) && ok;
    if (copied) {
      copied->push_back(installed);
      copied->push_back(mirrored);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return ok;
}

// Every file below `folder` (ending in "\") opened and read once.
static bool ReadTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  static char buffer[1024 * 1024];
  bool ok = true;
  do {
    std::string name = found.cFileName;
    std::string path = folder + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != "." && name != "..") ok = ReadTree(path + "\\") && ok;
      continue;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "qvfloor: %s: error %lu\n", path.c_str(), (unsigned long)GetLastError());
      ok = false;
      continue;
    }
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read == sizeof buffer) {
    }
    CloseHandle(file);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return ok;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--read") == 0) return ReadTree(argv[2]) ? 0 : 1;
  bool durable = argc > 1 && strcmp(argv[1], "--durable") == 0;
  if (argc != (durable ? 6 : 5)) return 2;
  char** paths = argv + (durable ? 2 : 1);
  std::vector<std::string> copied;
  bool ok = CopyTree(Folders{paths[0], paths[1], paths[2], paths[3]}, "", durable ? &copied : nullptr);
  for (const std::string& path : copied) ok = Flush(path) && ok;
  return ok ? 0 : 1;
}
