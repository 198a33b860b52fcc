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

// A handle's claim as a set of the six bytes from kFirstByte on, bit i for
// byte kFirstByte + i: bits 0 to 2 for the kinds it has, bits 3 to 5 for the
// kinds it does not share (reading, writing, deleting: FILE_SHARE_*'s bits).
const off_t kFirstByte = (off_t)1 << 62;
const int kBytes = 6;

unsigned ClaimedBytes(DWORD access, DWORD share) { return access | ((~share & kAllAccess) << 3); }

// The bytes on which another handle's lock refuses such an open: the kinds
// it does not share that this one asks, the kinds it has that this one does
// not share.
unsigned RefusingBytes(DWORD access, DWORD share) { return (access << 3) | (~share & kAllAccess); }

// The byte range [start, start + length) for a lock of the given type.
struct flock Range(short type, off_t start, off_t length) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

// No other open file description holds a lock on [start, start + length).
// A probe that fails finds nothing: taking the lock will say why.
bool IsFree(int fd, off_t start, off_t length) {
  struct flock probe = Range(F_WRLCK, start, length);
  return fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK;
}

bool Lock(int fd, off_t start, off_t length) {
  struct flock lock = Range(F_RDLCK, start, length);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// `step` on each run of adjacent bytes of the set, one call a run; false as
// soon as a call is.
bool EachRun(int fd, unsigned bytes, bool (*step)(int fd, off_t start, off_t length)) {
  for (int first = 0; first < kBytes;) {
    int end = first;
    while (end < kBytes && (bytes >> end & 1)) ++end;
    if (end > first && !step(fd, kFirstByte + first, end - first)) return false;
    first = end + 1;
  }
  return true;
}

}  // namespace

BOOL ClaimShareAccess(int fd, DWORD access, DWORD share) {
  access &= kAllAccess;
  if (access == 0) return TRUE;
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return Fail(ErrorFromErrno(errno, ""));
  DWORD error = ERROR_SUCCESS;
  if (!EachRun(fd, RefusingBytes(access, share), IsFree))
    error = ERROR_SHARING_VIOLATION;
  else if (!EachRun(fd, ClaimedBytes(access, share), Lock))
    error = ErrorFromErrno(errno, "");
  flock(fd, LOCK_UN);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

bool IsOpenElsewhere(int fd) { return !IsFree(fd, kFirstByte, kBytes); }

int OpenToShare(const std::string& host, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return -1;
  return open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}
