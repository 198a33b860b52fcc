// The twin's free space on a file system of the test's own, where every
// cluster is counted: what the reckoning of an update's room relies on.
// Twin only: a Windows program cannot mount one, and under Wine the tests
// run as an ordinary user; the room scenarios show Wine's answers on such a
// drive, through the whole program.
#include "platform/posix/SmallTwinDrive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

ULONGLONG FreeOf(const char* path) {
  ULARGE_INTEGER free;
  return GetDiskFreeSpaceExA(path, &free, nullptr, nullptr) ? free.QuadPart : ~0ull;
}

// A drive's numbers are those of the file system its folder is on: the
// free bytes an ordinary user may fill, and its fragment as the cluster;
// a file takes whole clusters, and gives them back when deleted.
TEST(FreeSpaceOfTheTwin, CountsTheClustersOfTheDrivesFileSystem) {
  SmallTwinDrive e('e', 1024);
  if (!e.Drive().IsThere()) GTEST_SKIP() << e.Drive().WhyNot();
  ULARGE_INTEGER free, total, totalFree;
  ASSERT_TRUE(GetDiskFreeSpaceExA("E:\\", &free, &total, &totalFree)) << GetLastError();
  EXPECT_EQ(1024u * 1024, total.QuadPart);
  EXPECT_EQ(e.Drive().FreeBytes(), free.QuadPart);
  EXPECT_EQ(free.QuadPart, totalFree.QuadPart) << "a tmpfs keeps no reserve";
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
  ASSERT_TRUE(GetDiskFreeSpaceA("E:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters));
  const ULONGLONG cluster = (ULONGLONG)sectorsPerCluster * bytesPerSector;
  EXPECT_EQ(e.Drive().ClusterBytes(), cluster);
  EXPECT_EQ(256u, clusters);
  EXPECT_EQ(free.QuadPart, (ULONGLONG)freeClusters * cluster);

  const ULONGLONG before = FreeOf("E:\\");
  struct Case {
    size_t bytes;
    ULONGLONG clusters;
  } const cases[] = {{0, 0}, {1, 1}, {(size_t)cluster, 1}, {(size_t)cluster + 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(WriteWholeFile("E:\\A.DAT", std::string(c.bytes, 'a')));
    EXPECT_EQ(before - c.clusters * cluster, FreeOf("E:\\"));
    ASSERT_TRUE(DeleteFileA("E:\\A.DAT"));
    EXPECT_EQ(before, FreeOf("E:\\"));
  }
}

// A folder below a drive's root answers for the file system it lies on: a
// link in the host tree to another one is that one's room, as a folder
// mounted from another volume is under Windows. (The update asks at the
// roots alone, so it reckons such a folder with its drive.)
TEST(FreeSpaceOfTheTwin, AFolderLinkedToAnotherFileSystemAnswersForThatOne) {
  SmallTwinDrive e('e', 1024);
  if (!e.Drive().IsThere()) GTEST_SKIP() << e.Drive().WhyNot();
  std::string other = SandboxHostDir() + "/other";
  ASSERT_EQ(0, mkdir(other.c_str(), 0755));
  qv::SmallDrive small(other, 512);
  ASSERT_TRUE(small.IsThere());
  ASSERT_EQ(0, symlink(other.c_str(), (e.Folder() + "/LINKED").c_str()));
  ASSERT_TRUE(small.LeaveFree(100 * 4096));
  EXPECT_EQ(100u * 4096, FreeOf("E:\\LINKED\\"));
  EXPECT_EQ(e.Drive().FreeBytes(), FreeOf("E:\\"));
}

}  // namespace
