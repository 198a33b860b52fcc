// CopyFileA: a kernel copy into a temporary file beside the target, renamed
// over the target only when every byte is in place.
//
// The temporary file has one name per target (".NAME.qvcopy" beside it), so
// a copy cut off by a power loss leaves at most one such file, and the next
// copy to the same target takes it over and renames it away.
#include "PosixPaths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char kAttributeName[] = "user.DOSATTRIB";

// Every byte of `from` from its position into `to`: copy_file_range, falling
// back to sendfile where the file systems cannot do it. FALSE with errno set.
bool CopyData(int from, int to) {
  bool useSendfile = false;
  for (;;) {
    ssize_t n = useSendfile ? sendfile(to, from, nullptr, 1 << 20)
                            : copy_file_range(from, nullptr, to, nullptr, 1 << 20, 0);
    if (n > 0) continue;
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

// The source's permission bits, modification time and kept attribute bits.
void CarryMetadata(int from, const struct stat& source, int to) {
  fchmod(to, source.st_mode & 07777);
  char value[32];
  ssize_t length = fgetxattr(from, kAttributeName, value, sizeof value);
  if (length > 0) fsetxattr(to, kAttributeName, value, (size_t)length, 0);
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  futimens(to, times);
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
// is); source a directory ERROR_ACCESS_DENIED; source or target held with no
// sharing ERROR_SHARING_VIOLATION; target exists with failIfExists
// ERROR_FILE_EXISTS; target a directory or read-only ERROR_ACCESS_DENIED,
// even as root; target folder missing ERROR_PATH_NOT_FOUND; no room
// ERROR_DISK_FULL. Differs from Windows: a failed copy leaves an existing
// target as it was (Windows may leave it truncated or partly written), and
// never leaves a partial new file behind.
BOOL PosixCopyFile(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
  std::string source, target;
  struct stat targetInfo;
  bool targetExists;
  if (!HostPathOf(existingPath, &source) ||
      !HostPathStatus(newPath, &target, &targetInfo, &targetExists))
    return FALSE;
  int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return FailFromErrno(source);
  struct stat sourceInfo;
  fstat(from, &sourceInfo);
  DWORD error = ERROR_SUCCESS;
  int held = -1;  // the existing target, locked against other users meanwhile
  if (S_ISDIR(sourceInfo.st_mode))
    error = ERROR_ACCESS_DENIED;
  else if (flock(from, LOCK_SH | LOCK_NB) != 0)
    error = ERROR_SHARING_VIOLATION;
  else if (targetExists && failIfExists)
    error = ERROR_FILE_EXISTS;
  else if (targetExists && (S_ISDIR(targetInfo.st_mode) || IsReadOnlyMode(targetInfo.st_mode)))
    error = ERROR_ACCESS_DENIED;
  else if (targetExists) {
    held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (held >= 0 && flock(held, LOCK_EX | LOCK_NB) != 0) error = ERROR_SHARING_VIOLATION;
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
    bool copied = CopyData(from, to);
    if (!copied) error = ErrorFromErrno(errno, target);
    CarryMetadata(from, sourceInfo, to);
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
