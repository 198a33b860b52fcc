// While the update waits for the medium, the copies it made so far go to the
// disk; the twin's seams show which files were flushed before the wait. A
// medium file another program holds is a wait of known length: the reader
// skips it and the update waits for it in its turn, which a slow drive makes
// it do as well, only for less long.
#include "Update.h"
#include "SideEffects.h"
#include "TwinInternal.h"
#include "platform/Sandbox.h"
#include "unit/ExampleContext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Identity = std::pair<dev_t, ino_t>;

std::set<Identity> g_flushed;
std::set<Identity> g_flushedBeforeTheWait;
HANDLE g_holder = INVALID_HANDLE_VALUE;

BOOL RecordFlush(HANDLE file) {
  PosixHandle* record = LookUpHandle(file, PosixHandle::kFile);
  struct stat info;
  if (record != nullptr && fstat(record->fd, &info) == 0) {
    g_flushed.insert({info.st_dev, info.st_ino});
  }
  return kPosixSideEffects.FlushFileBuffers(file);
}

// The first wait for the held file: what was flushed by then, and the
// holder lets go, so that the next try opens it.
void LetGoOnFirstWait(DWORD) {
  if (g_holder == INVALID_HANDLE_VALUE) return;
  g_flushedBeforeTheWait = g_flushed;
  CloseHandle(g_holder);
  g_holder = INVALID_HANDLE_VALUE;
}

Identity IdentityOf(const CString& path) {
  std::string host;
  struct stat info = {};
  EXPECT_TRUE(HostPathOf(path, &host) && stat(host.c_str(), &info) == 0) << (LPCSTR)path;
  return {info.st_dev, info.st_ino};
}

class NullProgress : public CUpdateProgress {
 public:
  void ShowPosition(int) override {}
  void UpdateEnded() override {}
};

TEST(FlushWhileWaiting, TheCopiesBeforeAFileWaitedForAreOnTheDiskBeforeTheWait) {
  CString dir = SandboxDir();
  for (const char* folder : {"CAT", "CAT\\APLI", "CAT\\LOG", "PGM"}) {
    ASSERT_TRUE(CreateDirectoryA(dir + folder, nullptr)) << folder;
  }
  ASSERT_TRUE(WriteWholeFile(dir + "CAT\\APLI\\VERSION.INI", "REL 4.20\r\n"));
  ASSERT_TRUE(WriteWholeFile(dir + "PGM\\VERSION.INI", "REL 4.30\r\n"));
  for (const char* name : {"A1.DAT", "A2.DAT", "A3.DAT", "A4.DAT"}) {
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\" + name, std::string(4096, name[1])));
  }
  // The listing's last data file is held; those before it are copied first.
  CMediumFiles files;
  CString strUnlisted;
  ListMediumFiles(dir + "PGM\\", files, strUnlisted);
  std::vector<CString> before;
  for (const CMediumFile& file : files) {
    if (!IsVersionFile(file.strRelative)) before.push_back(file.strRelative);
  }
  ASSERT_EQ(4u, before.size());
  CString strHeld = before.back();
  before.pop_back();
  g_holder = CreateFileA(dir + "PGM\\" + strHeld, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, g_holder);

  CUpdateContext context = ExampleContext(dir, "CAT\\APLI_BAK\\");
  CString strInstallDir = context.folders.strInstall;

  g_flushed.clear();
  g_flushedBeforeTheWait.clear();
  PosixSideEffects saved = g_sideEffects;
  g_sideEffects.FlushFileBuffers = RecordFlush;
  g_sideEffects.Sleep = LetGoOnFirstWait;
  NullProgress progress;
  BOOL bSucceeded;
  {
    CUpdate update(context, progress);
    update.Start();
    bSucceeded = update.WaitForEnd();
  }
  g_sideEffects = saved;
  if (g_holder != INVALID_HANDLE_VALUE) CloseHandle(g_holder);

  EXPECT_TRUE(bSucceeded);
  ASSERT_FALSE(g_flushedBeforeTheWait.empty()) << "the update never waited for the held file";
  for (const CString& name : before) {
    for (CString folder : {strInstallDir, MirrorDirectoryOf(strInstallDir)}) {
      EXPECT_EQ(1u, g_flushedBeforeTheWait.count(IdentityOf(folder + name)))
          << (LPCSTR)(folder + name) << " was not flushed while the update waited";
    }
  }
  EXPECT_EQ(1u, g_flushed.count(IdentityOf(strInstallDir + strHeld))) << "the last copy was never flushed";
}

}  // namespace
