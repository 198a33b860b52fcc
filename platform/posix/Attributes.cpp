// File attributes: read-only from the permission bits, hidden and system in
// an extended attribute.
//
// Read-only is a file without any write permission bit. Files always report
// FILE_ATTRIBUTE_ARCHIVE (the twin keeps no archive bit). Hidden and system
// live in the extended attribute "user.DOSATTRIB" as a hexadecimal number,
// where Wine keeps them too; where the file system keeps no extended
// attributes, files report neither and setting them is silently dropped.
#include "TwinInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

const DWORD kKeptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD KeptBits(const std::string& host) {
  char value[32] = {};
  ssize_t length = getxattr(host.c_str(), kDosAttributeName, value, sizeof value - 1);
  if (length <= 0) return 0;
  value[length] = '\0';
  return (DWORD)strtoul(value, nullptr, 0) & kKeptBits;
}

}  // namespace

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

DWORD AttributesOf(const std::string& host, const struct stat& info) {
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(info.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes | KeptBits(host);
}

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND/ERROR_PATH_NOT_FOUND when
// nothing of that name exists; otherwise DIRECTORY or ARCHIVE, READONLY
// without write permission, and the kept HIDDEN and SYSTEM bits.
DWORD GetFileAttributesA(LPCSTR path) {
  std::string host;
  struct stat info;
  bool exists;
  if (!HostPathStatus(path, &host, &info, &exists)) return INVALID_FILE_ATTRIBUTES;
  if (!exists) {
    FailFromErrno(host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(host, info);
}

// GetFileExInfoStandard: the attributes GetFileAttributesA reports, the
// three times and the size (0 for a folder), with its failures. Differs
// from Windows: other levels fail with ERROR_INVALID_PARAMETER.
BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (level != GetFileExInfoStandard) return Fail(ERROR_INVALID_PARAMETER);
  std::string host;
  struct stat info;
  bool exists;
  if (!HostPathStatus(path, &host, &info, &exists)) return FALSE;
  if (!exists) return FailFromErrno(host);
  WIN32_FILE_ATTRIBUTE_DATA* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data->dwFileAttributes = AttributesOf(host, info);
  data->ftCreationTime = FileTimeOf(info.st_ctim);
  data->ftLastAccessTime = FileTimeOf(info.st_atim);
  data->ftLastWriteTime = FileTimeOf(info.st_mtim);
  unsigned long long size = S_ISDIR(info.st_mode) ? 0 : (unsigned long long)info.st_size;
  data->nFileSizeHigh = (DWORD)(size >> 32);
  data->nFileSizeLow = (DWORD)size;
  return TRUE;
}

// READONLY removes every write permission bit; without it the write bits come
// back as the umask allows (the owner's at least). HIDDEN and SYSTEM are kept
// as described above; ARCHIVE, NORMAL and other bits are accepted and ignored.
BOOL PosixSetFileAttributes(LPCSTR path, DWORD attributes) {
  std::string host;
  struct stat info;
  bool exists;
  if (!HostPathStatus(path, &host, &info, &exists)) return FALSE;
  if (!exists) return FailFromErrno(host);
  mode_t mode = info.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~(mode_t)0222;
  } else if (IsReadOnlyMode(mode)) {
    mode |= (0222 & ~CurrentUmask()) | 0200;
  }
  if (mode != (info.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return FailFromErrno(host);
  DWORD kept = attributes & kKeptBits;
  if (kept) {
    char value[16];
    snprintf(value, sizeof value, "0x%x", (unsigned)kept);
    setxattr(host.c_str(), kDosAttributeName, value, strlen(value), 0);
  } else {
    removexattr(host.c_str(), kDosAttributeName);
  }
  return TRUE;
}
