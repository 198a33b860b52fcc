// Opening, reading, writing and deleting files.
//
// Sharing: a file opened with share mode 0 ("no sharing") holds
// flock(LOCK_EX) on its descriptor, and any other open holds flock(LOCK_SH),
// both taken without waiting; an open that cannot take its lock fails with
// ERROR_SHARING_VIOLATION. So "no sharing" holds between handles of this
// process, other processes of the twin, and e.g. the `flock` command.
// Differs from Windows: the share mode is all or nothing; FILE_SHARE_READ
// without FILE_SHARE_WRITE is treated as full sharing. Every descriptor is
// opened O_CLOEXEC, so no started program inherits a lock.
#include "TwinInternal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the lock the share mode asks for; FALSE (ERROR_SHARING_VIOLATION)
// when another open holds a lock that excludes it.
BOOL LockForShare(int fd, DWORD share) {
  if (flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return TRUE;
  return Fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
}

}  // namespace

// A handle, or INVALID_HANDLE_VALUE with the last error set. CREATE_ALWAYS
// and OPEN_ALWAYS set ERROR_ALREADY_EXISTS when the file existed. Write
// access to a read-only file, and any open of a directory, is
// ERROR_ACCESS_DENIED even as root. Truncation happens only after the lock is
// taken, so a refused open never empties a file that someone holds.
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
  int mode = writing ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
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
  if (!LockForShare(fd, share)) {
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
  bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  HANDLE handle = NewHandle(PosixHandle::kFile, fd, nullptr);
  static_cast<PosixHandle*>(handle)->writing = writing || create != 0 || truncating;
  return handle;
}

// Reads until `toRead` bytes or the end of the file; TRUE with *read == 0 at
// the end of the file.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
  if (read) *read = 0;
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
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

// Another handle holds the file without sharing (an exclusive lock on it).
bool IsHeld(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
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

// A read-only file is not deleted (ERROR_ACCESS_DENIED), even as root, nor
// one that someone holds with no sharing (ERROR_SHARING_VIOLATION); a
// directory is ERROR_ACCESS_DENIED.
BOOL PosixDeleteFile(LPCSTR path) {
  std::string host;
  if (!HostPathOf(path, &host)) return FALSE;
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return FailFromErrno(host);
  if (S_ISDIR(info.st_mode) || IsReadOnlyMode(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (IsHeld(host)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(host.c_str()) != 0) return FailFromErrno(host);
  return TRUE;
}

// Gives a file another name on the same drive. With MOVEFILE_REPLACE_EXISTING
// a file of the new name is replaced in one step (rename(2)): there is no
// moment at which neither is there, nor a part of either. With
// MOVEFILE_WRITE_THROUGH the new name is on the disk when the call returns
// (the folders that changed are synced). Failures: source
// missing ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder is);
// target exists without the flag ERROR_ALREADY_EXISTS; target a folder or
// read-only ERROR_ACCESS_DENIED, even as root; the source held
// ERROR_SHARING_VIOLATION; the target held ERROR_ACCESS_DENIED (an open file
// cannot be superseded); another drive's file system ERROR_NOT_SAME_DEVICE.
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
  if (IsHeld(source)) return Fail(ERROR_SHARING_VIOLATION);
  if (targetExists && IsHeld(target)) return Fail(ERROR_ACCESS_DENIED);
  if (rename(source.c_str(), target.c_str()) != 0) return FailFromErrno(target);
  if (flags & MOVEFILE_WRITE_THROUGH) {
    if (!SyncFolderOf(target)) return FailFromErrno(target);
    if (FolderOf(source) != FolderOf(target) && !SyncFolderOf(source)) return FailFromErrno(source);
  }
  return TRUE;
}

// Every byte written to the file, through any handle, on the disk (fsync).
// ERROR_ACCESS_DENIED for a handle opened without write access, as on
// Windows.
BOOL PosixFlushFileBuffers(HANDLE file) {
  PosixHandle* handle = LookUpHandle(file, PosixHandle::kFile);
  if (!handle) return FALSE;
  if (!handle->writing) return Fail(ERROR_ACCESS_DENIED);
  if (fsync(handle->fd) != 0) return Fail(ErrorFromErrno(errno, ""));
  return TRUE;
}
