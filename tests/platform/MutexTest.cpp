// Conformance of named mutexes as the catalog's presence is probed.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

namespace {

const char kName[] = "quorvane-conformance-mutex";

TEST(Mutex, ExistsExactlyWhileHeld) {
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());

  HANDLE held = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(nullptr, held);
  EXPECT_EQ((DWORD)ERROR_SUCCESS, GetLastError());
  HANDLE probe = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName);
  EXPECT_NE(nullptr, probe);
  EXPECT_TRUE(CloseHandle(probe));
  // Probing twice does not make it go away.
  probe = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName);
  EXPECT_NE(nullptr, probe);
  CloseHandle(probe);

  EXPECT_TRUE(CloseHandle(held));
  EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName));
}

}  // namespace
