// Conformance of what the update reckons its room with: a drive's free
// bytes and cluster, and a file's size without opening it.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The root of the drive the sandbox lies on, as the update names roots:
// "T:\".
CString SandboxRoot() { return SandboxDir().Left(3); }

// A drive letter that names no drive here.
CString UnmappedRoot() {
  for (char letter = 'Y'; letter > 'D'; --letter) {
    CString root = CString(std::string(1, letter).c_str()) + ":\\";
    if (GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) return root;
  }
  return CString();
}

bool IsPowerOfTwo(ULONGLONG n) { return n != 0 && (n & (n - 1)) == 0; }

// The update asks for the bytes free to it alone, and for the cluster a
// file takes its room in; both at a drive's root.
TEST(FreeSpace, ADrivesRootGivesItsFreeBytesAndItsCluster) {
  CString root = SandboxRoot();
  ULARGE_INTEGER freeToCaller, total, totalFree;
  ASSERT_TRUE(GetDiskFreeSpaceExA(root, &freeToCaller, &total, &totalFree)) << GetLastError();
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(freeToCaller.QuadPart, totalFree.QuadPart);
  EXPECT_LE(totalFree.QuadPart, total.QuadPart);
  ULARGE_INTEGER alone;
  ASSERT_TRUE(GetDiskFreeSpaceExA(root, &alone, nullptr, nullptr)) << "the other outputs may be null";
  EXPECT_GT(alone.QuadPart, 0u);

  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
      << GetLastError();
  ULONGLONG cluster = (ULONGLONG)sectorsPerCluster * bytesPerSector;
  EXPECT_TRUE(IsPowerOfTwo(cluster)) << cluster;
  EXPECT_GE(cluster, 512u);
  EXPECT_LE(cluster, 2u * 1024 * 1024);
  EXPECT_LE(freeClusters, clusters);
}

// A folder on the drive answers for the drive's file system; a file, a
// missing folder and a drive that is not there answer nothing, as Wine
// answers.
TEST(FreeSpace, WhatIsNoFolderOfADriveGivesNoRoom) {
  CString dir = SandboxDir();
  DWORD rootSectors = 0, rootBytes = 0, sectors = 0, bytes = 0, freeClusters, clusters;
  ASSERT_TRUE(GetDiskFreeSpaceA(SandboxRoot(), &rootSectors, &rootBytes, &freeClusters, &clusters));
  ASSERT_TRUE(GetDiskFreeSpaceA(dir, &sectors, &bytes, &freeClusters, &clusters));
  EXPECT_EQ((ULONGLONG)rootSectors * rootBytes, (ULONGLONG)sectors * bytes);

  ASSERT_TRUE(WriteWholeFile(dir + "a.txt", "a"));
  struct Case {
    CString path;
    DWORD error;
  } const cases[] = {
      {dir + "a.txt", ERROR_DIRECTORY},
      {dir + "missing\\", ERROR_FILE_NOT_FOUND},
      {UnmappedRoot(), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.GetString());
    ASSERT_FALSE(c.path.IsEmpty()) << "every drive letter is mapped here";
    ULARGE_INTEGER freeToCaller;
    SetLastError(0);
    EXPECT_FALSE(GetDiskFreeSpaceExA(c.path, &freeToCaller, nullptr, nullptr));
    EXPECT_EQ(c.error, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(GetDiskFreeSpaceA(c.path, &sectors, &bytes, &freeClusters, &clusters));
    EXPECT_EQ(c.error, GetLastError());
  }
}

// The update looks at the size of every file it replaces and mirrors, once
// each: a file's size and attributes, a folder's attribute, and nothing
// for a name that is not there.
TEST(FileAttributesEx, GiveTheSizeAndAttributesOfWhatIsThere) {
  CString dir = SandboxDir();
  CString file = dir + "a.txt";
  ASSERT_TRUE(WriteWholeFile(file, std::string(5000, 'a')));
  ASSERT_TRUE(SetReadOnly(file, TRUE));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data)) << GetLastError();
  EXPECT_EQ(GetFileAttributesA(file), data.dwFileAttributes);
  EXPECT_EQ(0u, data.nFileSizeHigh);
  EXPECT_EQ(5000u, data.nFileSizeLow);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(file, &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  FindClose(find);
  EXPECT_EQ(found.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(found.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
  SetReadOnly(file, FALSE);

  ASSERT_TRUE(GetFileAttributesExA(dir, GetFileExInfoStandard, &data));
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

  SetLastError(0);
  EXPECT_FALSE(GetFileAttributesExA(dir + "missing.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
  SetLastError(0);
  EXPECT_FALSE(GetFileAttributesExA(dir + "missing\\a.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
}

// Files past 4 GiB carry the high part of their size; a file whose length
// was set without writing (a sparse file here) costs the test nothing.
TEST(FileAttributesEx, GiveTheHighPartOfALargeFilesSize) {
  CString file = SandboxDir() + "large.dat";
  HANDLE handle = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  LONG high = 1;
  BOOL extended = SetFilePointer(handle, 7, &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(handle);
  CloseHandle(handle);
  ASSERT_TRUE(extended) << GetLastError();
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data));
  EXPECT_EQ(1u, data.nFileSizeHigh);
  EXPECT_EQ(7u, data.nFileSizeLow);
}

}  // namespace
