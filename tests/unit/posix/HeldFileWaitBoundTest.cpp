// The waits for a file held for good, counted through the twin's time seam
// instead of spent: 50 ms, then twice as long each time, until 10 s in all,
// then the operation fails with the holder's error.
#include "HeldFiles.h"
#include "SideEffects.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<DWORD> g_waits;

void CountWait(DWORD milliseconds) { g_waits.push_back(milliseconds); }

TEST(HeldFileWaitBound, WaitsDoublingUntilTheBoundThenGivesUp) {
  g_waits.clear();
  PosixSideEffects saved = g_sideEffects;
  g_sideEffects.Sleep = CountWait;
  CString path = SandboxDir() + "held";
  ASSERT_TRUE(WriteWholeFile(path, "held for good"));

  CHeldFileWait wait;
  int tries = 0;
  for (;;) {
    SetLastError(ERROR_SHARING_VIOLATION);
    if (!wait.Again(path)) break;
    ASSERT_LT(++tries, 100) << "the wait never gives up";
  }
  g_sideEffects = saved;

  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  std::vector<DWORD> expected = {50, 100, 200, 400, 800, 1600, 3200, 3650};
  EXPECT_EQ(expected, g_waits);
  DWORD total = 0;
  for (DWORD one : g_waits) total += one;
  DWORD dwBound = CHeldFileWait::kBound;
  EXPECT_EQ(dwBound, total);
}

}  // namespace
