// Named mutexes: a mutex named N exists exactly while some process holds an
// exclusive flock on PREFIX/mutex/N. The kernel drops the lock when its
// holder ends, however it ends, so a killed holder leaves no mutex behind.
#include "TwinInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string MutexFile(LPCSTR name) { return PrefixDir() + "/mutex/" + name; }

bool IsValidName(LPCSTR name) {
  if (!name || !*name) return false;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\') return false;
  return true;
}

}  // namespace

// A handle exactly when the mutex exists, i.e. another open holds the lock;
// otherwise NULL with ERROR_FILE_NOT_FOUND. The probe takes the lock without
// waiting and releases it at once. Differs from Windows: the handle owns
// nothing and keeps nothing alive; and while the probe holds the lock, for
// an instant, a CreateMutexA elsewhere sees the mutex as existing.
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  int fd = open(MutexFile(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // releases the probe's lock, if it got it
  if (!held) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return NewHandle(PosixHandle::kMutex, -1, nullptr);
}

// Takes the lock and keeps it until CloseHandle or the end of the process;
// last error ERROR_SUCCESS. When another process holds it already, returns a
// handle that holds nothing with ERROR_ALREADY_EXISTS, as Windows reports an
// existing mutex. The initial-owner flag means nothing on the twin.
HANDLE CreateMutexA(void*, BOOL, LPCSTR name) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::string folder = PrefixDir() + "/mutex";
  mkdir(PrefixDir().c_str(), 0777);
  mkdir(folder.c_str(), 0777);
  int fd = open(MutexFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    FailFromErrno(MutexFile(name));
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    SetLastError(ERROR_ALREADY_EXISTS);
    return NewHandle(PosixHandle::kMutex, -1, nullptr);
  }
  SetLastError(ERROR_SUCCESS);
  return NewHandle(PosixHandle::kMutex, fd, nullptr);
}
