// Events and critical sections, for threads of one process.
//
// Differs from Windows: an event has no name and cannot be opened by another
// process; a critical section never times out.
#include "TwinInternal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct EventState {
  std::mutex lock;
  std::condition_variable set;
  bool manualReset;
  bool signalled;
};

}  // namespace

// An event, set or not as `initialState` says. A manual-reset event stays
// set until ResetEvent; an automatic one lets one waiter through and is
// clear again. A name: nullptr with ERROR_INVALID_PARAMETER.
HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  EventState* state = new EventState;
  state->manualReset = manualReset != FALSE;
  state->signalled = initialState != FALSE;
  HANDLE handle = NewHandle(PosixHandle::kEvent, -1, nullptr);
  static_cast<PosixHandle*>(handle)->find = state;
  return handle;
}

BOOL SetEvent(HANDLE event) {
  PosixHandle* record = LookUpHandle(event, PosixHandle::kEvent);
  if (record == nullptr) return FALSE;
  EventState* state = static_cast<EventState*>(record->find);
  std::lock_guard<std::mutex> hold(state->lock);
  state->signalled = true;
  if (state->manualReset)
    state->set.notify_all();
  else
    state->set.notify_one();
  return TRUE;
}

DWORD WaitForEvent(PosixHandle* handle, DWORD milliseconds) {
  EventState* state = static_cast<EventState*>(handle->find);
  std::unique_lock<std::mutex> hold(state->lock);
  auto isSet = [state] { return state->signalled; };
  if (milliseconds == INFINITE)
    state->set.wait(hold, isSet);
  else if (!state->set.wait_for(hold, std::chrono::milliseconds(milliseconds), isSet))
    return WAIT_TIMEOUT;
  if (!state->manualReset) state->signalled = false;
  return WAIT_OBJECT_0;
}

void DeleteEventState(void* event) { delete static_cast<EventState*>(event); }

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->lock = new std::recursive_mutex; }

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<std::recursive_mutex*>(section->lock)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<std::recursive_mutex*>(section->lock)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}
