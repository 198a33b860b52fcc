// Share modes: a file opened first with some access and share mode, then a
// second open, a delete, a rename or a copy of it, each refused exactly
// where Windows refuses it, with Windows' error; the first handle in this
// process, and in another one (qvhold).
//
// What the operations that open a file implicitly ask, as Windows' own ask:
// DeleteFileA and MoveFileExA open the file to delete, sharing everything;
// the target of a replacing MoveFileExA must not be open at all
// (ERROR_ACCESS_DENIED, not a sharing violation); CopyFileA reads its source
// sharing reading and deleting, and writes its target sharing nothing;
// SetFileAttributesA asks nothing that a share mode governs.
#include "platform/Holder.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::string Contents(const char* path) {
  std::string bytes;
  return ReadWholeFile(path, &bytes) ? bytes : "<unreadable>";
}

// What comes second, on the file held first ("held.dat", holding "held") and
// another file beside it ("other.dat", holding "other").
struct Second {
  const char* name;
  BOOL (*call)(const CString& held, const CString& other);
};

BOOL OpenAndClose(const CString& path, DWORD access, DWORD share) {
  HANDLE file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  return TRUE;
}

const Second kOpenReadSharingAll = {"an open for reading, sharing everything",
    [](const CString& held, const CString&) { return OpenAndClose(held, GENERIC_READ, kShareAll); }};
const Second kOpenWriteSharingAll = {"an open for writing, sharing everything",
    [](const CString& held, const CString&) { return OpenAndClose(held, GENERIC_WRITE, kShareAll); }};
const Second kOpenReadSharingNothing = {"an open for reading, sharing nothing",
    [](const CString& held, const CString&) { return OpenAndClose(held, GENERIC_READ, 0); }};
