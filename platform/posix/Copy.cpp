// CopyFileA and CopyFileExA: the target written in place, as Windows writes
// it, the bytes moved by the kernel (copy_file_range).
//
// As Windows' copy does, it opens the source for reading, sharing reading and
// deleting, and the target for writing and deleting, sharing nothing; the
// target is created, or an existing one truncated, and takes the source's
// attributes before the first byte is written. So a copy over a file needs
// no room for a second copy, and one that fails or is cut short leaves its
// target as far as it got.
#include "TwinInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

bool PosixReportCopyProgress(PosixCopyProgress* progress, LONGLONG transferred, DWORD reason) {
  if (progress->cancel != nullptr && *progress->cancel) {
    errno = ECANCELED;
    return false;
  }
  if (progress->routine == nullptr) return true;
  LARGE_INTEGER size, done;
  size.QuadPart = progress->fileSize;
  done.QuadPart = transferred;
  DWORD answer = progress->routine(size, done, size, done, 1, reason, nullptr, nullptr, progress->data);
  if (answer == PROGRESS_QUIET) progress->routine = nullptr;
  if (answer == PROGRESS_CONTINUE || answer == PROGRESS_QUIET) return true;
  errno = ECANCELED;
  return false;
}

// Every byte of `from` from its position into `to`, a chunk of 1 MiB at a
// time, each reported to `progress`: copy_file_range, falling back to
// sendfile where the file systems cannot do it. FALSE with errno set.
bool PosixCopyFileData(int from, int to, PosixCopyProgress* progress) {
  bool useSendfile = false;
  LONGLONG transferred = 0;
  for (;;) {
    ssize_t n = useSendfile ? sendfile(to, from, nullptr, 1 << 20)
                            : copy_file_range(from, nullptr, to, nullptr, 1 << 20, 0);
    if (n > 0) {
      transferred += n;
      if (!PosixReportCopyProgress(progress, transferred, CALLBACK_CHUNK_FINISHED)) return false;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (!useSendfile && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP)) {
      useSendfile = true;
      continue;
    }
    return false;
  }
}

namespace {

// The source open for the copy, with its status; -1 with the last error set.
// A named pipe, socket or device is ERROR_INVALID_PARAMETER, as under Wine.
int OpenSource(const std::string& source, struct stat* info) {
  // Opened without waiting: a named pipe would wait for a writer.
  int from = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (from < 0) {
    FailFromErrno(source);
    return -1;
  }
  DWORD error = ERROR_SUCCESS;
  if (fstat(from, info) != 0)
    error = ErrorFromErrno(errno, source);
  else if (S_ISDIR(info->st_mode))
    error = ERROR_ACCESS_DENIED;
  else if (!S_ISREG(info->st_mode))
    error = ERROR_INVALID_PARAMETER;
  else if (!ClaimShareAccess(from, kReadAccess, kReadAccess | kDeleteAccess))
    error = GetLastError();
  if (error == ERROR_SUCCESS) return from;
  close(from);
  Fail(error);
  return -1;
}

// The target open for writing and claimed, created or an existing one
// emptied; -1 with the last error set, the target then untouched.
int OpenTarget(const std::string& target, const struct stat& info, bool exists, bool failIfExists) {
  DWORD error = ERROR_SUCCESS;
  if (exists && failIfExists)
    error = ERROR_FILE_EXISTS;
  else if (exists && (S_ISDIR(info.st_mode) || IsReadOnlyMode(info.st_mode)))
    error = ERROR_ACCESS_DENIED;
  if (error != ERROR_SUCCESS) {
    Fail(error);
    return -1;
  }
  // Readable too: the claim needs it.
  int to = open(target.c_str(), O_RDWR | O_CREAT | (failIfExists ? O_EXCL : 0) | O_CLOEXEC | O_NONBLOCK, 0600);
  if (to < 0) {
    Fail(errno == EEXIST                       ? ERROR_FILE_EXISTS
         : errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                               : ErrorFromErrno(errno, target));
    return -1;
  }
  if (!ClaimShareAccess(to, kWriteAccess | kDeleteAccess, 0))
    error = GetLastError();
  else if (exists && ftruncate(to, 0) != 0)
    error = ErrorFromErrno(errno, target);
  if (error == ERROR_SUCCESS) return to;
  close(to);
  Fail(error);
  return -1;
}

// The source's permission bits (its read-only bit among them) and kept
// attribute bits onto `to`, none of an existing target's own left; false
// with errno set when one of them cannot be carried. A file system that
// keeps no extended attributes keeps no hidden or system bits either: that
// is no failure.
bool CarryAttributes(int from, const struct stat& source, int to, bool targetExisted) {
  if (fchmod(to, source.st_mode & 07777) != 0) return false;
  char value[32];
  ssize_t length = fgetxattr(from, kDosAttributeName, value, sizeof value);
  if (length > 0)
    return fsetxattr(to, kDosAttributeName, value, (size_t)length, 0) == 0 || errno == ENOTSUP;
  if (!targetExisted) return true;
  return fremovexattr(to, kDosAttributeName) == 0 || errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

// Nonzero when the target holds the whole source with its permission bits
// (so a read-only source gives a read-only copy), its hidden and system bits
// and its modification time. Failures, in the order they are checked:
// source missing ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder
// is); source a directory ERROR_ACCESS_DENIED; source a named pipe, socket or
// device ERROR_INVALID_PARAMETER, as under Wine; a handle on the source that
// does not share reading, or has it open for writing or deleting,
// ERROR_SHARING_VIOLATION; target exists with failIfExists ERROR_FILE_EXISTS;
// target a directory or read-only ERROR_ACCESS_DENIED, even as root; target
// folder missing ERROR_PATH_NOT_FOUND; any handle open on an existing target
// ERROR_SHARING_VIOLATION, the target untouched; no room ERROR_DISK_FULL;
// ended by the progress routine or the cancel flag ERROR_REQUEST_ABORTED,
// the target deleted. A copy that fails once the target is open leaves it
// as far as it got, with the source's attributes (a read-only source gives
// a read-only partial target). The progress routine hears of the copy once
// its target is open, then after each chunk of at most 1 MiB. Differs from
// Windows: PROGRESS_STOP ends a copy as PROGRESS_CANCEL does (no restart).
BOOL PosixCopyFileEx(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE routine, LPVOID data,
                     BOOL* cancel, DWORD flags) {
  std::string source, target;
  struct stat sourceInfo, targetInfo;
  bool targetExists;
  if (!HostPathOf(existingPath, &source) ||
      !HostPathStatus(newPath, &target, &targetInfo, &targetExists))
    return FALSE;
  int from = OpenSource(source, &sourceInfo);
  if (from < 0) return FALSE;
  int to = OpenTarget(target, targetInfo, targetExists, (flags & COPY_FILE_FAIL_IF_EXISTS) != 0);
  if (to < 0) {
    close(from);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  PosixCopyProgress progress = {routine, data, cancel, (LONGLONG)sourceInfo.st_size};
  if (!CarryAttributes(from, sourceInfo, to, targetExists) ||
      !PosixReportCopyProgress(&progress, 0, CALLBACK_STREAM_SWITCH) ||
      !PosixCopyFileData(from, to, &progress))
    error = ErrorFromErrno(errno, target);
  struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
  if (error == ERROR_SUCCESS && futimens(to, times) != 0) error = ErrorFromErrno(errno, target);
  // Still claimed for deleting: the name is this copy's to remove.
  if (error == ERROR_REQUEST_ABORTED) unlink(target.c_str());
  close(to);
  close(from);
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}
