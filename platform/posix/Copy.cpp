// CopyFileA and CopyFileExA: a kernel copy into a temporary file beside the target, renamed
// over the target only when every byte is in place.
//
// The temporary file has one name per target (".NAME.qvcopy" beside it), so
// a copy cut off by a power loss leaves at most one such file, and the next
// copy to the same target takes it over and renames it away.
#include "TwinInternal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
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

// The source's permission bits (its read-only bit among them), modification
// time and kept attribute bits onto `to`; false with errno set when one of
// them cannot be carried. A file system that keeps no extended attributes
// keeps no hidden or system bits either: that is no failure.
bool CarryMetadata(int from, const struct stat& source, int to) {
  if (fchmod(to, source.st_mode & 07777) != 0) return false;
  char value[32];
  ssize_t length = fgetxattr(from, kDosAttributeName, value, sizeof value);
  if (length > 0 && fsetxattr(to, kDosAttributeName, value, (size_t)length, 0) != 0 &&
      errno != ENOTSUP)
    return false;
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  return futimens(to, times) == 0;
}

std::string TemporaryOf(const std::string& host) {
  std::string::size_type slash = host.find_last_of('/');
  return host.substr(0, slash + 1) + "." + host.substr(slash + 1) + ".qvcopy";
}

// The temporary file for `target`, locked and empty; -1 with the last error
// set. A copy to the same target running meanwhile holds its lock:
// ERROR_SHARING_VIOLATION. The lock is checked to be on the file that still
// bears the name, so a copy that has just renamed it over the target is
// never taken for an orphan.
int OpenTemporary(const std::string& temporary, const std::string& target) {
  int to = open(temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (to < 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : ErrorFromErrno(errno, target));
    return -1;
  }
  struct stat opened, named;
  if (flock(to, LOCK_EX | LOCK_NB) != 0 || fstat(to, &opened) != 0 ||
      stat(temporary.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
      opened.st_dev != named.st_dev) {
    close(to);
    SetLastError(ERROR_SHARING_VIOLATION);
    return -1;
  }
  // Left over from a copy cut off: emptied first.
  if (opened.st_size != 0 && ftruncate(to, 0) != 0) {
    SetLastError(ErrorFromErrno(errno, target));
    close(to);
    return -1;
  }
  return to;
}

}  // namespace

// Nonzero when the new file holds the whole source with its permission bits
// (so a read-only source gives a read-only copy), its hidden and system bits
// and its modification time. Failures, in the order they are checked:
// source missing ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder
// is); source a directory ERROR_ACCESS_DENIED; source a named pipe, socket or
// device ERROR_INVALID_PARAMETER, as under Wine; a handle on the source that
// does not share reading, or has it open for writing or deleting,
// ERROR_SHARING_VIOLATION (the source is read sharing reading and deleting,
// as Windows' copy reads it); target exists with failIfExists
// ERROR_FILE_EXISTS; target a directory or read-only ERROR_ACCESS_DENIED,
// even as root; any handle open on an existing target
// ERROR_SHARING_VIOLATION (it is written sharing nothing, as Windows' copy
// writes it); target folder missing ERROR_PATH_NOT_FOUND; no room
// ERROR_DISK_FULL; ended by the progress routine or the cancel flag
// ERROR_REQUEST_ABORTED. The progress routine hears of the copy once its
// target is open, then after each chunk of at most 1 MiB. Differs from
// Windows: a failed copy leaves an existing target as it was (Windows may
// leave it truncated or partly written), and never leaves a partial new file
// behind; PROGRESS_STOP ends a copy as PROGRESS_CANCEL does (no restart).
BOOL PosixCopyFileEx(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE routine, LPVOID data,
                     BOOL* cancel, DWORD flags) {
  BOOL failIfExists = (flags & COPY_FILE_FAIL_IF_EXISTS) != 0;
  std::string source, target;
  struct stat targetInfo;
  bool targetExists;
  if (!HostPathOf(existingPath, &source) ||
      !HostPathStatus(newPath, &target, &targetInfo, &targetExists))
    return FALSE;
  // Opened without waiting: a named pipe would wait for a writer.
  int from = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (from < 0) return FailFromErrno(source);
  struct stat sourceInfo;
  if (fstat(from, &sourceInfo) != 0) {
    FailFromErrno(source);
    close(from);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  int held = -1;  // the existing target, claimed against other users meanwhile
  if (S_ISDIR(sourceInfo.st_mode))
    error = ERROR_ACCESS_DENIED;
  else if (!S_ISREG(sourceInfo.st_mode))
    error = ERROR_INVALID_PARAMETER;
  else if (!ClaimShareAccess(from, kReadAccess, kReadAccess | kDeleteAccess))
    error = ERROR_SHARING_VIOLATION;
  else if (targetExists && failIfExists)
    error = ERROR_FILE_EXISTS;
  else if (targetExists && (S_ISDIR(targetInfo.st_mode) || IsReadOnlyMode(targetInfo.st_mode)))
    error = ERROR_ACCESS_DENIED;
  else if (targetExists) {
    held = OpenToShare(target, targetInfo);
    if (held >= 0 && !ClaimShareAccess(held, kWriteAccess | kDeleteAccess, 0)) error = ERROR_SHARING_VIOLATION;
  }
  if (error != ERROR_SUCCESS) {
    if (held >= 0) close(held);
    close(from);
    return Fail(error);
  }

  std::string temporary = TemporaryOf(target);
  int to = OpenTemporary(temporary, target);
  if (to < 0) {
    error = GetLastError();
  } else {
    PosixCopyProgress progress = {routine, data, cancel, (LONGLONG)sourceInfo.st_size};
    if (!PosixReportCopyProgress(&progress, 0, CALLBACK_STREAM_SWITCH) ||
        !PosixCopyFileData(from, to, &progress) || !CarryMetadata(from, sourceInfo, to))
      error = ErrorFromErrno(errno, target);
    unsigned int flags = failIfExists ? RENAME_NOREPLACE : 0;
    // Renamed while still locked; see OpenTemporary.
    if (error == ERROR_SUCCESS &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), flags) != 0)
      error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, target);
    if (error != ERROR_SUCCESS) unlink(temporary.c_str());
    close(to);
  }
  if (held >= 0) close(held);
  close(from);
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}
