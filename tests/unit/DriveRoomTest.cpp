// The reckoning of the room an update needs, against the drives of this
// machine, on both platforms. Their room is the machine's, shared with
// whatever else runs, so each case asks for far more than a drive has or
// far less: files whose length was set without writing them (sparse, they
// cost nothing) stand for files larger than the drive, and sizes of the
// medium are only numbers. The twin's tests on drives of a test's own count
// the clusters one by one (tests/unit/posix/DriveRoomSmallDrivesTest.cpp).
#include "DriveRoom.h"
#include "UpdateNames.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MediumFile {
  const char* relative;
  ULONGLONG size;
};

CString Reckon(const std::vector<MediumFile>& medium, const CUpdateFolders& folders,
               const CUpdateRecord& record = CUpdateRecord()) {
  CMediumFiles files;
  for (const MediumFile& file : medium) {
    files.push_back(CMediumFile{file.relative, file.size, {0, 0}, 0});
  }
  return FindFirstWithoutRoom(files, folders, record);
}

ULONGLONG FreeOf(const CString& root) {
  ULARGE_INTEGER free;
  return GetDiskFreeSpaceExA(root, &free, nullptr, nullptr) ? free.QuadPart : 0;
}

// A file of `size` bytes, none of them written.
BOOL PutSparse(const CString& path, ULONGLONG size) {
  MakeSureDirectoryPathExists(path);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  LONG high = (LONG)(size >> 32);
  BOOL set = SetFilePointer(file, (LONG)(size & 0xFFFFFFFF), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
             SetEndOfFile(file);
  return CloseHandle(file) && set;
}

class DriveRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    CString dir = SandboxDir();
    m_folders = CUpdateFolders{"Q:\\APLI\\PGM\\", dir + "CAT\\APLI\\", dir + "CAT\\APLI_BAK\\",
                               dir + "CAT\\QRBDATA\\APLI\\"};
    m_root = dir.Left(3);
    ULARGE_INTEGER free, total;
    ASSERT_TRUE(GetDiskFreeSpaceExA(m_root, &free, &total, nullptr));
    if (free.QuadPart < 64 * 1024 * 1024) GTEST_SKIP() << "the sandbox's drive has less than 64 MiB free";
    // Twice the drive: no drive has room for it.
    m_huge = 2 * total.QuadPart;
  }

  CUpdateFolders m_folders;
  CString m_root;
  ULONGLONG m_huge = 0;
};

// What an update saves and copies, and what an open update already did,
// with files larger than the drive where one is looked at.
TEST_F(DriveRoom, EachOriginalAndEachCopyNeedsRoomUnlessItIsThereAlready) {
  struct Case {
    const char* name;
    bool installedHuge;      // BIG.DAT installed, larger than the drive
    bool mirroredHuge;       // and so in the mirror
    bool oldBackupHuge;      // the last update's original of it in the backup folder
    bool savedByOpenUpdate;  // the record of an open update names it saved
    ULONGLONG mediumSize;    // 0: the drive's size twice
    const char* named;
  } const cases[] = {
      {"a replaced file's original is saved before it is overwritten", true, false, false, false, 1, "BIG.DAT"},
      {"an original the open update saved is not saved again", true, false, false, true, 1, ""},
      {"the originals the last update saved give their room up to this one's", true, false, true, false, 1, ""},
      {"over the installed and the mirrored copy, a file needs what it grows by", true, true, false, true, 0, ""},
      {"without a mirrored copy, the mirror copy needs the whole file", true, false, false, true, 0, "BIG.DAT"},
      {"a new file needs its installed copy", false, false, false, false, 0, "BIG.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CString dir = SandboxDir() + CString(std::to_string(&c - cases).c_str()) + "\\";
    CUpdateFolders folders = {"Q:\\APLI\\PGM\\", dir + "APLI\\", dir + "APLI_BAK\\", dir + "QRBDATA\\APLI\\"};
    ASSERT_TRUE(!c.installedHuge || PutSparse(folders.strInstall + "BIG.DAT", m_huge));
    ASSERT_TRUE(!c.mirroredHuge || PutSparse(folders.strMirror + "BIG.DAT", m_huge));
    ASSERT_TRUE(!c.oldBackupHuge || PutSparse(folders.strBackup + "OLD.DAT", m_huge));
    CUpdateRecord record;
    if (c.savedByOpenUpdate) {
      MakeSureDirectoryPathExists(folders.strBackup);
      ASSERT_TRUE(PutSparse(folders.strBackup + "BIG.DAT", m_huge));
      ASSERT_TRUE(WriteWholeFile(folders.strBackup + kRecordName,
                                 "quorvane update record\r\nfrom 1.0\r\nto 2.0\r\nsaved 00000020 BIG.DAT\r\n"));
      ASSERT_TRUE(record.Read(folders.strBackup));
    }
    ULONGLONG size = c.mediumSize ? c.mediumSize : m_huge;
    EXPECT_EQ(CString(c.named), Reckon({{"A.DAT", 1}, {"BIG.DAT", size}, {"VERSION.INI", 20}}, folders, record));
  }
}

// The file named is the first at which the drive falls short, as the
// copies would: not a later one, nor one before that fitted.
TEST_F(DriveRoom, TheFirstFileThatDoesNotFitIsNamed) {
  CUpdateFolders together = m_folders;
  together.strMirror = together.strInstall;
  ULONGLONG part = FreeOf(m_root) / 10 * 6;
  EXPECT_EQ(CString(), Reckon({{"A.DAT", 1}, {"B.DAT", part}}, together));
  EXPECT_EQ(CString("C.DAT"), Reckon({{"A.DAT", 1}, {"B.DAT", part}, {"C.DAT", part}, {"D.DAT", part}}, together));
  EXPECT_EQ(CString("B.DAT"), Reckon({{"A.DAT", 1}, {"B.DAT", part}}, m_folders))
      << "its mirror copy goes to the same drive";
}

// Each drive letter is a volume of its own under Windows: what goes to one
// is reckoned against its room alone. Z: and the sandbox's drive, each
// asked for three fifths of the smaller room, have room for their part;
// one drive would not have had room for both.
TEST_F(DriveRoom, EachDriveIsReckonedOnItsOwn) {
  const CString other = "Z:\\";
  if (FreeOf(other) == 0) GTEST_SKIP() << "no drive Z: here";
  if (m_root == other) GTEST_SKIP() << "the sandbox is on Z:";
  ULONGLONG smaller = FreeOf(m_root) < FreeOf(other) ? FreeOf(m_root) : FreeOf(other);
  ULONGLONG part = smaller / 10 * 6;
  CUpdateFolders apart = m_folders;
  apart.strMirror = "Z:\\nowhere-of-quorvane\\QRBDATA\\APLI\\";
  EXPECT_EQ(CString(), Reckon({{"NEW.DAT", part}}, apart));
  EXPECT_EQ(CString("NEW2.DAT"), Reckon({{"NEW.DAT", part}, {"NEW2.DAT", part}}, apart));
}

}  // namespace
