// Threads: CreateThread and waiting for a thread to end.
//
// A thread is created, waited for and closed by one thread, the one that
// made it, as the program does: the table of thread states is that thread's
// alone. (The handles themselves are shared: see Handles.cpp.)
#include "TwinInternal.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct ThreadState {
  std::thread thread;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

std::map<PosixHandle*, ThreadState*>& Threads() {
  static std::map<PosixHandle*, ThreadState*> threads;
  return threads;
}

}  // namespace

// Runs start(parameter) on a new thread at once; the handle answers
// WaitForSingleObject. Differs from Windows: no suspended start, stack size
// and security are the system's, and the thread id is 0.
HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
  if (start == nullptr || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ThreadState* state = new ThreadState;
  state->thread = std::thread([state, start, parameter] {
    start(parameter);
    std::lock_guard<std::mutex> hold(state->lock);
    state->done = true;
    state->ended.notify_all();
  });
  HANDLE handle = NewHandle(PosixHandle::kThread, -1, nullptr);
  Threads()[static_cast<PosixHandle*>(handle)] = state;
  if (threadId != nullptr) *threadId = 0;
  return handle;
}

// WAIT_OBJECT_0 once the thread has ended, or the event is set (see
// Sync.cpp), WAIT_TIMEOUT when neither happened within `milliseconds`
// (INFINITE waits without a limit). A handle that is neither a thread's nor
// an event's: WAIT_FAILED with ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (PosixHandle* event = LookUpHandle(handle, PosixHandle::kEvent)) return WaitForEvent(event, milliseconds);
  PosixHandle* record = LookUpHandle(handle, PosixHandle::kThread);
  if (record == nullptr) return WAIT_FAILED;
  ThreadState* state = Threads()[record];
  std::unique_lock<std::mutex> hold(state->lock);
  auto isDone = [state] { return state->done; };
  if (milliseconds == INFINITE)
    state->ended.wait(hold, isDone);
  else if (!state->ended.wait_for(hold, std::chrono::milliseconds(milliseconds), isDone))
    return WAIT_TIMEOUT;
  hold.unlock();
  if (state->thread.joinable()) state->thread.join();
  return WAIT_OBJECT_0;
}

// A thread whose handle goes keeps running on its own.
void ForgetThread(PosixHandle* handle) {
  auto it = Threads().find(handle);
  if (it == Threads().end()) return;
  ThreadState* state = it->second;
  Threads().erase(it);
  if (state->thread.joinable()) {
    std::unique_lock<std::mutex> hold(state->lock);
    bool done = state->done;
    hold.unlock();
    if (done) {
      state->thread.join();
    } else {
      // It still uses its state: leave both to it.
      state->thread.detach();
      return;
    }
  }
  delete state;
}