const Second kOpenReadWriteSharingRead = {"an open for reading and writing, sharing reading",
    [](const CString& held, const CString&) {
      return OpenAndClose(held, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    }};
const Second kDelete = {"DeleteFileA",
    [](const CString& held, const CString&) { return DeleteFileA(held); }};
const Second kRenameFrom = {"MoveFileExA from it",
    [](const CString& held, const CString& other) {
      return MoveFileExA(held, other + ".new", MOVEFILE_REPLACE_EXISTING);
    }};
const Second kRenameOnto = {"MoveFileExA onto it",
    [](const CString& held, const CString& other) {
      return MoveFileExA(other, held, MOVEFILE_REPLACE_EXISTING);
    }};
const Second kCopyFrom = {"CopyFileA from it",
    [](const CString& held, const CString& other) { return CopyFileA(held, other, FALSE); }};
const Second kCopyOnto = {"CopyFileA onto it",
    [](const CString& held, const CString& other) { return CopyFileA(other, held, FALSE); }};
const Second kSetAttributes = {"SetFileAttributesA",
    [](const CString& held, const CString&) { return SetFileAttributesA(held, FILE_ATTRIBUTE_HIDDEN); }};

// Wine 8's CopyFile opens its source sharing writing, and its target sharing
// reading and writing, so it copies where Windows refuses.
const char kWineCopiesFromAWriter[] = "Wine deviation: CopyFileA reads a source that another handle writes";
const char kWineCopiesOntoAnOpenFile[] = "Wine deviation: CopyFileA writes a target that another handle has open";

struct Case {
  DWORD access;  // of the handle open first
  DWORD share;
  const Second& second;
  DWORD error;                  // Windows' answer; ERROR_SUCCESS when it is done
  const char* wineDeviation;    // when Wine 8 does it where Windows refuses
};

std::string Describe(const Case& c) {
  std::string access = c.access == GENERIC_READ ? "reading" : c.access == GENERIC_WRITE ? "writing" : "reading and writing";
  std::string share = c.share == 0 ? "nothing" : c.share == FILE_SHARE_READ ? "reading"
                      : c.share == kShareRW ? "reading and writing" : "everything";
  return "held for " + access + " sharing " + share + ", then " + c.second.name;
}

// A folder of its own for each case, holding held.dat and other.dat.
CString CaseFolder() {
  static int s_cases = 0;
  CString dir = SandboxDir() + "case" + std::to_string(s_cases++).c_str() + "\\";
  EXPECT_TRUE(CreateDirectoryA(dir, nullptr));
  EXPECT_TRUE(WriteWholeFile(dir + "held.dat", "held"));
  EXPECT_TRUE(WriteWholeFile(dir + "other.dat", "other"));
  return dir;
}

// Makes the second call while the file is held and checks its answer;
// TRUE when the call was done.
BOOL ExpectSecond(const Case& c, const CString& dir) {
  SetLastError(0);
  BOOL done = c.second.call(dir + "held.dat", dir + "other.dat");
  DWORD error = done ? (DWORD)ERROR_SUCCESS : GetLastError();
  if (c.wineDeviation && RunningUnderWine() && done) {
    std::printf("  %s: %s\n", Describe(c).c_str(), c.wineDeviation);
    return done;
  }
  EXPECT_EQ(c.error, error) << Describe(c);
  return done;
}

TEST(Sharing, EachOpenIsCheckedAgainstTheHandleOpenFirst) {
  const Case cases[] = {
      {GENERIC_READ, 0, kOpenReadSharingAll, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_READ, FILE_SHARE_READ, kOpenReadSharingAll, ERROR_SUCCESS, nullptr},
      {GENERIC_READ, FILE_SHARE_READ, kOpenWriteSharingAll, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_READ, kShareRW, kOpenWriteSharingAll, ERROR_SUCCESS, nullptr},
      // The second open must share what the first one does.
      {GENERIC_READ, kShareAll, kOpenReadSharingNothing, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_WRITE, FILE_SHARE_READ, kOpenReadSharingAll, ERROR_SUCCESS, nullptr},
      {GENERIC_WRITE, kShareAll, kOpenReadWriteSharingRead, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_READ | GENERIC_WRITE, kShareAll, kOpenWriteSharingAll, ERROR_SUCCESS, nullptr},

      {GENERIC_READ, kShareRW, kDelete, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_READ, kShareAll, kDelete, ERROR_SUCCESS, nullptr},
      {GENERIC_READ, kShareRW, kRenameFrom, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_WRITE, kShareAll, kRenameFrom, ERROR_SUCCESS, nullptr},
      // An open file cannot be superseded, whatever it shares.
      {GENERIC_READ, kShareAll, kRenameOnto, ERROR_ACCESS_DENIED, nullptr},
      {GENERIC_READ, 0, kRenameOnto, ERROR_ACCESS_DENIED, nullptr},

      {GENERIC_READ, FILE_SHARE_READ, kCopyFrom, ERROR_SUCCESS, nullptr},
      {GENERIC_READ, 0, kCopyFrom, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_WRITE, kShareAll, kCopyFrom, ERROR_SHARING_VIOLATION, kWineCopiesFromAWriter},
      {GENERIC_READ, FILE_SHARE_READ, kCopyOnto, ERROR_SHARING_VIOLATION, nullptr},
      {GENERIC_READ, kShareAll, kCopyOnto, ERROR_SHARING_VIOLATION, kWineCopiesOntoAnOpenFile},
      {GENERIC_WRITE, kShareRW, kCopyOnto, ERROR_SHARING_VIOLATION, kWineCopiesOntoAnOpenFile},

      {GENERIC_READ, 0, kSetAttributes, ERROR_SUCCESS, nullptr},
      {GENERIC_WRITE, 0, kSetAttributes, ERROR_SUCCESS, nullptr},
  };
  for (const Case& c : cases) {
    CString dir = CaseFolder();
    HANDLE first = CreateFileA(dir + "held.dat", c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, first) << Describe(c);
    BOOL done = ExpectSecond(c, dir);
    CloseHandle(first);
    // A refused call changed nothing; a copy refused its target did not
    // empty it first.
    if (!done) {
      EXPECT_EQ("held", Contents(dir + "held.dat")) << Describe(c);
    }
  }
}

// A copy refused its target has not emptied it: Windows asks before it
// writes anything, and so must a copy that writes its target in place.
TEST(Sharing, ACopyRefusedItsTargetLeavesItWhole) {
  CString dir = CaseFolder();
  HANDLE first = CreateFileA(dir + "held.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  EXPECT_FALSE(CopyFileA(dir + "other.dat", dir + "held.dat", FALSE));
  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  CloseHandle(first);
  EXPECT_EQ("held", Contents(dir + "held.dat"));
  // A file copied onto itself is held by the copy's own reading of it.
  EXPECT_FALSE(CopyFileA(dir + "held.dat", dir + "HELD.DAT", FALSE));
  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_EQ("held", Contents(dir + "held.dat"));
}

// The same refusals when the first handle belongs to another process.
TEST(Sharing, AHandleOfAnotherProcessRefusesAsOneOfThisProcess) {
  struct CrossCase {
    const char* share;   // qvhold's words
    const char* access;
    Case expected;       // access and share as qvhold's words say
  } const cases[] = {
      {"none", "read", {GENERIC_READ, 0, kOpenReadSharingAll, ERROR_SHARING_VIOLATION, nullptr}},
      {"none", "read", {GENERIC_READ, 0, kCopyFrom, ERROR_SHARING_VIOLATION, nullptr}},
      {"read", "read", {GENERIC_READ, FILE_SHARE_READ, kCopyFrom, ERROR_SUCCESS, nullptr}},
      {"read", "read", {GENERIC_READ, FILE_SHARE_READ, kDelete, ERROR_SHARING_VIOLATION, nullptr}},
      {"all", "read", {GENERIC_READ, kShareAll, kCopyOnto, ERROR_SHARING_VIOLATION, kWineCopiesOntoAnOpenFile}},
      {"all", "write", {GENERIC_WRITE, kShareAll, kCopyFrom, ERROR_SHARING_VIOLATION, kWineCopiesFromAWriter}},
      {"all", "write", {GENERIC_WRITE, kShareAll, kOpenReadSharingAll, ERROR_SUCCESS, nullptr}},
  };
  for (const CrossCase& c : cases) {
    CString dir = CaseFolder();
    BOOL done = TRUE;
    {
      Holder holder(Session::kThis, {(dir + "held.dat").GetString(), c.share, c.access}, "held.dat");
      if (holder.Holds()) done = ExpectSecond(c.expected, dir);
    }
    if (!done) {
      EXPECT_EQ("held", Contents(dir + "held.dat")) << Describe(c.expected);
    }
  }
}

}  // namespace
