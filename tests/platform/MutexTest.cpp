// Conformance of named mutexes as the catalog's presence is probed, and as
// the start lock keeps a second start out, from any session of the machine.
#include "platform/Holder.h"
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

// A mutex held elsewhere, and what this process is told of the name it asks.
struct Case {
  const char* what;
  Session where;
  const char* held;   // by qvhold, in a session of `where`
  const char* asked;  // by this process, in its own session
  // CreateMutexA's last error: ERROR_ALREADY_EXISTS, it is seen;
  // ERROR_SUCCESS, a new one of our own; ERROR_ACCESS_DENIED, seen and
  // refused, without a handle.
  DWORD error;
};

// OpenMutexA finds exactly the mutex that CreateMutexA is told of, and is
// refused as it is.
void ExpectAnswers(const Case& c) {
  SCOPED_TRACE(c.what);
  Holder holder(c.where, {"--mutex", c.held}, c.held);
  if (!holder.Holds()) return;
  HANDLE probe = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, c.asked);
  DWORD probeError = GetLastError();
  if (probe) CloseHandle(probe);
  const bool exists = c.error == ERROR_ALREADY_EXISTS;
  EXPECT_EQ(exists, probe != nullptr);
  if (!exists) {
    EXPECT_EQ(c.error == ERROR_ACCESS_DENIED ? (DWORD)ERROR_ACCESS_DENIED : (DWORD)ERROR_FILE_NOT_FOUND,
              probeError);
  }

  SetLastError(0);
  HANDLE created = CreateMutexA(nullptr, FALSE, c.asked);
  EXPECT_EQ(c.error, GetLastError());
  EXPECT_EQ(c.error != ERROR_ACCESS_DENIED, created != nullptr);
  if (created) CloseHandle(created);
}

// The start lock's names within one session: the session's own namespace
// ("Local\" or none) and the machine's ("Global\") are apart, and each is
// seen by every process that names it.
TEST(Mutex, HeldByAnotherProcessOfThisSession) {
  const Case cases[] = {
      {"a global name", Session::kThis, "Global\\quorvane-conformance", "Global\\quorvane-conformance",
       ERROR_ALREADY_EXISTS},
      {"a plain name", Session::kThis, "quorvane-conformance", "quorvane-conformance", ERROR_ALREADY_EXISTS},
      {"Local\\ is the session's namespace", Session::kThis, "Local\\quorvane-conformance",
       "quorvane-conformance", ERROR_ALREADY_EXISTS},
      {"a global name is not the session's", Session::kThis, "Global\\quorvane-conformance",
       "quorvane-conformance", ERROR_SUCCESS},
      {"a session's name is not the machine's", Session::kThis, "quorvane-conformance",
       "Global\\quorvane-conformance", ERROR_SUCCESS},
  };
  for (const Case& c : cases) ExpectAnswers(c);
}

// Two starts in two sessions of one PC once took two session-local locks and
// updated the same installation side by side: only a global name is seen
// from another session, and only on the same machine. Windows' default
// security lets another user's process see it exists, refused access.
TEST(Mutex, AGlobalNameIsTheMachinesAndNoOtherName) {
  const Case cases[] = {
      {"another session's global name", Session::kOtherOfThisMachine, "Global\\quorvane-conformance",
       "Global\\quorvane-conformance", ERROR_ALREADY_EXISTS},
      {"another session's plain name", Session::kOtherOfThisMachine, "quorvane-conformance",
       "quorvane-conformance", ERROR_SUCCESS},
      {"another session's Local\\ name", Session::kOtherOfThisMachine, "Local\\quorvane-conformance",
       "Local\\quorvane-conformance", ERROR_SUCCESS},
      {"another user's global name", Session::kOtherUserOfThisMachine, "Global\\quorvane-conformance",
       "Global\\quorvane-conformance", ERROR_ACCESS_DENIED},
      {"another user's plain name", Session::kOtherUserOfThisMachine, "quorvane-conformance",
       "quorvane-conformance", ERROR_SUCCESS},
      {"another machine's global name", Session::kOfAnotherMachine, "Global\\quorvane-conformance",
       "Global\\quorvane-conformance", ERROR_SUCCESS},
  };
  std::string skipped;
  for (const Case& c : cases) {
    std::string why = NoSessionReason(c.where);
    if (why.empty())
      ExpectAnswers(c);
    else
      skipped += std::string("\n  ") + c.what + ": " + why;
  }
  if (!skipped.empty()) GTEST_SKIP() << "cases not run:" << skipped;
}

}  // namespace
