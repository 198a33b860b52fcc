// The reckoning of an update's room to the cluster, on drives of the test's
// own whose room is counted exactly. Twin only: a drive of a fixed size
// needs a file system mounted for the test, which a Windows program cannot
// do and an ordinary user (who runs Wine) may not; the room scenarios run
// the same reckoning through the whole program under Wine.
#include "DriveRoom.h"
#include "platform/posix/SmallTwinDrive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ULONGLONG kCluster = 4096;

CString Reckon(const std::vector<const char*>& newFiles, const CUpdateFolders& folders) {
  CMediumFiles files;
  for (const char* relative : newFiles) {
    files.push_back(CMediumFile{relative, 1, {0, 0}, 0});
  }
  return FindFirstWithoutRoom(files, folders, CUpdateRecord());
}

// Three new files of 1 byte, each a cluster in the installation and one in
// the mirror, beside a cluster for the record of the update (its head and
// three short notes) and one for the log's outcome line: 8 clusters. With
// one fewer the last file does not fit, with three fewer the second.
TEST(DriveRoomOnSmallDrives, EveryFileTakesWholeClusters) {
  SmallTwinDrive e('e', 1024);
  if (!e.Drive().IsThere()) GTEST_SKIP() << e.Drive().WhyNot();
  ASSERT_EQ(kCluster, e.Drive().ClusterBytes());
  CUpdateFolders folders = {"Q:\\APLI\\PGM\\", "E:\\CAT\\APLI\\", "E:\\CAT\\APLI_BAK\\", "E:\\CAT\\QRBDATA\\APLI\\"};
  struct Case {
    ULONGLONG freeClusters;
    const char* named;
  } const cases[] = {{9, ""}, {8, ""}, {7, "C.DAT"}, {6, "C.DAT"}, {5, "B.DAT"}, {2, "A.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeClusters);
    ASSERT_TRUE(e.Drive().LeaveFree(c.freeClusters * kCluster));
    EXPECT_EQ(CString(c.named), Reckon({"A.DAT", "B.DAT", "C.DAT"}, folders));
  }
}

// The mirror on a drive of its own, short of room for its copies while the
// installation's has plenty, and the other way round: each drive is
// reckoned against its own room. (The mirror's folder comes from the
// installation's, so it is on the same drive letter; a drive of its own is
// a case of the reckoning, not of an installation.)
TEST(DriveRoomOnSmallDrives, EachDriveIsReckonedAgainstItsOwnRoom) {
  SmallTwinDrive e('e', 1024);
  SmallTwinDrive f('f', 1024);
  if (!e.Drive().IsThere()) GTEST_SKIP() << e.Drive().WhyNot();
  ASSERT_TRUE(f.Drive().IsThere());
  CUpdateFolders folders = {"Q:\\APLI\\PGM\\", "E:\\CAT\\APLI\\", "E:\\CAT\\APLI_BAK\\", "F:\\QRBDATA\\APLI\\"};
  struct Case {
    ULONGLONG installationClusters, mirrorClusters;
    const char* named;
  } const cases[] = {
      // E: the copies, the record, the log's line; F: the mirror copies.
      {5, 3, ""},
      {100, 2, "C.DAT"},
      {100, 1, "B.DAT"},
      {4, 100, "C.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.installationClusters) + " and " + std::to_string(c.mirrorClusters));
    ASSERT_TRUE(e.Drive().LeaveFree(c.installationClusters * kCluster));
    ASSERT_TRUE(f.Drive().LeaveFree(c.mirrorClusters * kCluster));
    EXPECT_EQ(CString(c.named), Reckon({"A.DAT", "B.DAT", "C.DAT"}, folders));
  }
}

}  // namespace
