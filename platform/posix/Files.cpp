// Opening, reading, writing and deleting files.
//
// Every open claims its access and share mode as Windows checks them (see
// Sharing.cpp), across handles and processes; DeleteFileA and MoveFileExA
// open what they delete or rename as Windows' own do. Every descriptor is
// opened O_CLOEXEC, so no started program inherits a claim.
#include "TwinInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// A handle, or INVALID_HANDLE_VALUE with the last error set. CREATE_ALWAYS
// and OPEN_ALWAYS set ERROR_ALREADY_EXISTS when the file existed. Write
// access to a read-only file, and any open of a directory, is
// ERROR_ACCESS_DENIED even as root. GENERIC_READ asks reading, GENERIC_WRITE
// or a truncation writing; ERROR_SHARING_VIOLATION when another handle's
// share mode or access excludes that, and only then is the file truncated,
// so a refused open never empties a file that someone holds. A file created,
// or created anew (CREATE_ALWAYS), takes the read-only (new files only),
// hidden and system bits of `flags`; CREATE_ALWAYS over a hidden or system
// file whose bits `flags` lacks is ERROR_ACCESS_DENIED. Differs from
// Windows: a file the host does not let us read cannot be opened for writing.
HANDLE PosixCreateFile(LPCSTR path, DWORD access, DWORD share, void*, DWORD disposition,
                       DWORD flags, HANDLE) {
  std::string host;
  if (!HostPathOf(path, &host)) return INVALID_HANDLE_VALUE;
  struct stat info;
  bool existed = stat(host.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  bool writing = (access & GENERIC_WRITE) != 0;
  bool truncating = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (existed && (writing || truncating) && IsReadOnlyMode(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A hidden or system file is created anew only by a caller that keeps
  // those bits.
  const DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (existed && disposition == CREATE_ALWAYS && (AttributesOf(host, info) & kHiddenOrSystem & ~flags)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Read as well when writing: the claim on the file needs a readable
  // descriptor. ReadFile refuses what the handle was not opened to read.
  int mode = writing ? O_RDWR : O_RDONLY;
  int create = 0;
  switch (disposition) {
    case CREATE_NEW: create = O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: create = O_CREAT; break;
    case OPEN_ALWAYS: create = O_CREAT; break;
    case OPEN_EXISTING: break;
    case TRUNCATE_EXISTING: break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Never waits for the other end of a named pipe.
  int fd = open(host.c_str(), mode | create | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    DWORD error = ErrorFromErrno(errno, host);
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : error);
    return INVALID_HANDLE_VALUE;
  }
  DWORD kinds = ((access & GENERIC_READ) ? kReadAccess : 0) | (writing || truncating ? kWriteAccess : 0);
  if ((!existed || S_ISREG(info.st_mode)) && !ClaimShareAccess(fd, kinds, share)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (truncating && existed && ftruncate(fd, 0) != 0) {
    FailFromErrno(host);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed && (flags & FILE_ATTRIBUTE_READONLY)) {
    // The new file is read-only for others; this handle may still write.
    fchmod(fd, 0444 & ~CurrentUmask());
  }
  if ((!existed || disposition == CREATE_ALWAYS) && (flags & kHiddenOrSystem)) {
    char value[16];
    snprintf(value, sizeof value, "0x%x", (unsigned)(flags & kHiddenOrSystem));
    fsetxattr(fd, kDosAttributeName, value, strlen(value), 0);
  }
  bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  HANDLE handle = NewHandle(PosixHandle::kFile, fd, nullptr);
  static_cast<PosixHandle*>(handle)->reading = (access & GENERIC_READ) != 0;
  static_cast<PosixHandle*>(handle)->writing = writing || create != 0 || truncating;
  return handle;
}

// Reads until `toRead` bytes or the end of the file; TRUE with *read == 0 at
// the end of the file. ERROR_ACCESS_DENIED for a handle opened without read
// access.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
  if (read) *read = 0;
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  if (!handle->reading) return Fail(ERROR_ACCESS_DENIED);
  DWORD done = 0;
  while (done < toRead) {
    ssize_t n = ::read(handle->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, ""));
    if (n == 0) break;
    done += (DWORD)n;
  }
  if (read) *read = done;
  return TRUE;
}

// Writes all bytes or fails; ERROR_DISK_FULL when the file system is full.
BOOL PosixWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
  if (written) *written = 0;
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(handle->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (written) *written = done;
      return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, ""));
    }
    done += (DWORD)n;
  }
  if (written) *written = done;
  return TRUE;
}

