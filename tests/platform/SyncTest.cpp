// Conformance of events and critical sections, the two threads of an update
// (the copies and the medium read ahead of them) hand files over with.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

namespace {

TEST(Events, AnAutomaticEventLetsOneWaitThroughAndAManualOneStaysSet) {
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(nullptr, automatic);
  ASSERT_NE(nullptr, manual);

  EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(automatic, 0));
  ASSERT_TRUE(SetEvent(automatic));
  EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(automatic, 0));
  EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(automatic, 0));

  EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
  EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(manual, 0));

  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_TRUE(CloseHandle(manual));
}

struct Handover {
  CRITICAL_SECTION lock;
  HANDLE handed;
  int value;
};

DWORD WINAPI HandOver(LPVOID parameter) {
  Handover* handover = static_cast<Handover*>(parameter);
  EnterCriticalSection(&handover->lock);
  handover->value = 42;
  LeaveCriticalSection(&handover->lock);
  SetEvent(handover->handed);
  return 0;
}

// Another thread's setting wakes a wait without a limit; the lock may be
// taken again by the thread that holds it.
TEST(Events, AnotherThreadsSettingEndsAWaitWithoutALimit) {
  Handover handover;
  InitializeCriticalSection(&handover.lock);
  handover.handed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  handover.value = 0;
  ASSERT_NE(nullptr, handover.handed);
  HANDLE thread = CreateThread(nullptr, 0, &HandOver, &handover, 0, nullptr);
  ASSERT_NE(nullptr, thread);

  EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(handover.handed, INFINITE));
  EnterCriticalSection(&handover.lock);
  EnterCriticalSection(&handover.lock);
  EXPECT_EQ(42, handover.value);
  LeaveCriticalSection(&handover.lock);
  LeaveCriticalSection(&handover.lock);

  EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
  CloseHandle(thread);
  CloseHandle(handover.handed);
  DeleteCriticalSection(&handover.lock);
}

}  // namespace
