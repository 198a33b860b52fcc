// Current directory, full path names, and making and removing directories.
#include "TwinInternal.h"

#include <climits>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

std::string CurrentDosDirectory() {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return "";
  return DosPathOf(cwd);
}

// `path` with "." and ".." resolved and separators made single "\", made
// absolute against the current directory as Windows does.
std::string FullPath(const std::string& path) {
  std::string current = CurrentDosDirectory();
  std::string absolute;
  bool hasDrive = path.size() >= 2 && path[1] == ':';
  if (hasDrive && path.size() > 2 && IsSeparator(path[2])) {
    absolute = path;
  } else if (hasDrive) {
    // "X:name" is relative to X:'s current directory; the twin keeps one
    // current directory, so any other drive's is its root.
    bool sameDrive = (current[0] | 0x20) == (path[0] | 0x20);
    absolute = (sameDrive ? current : path.substr(0, 2)) + "\\" + path.substr(2);
  } else if (!path.empty() && IsSeparator(path[0])) {
    absolute = current.substr(0, 2) + path;
  } else {
    absolute = current + "\\" + path;
  }
  // Rebuilt from its names, keeping a trailing separator.
  std::vector<std::string> names = ResolveDots(SplitDosPath(absolute, 2));
  bool endsInSeparator = LastSeparator(absolute) + 1 == absolute.size();
  std::string full = absolute.substr(0, 2);
  for (const std::string& name : names) full += "\\" + name;
  if (names.empty() || endsInSeparator) full += "\\";
  return full;
}

}  // namespace

// The DOS form of the working directory (see DosPathOf), "X:\" at a drive
// root; the size needed including the NUL when the buffer is too small.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string current = CurrentDosDirectory();
  if (current.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return CopyOutPath(current, size, buffer);
}

// Changes the process's working directory to the folder the DOS path names.
BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::string host;
  if (!HostPathOf(path, &host)) return FALSE;
  struct stat info;
  if (stat(host.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
  if (chdir(host.c_str()) != 0) return FailFromErrno(host);
  return TRUE;
}

// Purely textual, as on Windows: the path need not exist. *filePart points to
// the last component, or is NULL when the result ends in "\". Differs from
// Windows: trailing dots and blanks of names are kept, and "X:name" on a
// drive other than the current one is taken from that drive's root.
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
  std::string text = path ? path : "";
  if (text.empty()) return Fail(ERROR_INVALID_NAME);
  if (text.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::string full = FullPath(text);
  DWORD result = CopyOutPath(full, size, buffer);
  if (result < size && filePart) {
    size_t name = LastSeparator(full) + 1;
    *filePart = name < full.size() ? buffer + name : nullptr;
  }
  return result;
}

// ERROR_ALREADY_EXISTS when anything of that name exists, ERROR_PATH_NOT_FOUND
// when the parent is missing.
BOOL PosixCreateDirectory(LPCSTR path, void*) {
  std::string host;
  if (!HostPathOf(path, &host)) return FALSE;
  if (mkdir(host.c_str(), 0777) != 0) return FailFromErrno(host);
  return TRUE;
}

// Removes only an empty directory (ERROR_DIR_NOT_EMPTY otherwise); a file is
// ERROR_DIRECTORY, a read-only directory ERROR_ACCESS_DENIED even as root. A
// link to a folder is removed as a link, whatever the folder holds, which
// stays, as Windows removes a directory link. Differs from Windows: the
// current directory of a process can be removed. (Wine 8 removes the folder
// the link names when it is empty, and keeps the link.)
BOOL PosixRemoveDirectory(LPCSTR path) {
  std::string host;
  if (!HostPathOf(path, &host)) return FALSE;
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return FailFromErrno(host);
  if (S_ISLNK(info.st_mode)) {
    struct stat named;
    if (stat(host.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return Fail(ERROR_DIRECTORY);
    if (unlink(host.c_str()) != 0) return FailFromErrno(host);
    return TRUE;
  }
  if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsReadOnlyMode(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(host.c_str()) != 0) {
    if (errno == EEXIST) errno = ENOTEMPTY;
    return FailFromErrno(host);
  }
  return TRUE;
}

namespace {

// Something of that name exists, as GetFileAttributesA would find it,
// without reading its attributes.
bool Exists(const std::string& path) {
  std::string host;
  struct stat info;
  bool exists;
  return HostPathStatus(path.c_str(), &host, &info, &exists) && exists;
}

}  // namespace

// Creates every missing directory up to the last "\" (or "/"); what follows
// it is taken for a file name. FALSE at the first directory it cannot make.
BOOL PosixMakeSureDirectoryPathExists(LPCSTR path) {
  std::string text = path ? path : "";
  // Each folder ends at a separator; a doubled one ends none. A byte 0x5C
  // inside a double-byte character (表) is no separator.
  std::vector<size_t> ends;
  size_t previous = std::string::npos;
  for (size_t at : SeparatorPositions(text)) {
    if (at >= 3 && at != previous + 1) ends.push_back(at);
    previous = at;
  }
  if (ends.empty()) return TRUE;
  // Usually the whole folder is there already; the parents are looked at
  // only when it is not. Not with "." or ".." in the path, where a parent
  // may be missing though the whole exists (and is still made).
  std::vector<std::string> names = SplitDosPath(text, 0);
  bool plain = ResolveDots(names) == names;
  if (plain && Exists(text.substr(0, ends.back()))) return TRUE;
  for (size_t end : ends) {
    std::string folder = text.substr(0, end);
    if (Exists(folder)) continue;
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return FALSE;
  }
  return TRUE;
}
