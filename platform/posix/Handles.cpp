// The records behind the twin's HANDLEs, and CloseHandle.
//
// The update thread opens files and folders while the dialog's thread makes
// and closes the thread's own handle: the set of live handles is shared, and
// changes under one lock. A record itself is used by the thread that made it.
#include "TwinInternal.h"

#include <mutex>
#include <set>
#include <unistd.h>

namespace {

std::mutex g_handlesLock;
std::set<PosixHandle*> g_liveHandles;

bool IsLive(PosixHandle* record) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  return g_liveHandles.count(record) != 0;
}

}  // namespace

HANDLE NewHandle(PosixHandle::Kind kind, int fd, void* find) {
  PosixHandle* handle = new PosixHandle{kind, fd, find, false, false};
  std::lock_guard<std::mutex> hold(g_handlesLock);
  g_liveHandles.insert(handle);
  return handle;
}

PosixHandle* LookUpHandle(HANDLE handle, PosixHandle::Kind kind) {
  PosixHandle* record = static_cast<PosixHandle*>(handle);
  if (!IsLive(record) || record->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return record;
}

void ForgetHandle(PosixHandle* handle) {
  {
    std::lock_guard<std::mutex> hold(g_handlesLock);
    g_liveHandles.erase(handle);
  }
  if (handle->fd >= 0) close(handle->fd);
  if (handle->find && handle->kind == PosixHandle::kFind) DeleteFindState(handle->find);
  if (handle->find && handle->kind == PosixHandle::kEvent) DeleteEventState(handle->find);
  if (handle->kind == PosixHandle::kThread) ForgetThread(handle);
  delete handle;
}

// Closes a file, mutex or thread handle (the thread runs on); closing the
// descriptor releases its locks, so a mutex this process created ceases to
// exist and a file's share mode is no longer claimed. A find handle is
// ERROR_INVALID_HANDLE here, as on Windows: FindClose closes it.
BOOL PosixCloseHandle(HANDLE handle) {
  PosixHandle* record = static_cast<PosixHandle*>(handle);
  if (!IsLive(record) || record->kind == PosixHandle::kFind)
    return Fail(ERROR_INVALID_HANDLE);
  ForgetHandle(record);
  return TRUE;
}

bool IsWritingFileHandle(HANDLE handle) {
  PosixHandle* record = static_cast<PosixHandle*>(handle);
  return IsLive(record) && record->kind == PosixHandle::kFile && record->writing;
}
