// The policy for a file another program holds: which refusals pass once the
// holder lets go, and are waited for, and which will not pass and fail the
// operation at once, the last error kept for the caller.
#include "HeldFiles.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

namespace {

struct RefusalCase {
  const char* name;
  DWORD error;
  const char* path;  // below the sandbox: "file", "read-only", "folder", or "missing"
  bool waited;
};

const RefusalCase kRefusals[] = {
    {"a sharing violation", ERROR_SHARING_VIOLATION, "file", true},
    {"a lock violation", ERROR_LOCK_VIOLATION, "file", true},
    {"access denied on a plain file another program holds", ERROR_ACCESS_DENIED, "file", true},
    {"access denied on a read-only file", ERROR_ACCESS_DENIED, "read-only", false},
    {"access denied on a folder", ERROR_ACCESS_DENIED, "folder", false},
    {"access denied for a file not there (a read-only folder)", ERROR_ACCESS_DENIED, "missing", false},
    {"no such file", ERROR_FILE_NOT_FOUND, "missing", false},
    {"no such path", ERROR_PATH_NOT_FOUND, "missing", false},
    {"a full disk", ERROR_DISK_FULL, "file", false},
    {"a drive not ready", ERROR_NOT_READY, "file", false},
};

class HeldFileWaitRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HeldFileWaitRefusal, IsWaitedForOnlyWhenAHolderGivesIt) {
  const RefusalCase& c = GetParam();
  CString dir = SandboxDir();
  ASSERT_TRUE(WriteWholeFile(dir + "file", "held"));
  ASSERT_TRUE(WriteWholeFile(dir + "read-only", "kept"));
  ASSERT_TRUE(SetReadOnly(dir + "read-only", TRUE));
  ASSERT_TRUE(CreateDirectoryA(dir + "folder", nullptr));

  CHeldFileWait wait;
  SetLastError(c.error);
  BOOL bAgain = wait.Again(dir + c.path);

  EXPECT_EQ(c.waited ? TRUE : FALSE, bAgain);
  if (!c.waited) {
    EXPECT_EQ(c.error, GetLastError()) << "the operation's error is lost to its caller";
  }
  SetReadOnly(dir + "read-only", FALSE);
}

INSTANTIATE_TEST_SUITE_P(Refusals, HeldFileWaitRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

}  // namespace
