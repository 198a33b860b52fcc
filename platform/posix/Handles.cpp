// The records behind the twin's HANDLEs, and CloseHandle.
#include "TwinInternal.h"

#include <set>
#include <unistd.h>

namespace {
std::set<PosixHandle*>& LiveHandles() {
  static std::set<PosixHandle*> handles;
  return handles;
}
}  // namespace

HANDLE NewHandle(PosixHandle::Kind kind, int fd, void* find) {
  PosixHandle* handle = new PosixHandle{kind, fd, find, false};
  LiveHandles().insert(handle);
  return handle;
}

PosixHandle* LookUpHandle(HANDLE handle, PosixHandle::Kind kind) {
  PosixHandle* record = static_cast<PosixHandle*>(handle);
  if (!LiveHandles().count(record) || record->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return record;
}

void ForgetHandle(PosixHandle* handle) {
  LiveHandles().erase(handle);
  if (handle->fd >= 0) close(handle->fd);
  if (handle->find) DeleteFindState(handle->find);
  if (handle->kind == PosixHandle::kThread) ForgetThread(handle);
  delete handle;
}

// Closes a file, mutex or thread handle (the thread runs on); closing the descriptor releases its flock,
// so a mutex this process created ceases to exist. A find handle is
// ERROR_INVALID_HANDLE here, as on Windows: FindClose closes it.
BOOL PosixCloseHandle(HANDLE handle) {
  PosixHandle* record = static_cast<PosixHandle*>(handle);
  if (!LiveHandles().count(record) || record->kind == PosixHandle::kFind)
    return Fail(ERROR_INVALID_HANDLE);
  ForgetHandle(record);
  return TRUE;
}

bool IsWritingFileHandle(HANDLE handle) {
  PosixHandle* record = static_cast<PosixHandle*>(handle);
  return LiveHandles().count(record) && record->kind == PosixHandle::kFile && record->writing;
}
