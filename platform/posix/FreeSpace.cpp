// The room a drive has: GetDiskFreeSpaceExA and GetDiskFreeSpaceA, from
// statvfs of the folder a DOS path names.
//
// A drive's root names the file system of its dosdevices/ folder; a folder
// below it names the file system that folder lies on, which a link in the
// host tree may make another one, as a folder mounted from another volume
// is on Windows.
#include "TwinInternal.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// A cluster counted in sectors of this many bytes, as Wine gives it.
const unsigned long kBytesPerSector = 512;

// statvfs of the folder `path` names; FALSE with the last error set, as
// Wine sets it: ERROR_PATH_NOT_FOUND on an unmapped drive, ERROR_FILE_NOT_FOUND
// (ERROR_PATH_NOT_FOUND) for a missing folder, ERROR_DIRECTORY for a file.
BOOL FileSystemOf(LPCSTR path, struct statvfs* info) {
  std::string host;
  struct stat status;
  bool exists;
  if (!HostPathStatus(path, &host, &status, &exists)) return FALSE;
  if (!exists) return FailFromErrno(host);
  if (!S_ISDIR(status.st_mode)) return Fail(ERROR_DIRECTORY);
  if (statvfs(host.c_str(), info) != 0) return FailFromErrno(host);
  return TRUE;
}

DWORD AtMostDword(unsigned long long count) { return count > 0xFFFFFFFFull ? 0xFFFFFFFF : (DWORD)count; }

}  // namespace

// A drive's root or any folder on it: the bytes free to an ordinary user
// (f_bavail), all bytes and all free bytes, each output that is not null.
// Differs from Windows: no quota, so the free bytes to the caller are the
// file system's available ones, root's reserve left out even for root.
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes) {
  struct statvfs info;
  if (!FileSystemOf(directory, &info)) return FALSE;
  if (freeToCaller) freeToCaller->QuadPart = (ULONGLONG)info.f_bavail * info.f_frsize;
  if (totalBytes) totalBytes->QuadPart = (ULONGLONG)info.f_blocks * info.f_frsize;
  if (totalFreeBytes) totalFreeBytes->QuadPart = (ULONGLONG)info.f_bfree * info.f_frsize;
  return TRUE;
}

// The cluster is the file system's fragment (f_frsize), given as sectors of
// 512 bytes; clusters free to an ordinary user and in all, at most
// 0xFFFFFFFF each. Takes any folder, as Wine does, where Windows'
// documentation asks for a root; null outputs are skipped.
BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  struct statvfs info;
  if (!FileSystemOf(rootPath, &info)) return FALSE;
  if (sectorsPerCluster) *sectorsPerCluster = (DWORD)(info.f_frsize / kBytesPerSector);
  if (bytesPerSector) *bytesPerSector = (DWORD)kBytesPerSector;
  if (freeClusters) *freeClusters = AtMostDword(info.f_bavail);
  if (totalClusters) *totalClusters = AtMostDword(info.f_blocks);
  return TRUE;
}