// The low 32 bits of the new position (the high ones in *distanceHigh), or
// INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK before the start.
// API oddity, as on Windows: INVALID_SET_FILE_POINTER may also be a valid
// position; the last error tells them apart.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return INVALID_SET_FILE_POINTER;
  long long offset = distanceHigh ? ((long long)*distanceHigh << 32) | (DWORD)distance
                                  : (long long)distance;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  long long start = whence == SEEK_SET ? 0 : lseek(handle->fd, 0, whence);
  if (start + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t position = lseek(handle->fd, (off_t)(start + offset), SEEK_SET);
  if (position < 0) {
    SetLastError(ErrorFromErrno(errno, ""));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = (LONG)(position >> 32);
  SetLastError(ERROR_SUCCESS);
  return (DWORD)position;
}

namespace {

// Some handle is open on the file `host` (of status `info`).
bool IsTargetOpen(const std::string& host, const struct stat& info) {
  int probe = OpenToShare(host, info);
  if (probe < 0) return false;
  bool open = IsOpenElsewhere(probe);
  close(probe);
  return open;
}

// The host folder that holds `host`.
std::string FolderOf(const std::string& host) {
  std::string::size_type slash = host.find_last_of('/');
  return slash == 0 ? "/" : host.substr(0, slash);
}

// The folder's own entries on the disk; false with errno set.
bool SyncFolderOf(const std::string& host) {
  int fd = open(FolderOf(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  int error = errno;
  close(fd);
  errno = error;
  return synced;
}

}  // namespace

// A read-only file is not deleted (ERROR_ACCESS_DENIED), even as root; a
// directory is ERROR_ACCESS_DENIED. As Windows' does, it opens the file to
// delete it, sharing everything: ERROR_SHARING_VIOLATION while a handle that
// does not share deleting is open on it. Differs from Windows: the name is
// gone at once, even while a handle that shares deleting keeps the file
// open, where Windows may keep the name until that handle is closed.
BOOL PosixDeleteFile(LPCSTR path) {
  std::string host;
  if (!HostPathOf(path, &host)) return FALSE;
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return FailFromErrno(host);
  if (S_ISDIR(info.st_mode) || IsReadOnlyMode(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  int claim = OpenToShare(host, info);
  BOOL deleted = claim < 0 || ClaimShareAccess(claim, kDeleteAccess, kAllAccess);
  if (deleted && unlink(host.c_str()) != 0) deleted = FailFromErrno(host);
  if (claim >= 0) close(claim);
  return deleted;
}

// Gives a file another name on the same drive. With MOVEFILE_REPLACE_EXISTING
// a file of the new name is replaced in one step (rename(2)): there is no
// moment at which neither is there, nor a part of either. With
// MOVEFILE_WRITE_THROUGH the new name is on the disk when the call returns
// (the folders that changed are synced). As Windows' does, it opens the
// source to delete it, sharing everything. Failures: source
// missing ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder is);
// target exists without the flag ERROR_ALREADY_EXISTS; target a folder or
// read-only ERROR_ACCESS_DENIED, even as root; a handle that does not share
// deleting open on the source ERROR_SHARING_VIOLATION; any handle open on the
// target ERROR_ACCESS_DENIED, whatever it shares (an open file cannot be
// superseded); another drive's file system ERROR_NOT_SAME_DEVICE.
// Differs from Windows: no other flag is known, and folders are not moved.
BOOL PosixMoveFileEx(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
  std::string source, target;
  struct stat sourceInfo, targetInfo;
  bool sourceExists, targetExists;
  if (!HostPathStatus(existingPath, &source, &sourceInfo, &sourceExists) ||
      !HostPathStatus(newPath, &target, &targetInfo, &targetExists))
    return FALSE;
  if (!sourceExists) return FailFromErrno(source);
  if (S_ISDIR(sourceInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (targetExists && !(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
  if (targetExists && (S_ISDIR(targetInfo.st_mode) || IsReadOnlyMode(targetInfo.st_mode)))
    return Fail(ERROR_ACCESS_DENIED);
  int claim = OpenToShare(source, sourceInfo);
  BOOL moved = claim < 0 || ClaimShareAccess(claim, kDeleteAccess, kAllAccess);
  // A new spelling of the same file is no other file that is open.
  bool sameFile = targetExists && targetInfo.st_ino == sourceInfo.st_ino &&
                  targetInfo.st_dev == sourceInfo.st_dev;
  if (moved && targetExists && !sameFile && IsTargetOpen(target, targetInfo)) moved = Fail(ERROR_ACCESS_DENIED);
  if (moved && rename(source.c_str(), target.c_str()) != 0) moved = FailFromErrno(target);
  if (claim >= 0) close(claim);
  if (moved && (flags & MOVEFILE_WRITE_THROUGH)) {
    if (!SyncFolderOf(target)) return FailFromErrno(target);
    if (FolderOf(source) != FolderOf(target) && !SyncFolderOf(source)) return FailFromErrno(source);
  }
  return moved;
}

// Every byte written to the file, through any handle, on the disk (fsync).
// The file ends at the handle's position, cut there or grown with zeros.
// ERROR_ACCESS_DENIED for a handle opened without write access, as on
// Windows.
BOOL PosixSetEndOfFile(HANDLE file) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  if (!handle->writing) return Fail(ERROR_ACCESS_DENIED);
  off_t position = lseek(handle->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(handle->fd, position) != 0) return Fail(ErrorFromErrno(errno, ""));
  return TRUE;
}

// ERROR_ACCESS_DENIED for a handle opened without write access, as on
// Windows.
BOOL PosixFlushFileBuffers(HANDLE file) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  if (!handle->writing) return Fail(ERROR_ACCESS_DENIED);
  if (fsync(handle->fd) != 0) return Fail(ErrorFromErrno(errno, ""));
  return TRUE;
}

// The file's times; a null pointer asks for none of that time.
BOOL GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  struct stat info;
  if (fstat(handle->fd, &info) != 0) return Fail(ErrorFromErrno(errno, ""));
  if (creationTime) *creationTime = FileTimeOf(info.st_ctim);
  if (lastAccessTime) *lastAccessTime = FileTimeOf(info.st_atim);
  if (lastWriteTime) *lastWriteTime = FileTimeOf(info.st_mtim);
  return TRUE;
}

// FILE_TYPE_DISK for a file, FILE_TYPE_PIPE for a named pipe or a socket,
// FILE_TYPE_CHAR for a device, as Wine reports them; FILE_TYPE_UNKNOWN with
// ERROR_INVALID_HANDLE for a handle that is not a file's.
DWORD GetFileType(HANDLE file) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  struct stat info;
  if (!handle || fstat(handle->fd, &info) != 0) return FILE_TYPE_UNKNOWN;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FILE_TYPE_CHAR;
  SetLastError(ERROR_SUCCESS);
  return FILE_TYPE_DISK;
}

// Sets the last access and last write times given (nullptr leaves one as it
// is). Differs from Windows: the host keeps no creation time to set, so it
// is ignored. ERROR_ACCESS_DENIED for a handle opened without write access.
BOOL PosixSetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  if (!handle->writing) return Fail(ERROR_ACCESS_DENIED);
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (lastAccessTime) times[0] = TimeSpecOf(*lastAccessTime);
  if (lastWriteTime) times[1] = TimeSpecOf(*lastWriteTime);
  if (futimens(handle->fd, times) != 0) return Fail(ErrorFromErrno(errno, ""));
  return TRUE;
}
