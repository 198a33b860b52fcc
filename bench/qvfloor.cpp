// The floor of the update's file work under Windows: the same copies the
// update makes, in the same order, from a console program that opens no
// window and checks nothing else. For each file below MEDIUM: the installed
// file into BACKUP (never over an existing one) when there is one, the file
// into INSTALL, then into MIRROR from the file just installed, each target's
// folder made first with MakeSureDirectoryPathExists.
//
//   qvfloor.exe MEDIUM INSTALL MIRROR BACKUP    (DOS paths, each ending in "\")
//
// Exit status 1 when a copy failed (each failure is named on stderr), 2 on a
// usage error.
#include <windows.h>
#include <imagehlp.h>

#include <cstdio>
#include <string>

static bool Copy(const std::string& from, const std::string& to, BOOL failIfExists) {
  MakeSureDirectoryPathExists(to.substr(0, to.rfind('\\') + 1).c_str());
  if (CopyFileA(from.c_str(), to.c_str(), failIfExists)) return true;
  fprintf(stderr, "qvfloor: %s -> %s: error %lu\n", from.c_str(), to.c_str(), GetLastError());
  return false;
}

struct Folders {
  std::string medium, install, mirror, backup;
};

// Every file below `relative` (empty, or a folder ending in "\").
static bool CopyTree(const Folders& folders, const std::string& relative) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folders.medium + relative + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool copied = true;
  do {
    std::string name = found.cFileName;
    std::string path = relative + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != "." && name != "..") copied = CopyTree(folders, path + "\\") && copied;
      continue;
    }
    std::string installed = folders.install + path;
    if (GetFileAttributesA(installed.c_str()) != INVALID_FILE_ATTRIBUTES)
      copied = Copy(installed, folders.backup + path, TRUE) && copied;
    copied = Copy(folders.medium + path, installed, FALSE) && Copy(installed, folders.mirror + path, FALSE) && copied;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return copied;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  return CopyTree(Folders{argv[1], argv[2], argv[3], argv[4]}, "") ? 0 : 1;
}
