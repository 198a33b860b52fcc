// CopyFileExA: the progress routine hears of the whole copy, can end it, and
// the fail-if-exists flag is CopyFileA's.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs real copies in a sandbox folder and checks what CopyFileExA tells its progress routine,
// what it returns and what it leaves on disk. The first two tests pass a Heard through the
// routine's data pointer; Listen records each call there and returns the answer the test stored
// beforehand. The byte counts start at -1, so a routine that was never called can be told from one
// that heard of zero bytes.
struct Heard {
  int nCalls = 0;
  DWORD firstReason = 99;
  LONGLONG firstTransferred = -1;
  LONGLONG lastTransferred = -1;
  LONGLONG fileSize = -1;
  DWORD answer = PROGRESS_CONTINUE;
};

DWORD CALLBACK Listen(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER,
                      LARGE_INTEGER, DWORD, DWORD reason, HANDLE, HANDLE, LPVOID data) {
  Heard* heard = static_cast<Heard*>(data);
  // True on the first call alone, so the first values stay while the last ones below are
  // overwritten by every call.
  if (heard->nCalls++ == 0) {
    heard->firstReason = reason;
    heard->firstTransferred = totalBytesTransferred.QuadPart;
  }
  heard->lastTransferred = totalBytesTransferred.QuadPart;
  heard->fileSize = totalFileSize.QuadPart;
  return heard->answer;
}

// Wine 8's CopyFileExA copies without ever calling the progress routine.
const char kWineSilent[] = "Wine deviation: CopyFileExA never calls the progress routine";

TEST(CopyProgress, ReportsTheWholeCopyToTheProgressRoutine) {
  CString dir = SandboxDir();
  // 3145733 bytes: the odd five make a total rounded to whole blocks fail the equalities below.
  const std::string bytes(3 * 1024 * 1024 + 5, 'x');
  ASSERT_TRUE(WriteWholeFile(dir + "big.dat", bytes));
  Heard heard;
  ASSERT_TRUE(CopyFileExA(dir + "big.dat", dir + "copy.dat", &Listen, &heard, nullptr, 0));
  std::string copied;
  ASSERT_TRUE(ReadWholeFile(dir + "copy.dat", &copied));
  EXPECT_EQ(bytes, copied);
  // Skipping only here keeps the copied contents tested even where the routine stays silent.
  if (RunningUnderWine() && heard.nCalls == 0) GTEST_SKIP() << kWineSilent;
  EXPECT_EQ((DWORD)CALLBACK_STREAM_SWITCH, heard.firstReason);
  EXPECT_EQ(0, heard.firstTransferred);
  EXPECT_EQ((LONGLONG)bytes.size(), heard.lastTransferred);
  EXPECT_EQ((LONGLONG)bytes.size(), heard.fileSize);
  EXPECT_GE(heard.nCalls, 2);
}

TEST(CopyProgress, ACancelFromTheRoutineFailsTheCopyAndLeavesNoTarget) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "big.dat", std::string(2 * 1024 * 1024, 'y')));
  Heard heard;
  heard.answer = PROGRESS_CANCEL;
  BOOL copied = CopyFileExA(dir + "big.dat", dir + "copy.dat", &Listen, &heard, nullptr, 0);
  // A routine that is never called cannot cancel, so the copy would rightly succeed.
  if (RunningUnderWine() && heard.nCalls == 0) GTEST_SKIP() << kWineSilent;
  EXPECT_FALSE(copied);
  EXPECT_EQ((DWORD)ERROR_REQUEST_ABORTED, GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "copy.dat"));
}

TEST(CopyProgress, FailIfExistsKeepsTheTarget) {
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "a.dat", "new"));
  ASSERT_TRUE(WriteWholeFile(dir + "b.dat", "old"));
  EXPECT_FALSE(CopyFileExA(dir + "a.dat", dir + "b.dat", nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
  EXPECT_EQ((DWORD)ERROR_FILE_EXISTS, GetLastError());
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(dir + "b.dat", &kept));
  EXPECT_EQ("old", kept);
  // The same call without the flag replaces the target, which shows that the flag alone caused the
  // refusal.
  EXPECT_TRUE(CopyFileExA(dir + "a.dat", dir + "b.dat", nullptr, nullptr, nullptr, 0));
  ASSERT_TRUE(ReadWholeFile(dir + "b.dat", &kept));
  EXPECT_EQ("new", kept);
}

}  // namespace
