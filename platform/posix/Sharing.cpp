// Share modes: what every open of a file asks, checked against every handle
// open on that file, in this process and in any other of the twin.
//
// As on Windows, an open asks some of three kinds of access (reading,
// writing, deleting) and shares some of them. It is refused when it asks a
// kind that a handle open on the file does not share, or does not share a
// kind that such a handle has; an open that asks none of the three is never
// refused and refuses nothing.
//
// A handle's claim is kept by the kernel, as read locks (F_OFD_SETLK) on
// bytes far beyond any file's data: one byte for each kind it has, one for
// each kind it does not share. Such locks belong to the open file
// description, so two handles of one process stand apart as handles of two
// processes do, and they vanish when the descriptor is closed, however the
// process ends. An open looks for the locks of others (F_OFD_GETLK) and takes
// its own while it holds flock(LOCK_EX) on the file, so two opens at once
// never both pass.
#include "TwinInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const DWORD kKinds[] = {kReadAccess, kWriteAccess, kDeleteAccess};

// The bytes that record the kinds a handle has, then those it does not share.
const off_t kHasBytes = (off_t)1 << 62;
const off_t kDeniesBytes = kHasBytes + 3;

off_t ByteOf(off_t bytes, DWORD kind) {
  return bytes + (kind == kReadAccess ? 0 : kind == kWriteAccess ? 1 : 2);
}

// Another open file description holds a lock on [start, start + length).
bool LockedByOthers(int fd, off_t start, off_t length) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = start;
  probe.l_len = length;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool LockByte(int fd, off_t at) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// What another handle on the file refuses to `access` and `share`.
bool Conflicts(int fd, DWORD access, DWORD share) {
  for (DWORD kind : kKinds) {
    if ((access & kind) && LockedByOthers(fd, ByteOf(kDeniesBytes, kind), 1)) return true;
    if (!(share & kind) && LockedByOthers(fd, ByteOf(kHasBytes, kind), 1)) return true;
  }
  return false;
}

bool Claim(int fd, DWORD access, DWORD share) {
  for (DWORD kind : kKinds) {
    if ((access & kind) && !LockByte(fd, ByteOf(kHasBytes, kind))) return false;
    if (!(share & kind) && !LockByte(fd, ByteOf(kDeniesBytes, kind))) return false;
  }
  return true;
}

}  // namespace

BOOL ClaimShareAccess(int fd, DWORD access, DWORD share) {
  if ((access & kAllAccess) == 0) return TRUE;
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return Fail(ErrorFromErrno(errno, ""));
  DWORD error = ERROR_SUCCESS;
  if (Conflicts(fd, access, share))
    error = ERROR_SHARING_VIOLATION;
  else if (!Claim(fd, access, share))
    error = ErrorFromErrno(errno, "");
  flock(fd, LOCK_UN);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

bool IsOpenElsewhere(int fd) { return LockedByOthers(fd, kHasBytes, 6); }

int OpenToShare(const std::string& host, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return -1;
  return open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}
