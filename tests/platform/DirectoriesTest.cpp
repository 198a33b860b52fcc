// Conformance of directory creation, removal and enumeration.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Makes, removes and lists real folders in a sandbox and checks the outcome and the error code of
// refusals. The tests build a small tree, make the call, then look at the result through
// IsDirectory or through Enumerate, which sorts the names so that the file system's order does not
// matter. IsDirectory rules out INVALID_FILE_ATTRIBUTES first, because that value has every bit
// set and would pass for a folder.
bool IsDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(MakingDirectories, CreatesEveryFolderUpToTheLastSeparator) {
  CString dir = SandboxDir();
  EXPECT_TRUE(MakeSureDirectoryPathExists(dir + "a\\b\\\\c\\"));
  EXPECT_TRUE(IsDirectory(dir + "a\\b\\c"));
  // With no separator at the end, the last part counts as a file name: a\x is made, file.txt is
  // not.
  EXPECT_TRUE(MakeSureDirectoryPathExists(dir + "a\\x\\file.txt"));
  EXPECT_TRUE(IsDirectory(dir + "a\\x"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "a\\x\\file.txt"));
  EXPECT_TRUE(MakeSureDirectoryPathExists(dir + "a\\b\\c\\"));  // all there already
}

TEST(RemovingDirectories, RemovesOnlyAnEmptyFolder) {
  CString dir = SandboxDir();
  ASSERT_TRUE(CreateDirectoryA(dir + "full", nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "full\\f.txt", "f"));
  EXPECT_FALSE(RemoveDirectoryA(dir + "full"));
  EXPECT_EQ((DWORD)ERROR_DIR_NOT_EMPTY, GetLastError());
  EXPECT_TRUE(IsDirectory(dir + "full"));

  // Naming a file gives its own error, distinct from that of a folder with something in it.
  EXPECT_FALSE(RemoveDirectoryA(dir + "full\\f.txt"));
  EXPECT_EQ((DWORD)ERROR_DIRECTORY, GetLastError());

  ASSERT_TRUE(CreateDirectoryA(dir + "empty", nullptr));
  EXPECT_FALSE(CreateDirectoryA(dir + "empty", nullptr));
  EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_TRUE(RemoveDirectoryA(dir + "empty"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir + "empty"));
}

std::vector<std::string> Enumerate(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled in the first entry, so it is stored before the next one is
  // asked for.
  do names.push_back(data.cFileName);
  while (FindNextFileA(find, &data));
  // The loop stops on any failure; this error tells a finished listing from a broken one. It is
  // read before FindClose, which may change it.
  EXPECT_EQ((DWORD)ERROR_NO_MORE_FILES, GetLastError());
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// In code page 932 the second byte of 表 (95 5C) is the byte of "\": the
// twin once took it for a separator and never made a folder so named.
TEST(MakingDirectories, FolderNameEndingInTheByteOfASeparatorIsMade) {
  if (GetACP() != 932) GTEST_SKIP() << "95 5C is one character only in code page 932";
  CString dir = SandboxDir();
  const CString hyo = "\x95\x5C";
  // The bytes are 95 5C 5C: the first 5C belongs to the character, the second is the separator.
  EXPECT_TRUE(MakeSureDirectoryPathExists(dir + hyo + "\\NEW.DAT"));
  EXPECT_TRUE(IsDirectory(dir + hyo));
  ASSERT_TRUE(WriteWholeFile(dir + hyo + "\\NEW.DAT", "new"));
  EXPECT_TRUE(MakeSureDirectoryPathExists(dir + hyo + "\\SUB\\"));
  EXPECT_TRUE(IsDirectory(dir + hyo + "\\SUB"));
  EXPECT_EQ((std::vector<std::string>{".", "..", "NEW.DAT", "SUB"}), Enumerate(dir + hyo + "\\*.*"));

  char full[MAX_PATH];
  LPSTR filePart = nullptr;
  // filePart points into full, behind the last true separator; a bytewise search would stop at the
  // 5C inside the name.
  ASSERT_NE(0u, GetFullPathNameA(dir + hyo, MAX_PATH, full, &filePart));
  ASSERT_NE(nullptr, filePart);
  EXPECT_STREQ(hyo, filePart);
}

TEST(FindFile, GivesEveryEntryOnceWithTheDots) {
  CString dir = SandboxDir();
  ASSERT_TRUE(CreateDirectoryA(dir + "sub", nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "a.txt", "a"));
  ASSERT_TRUE(WriteWholeFile(dir + "noext", "b"));
  ASSERT_TRUE(WriteWholeFile(dir + "sub\\inner.txt", "c"));
  const std::vector<std::string> expected = {".", "..", "a.txt", "noext", "sub"};
  // "*.*" must match "noext" too, although it has no dot.
  for (const char* mask : {"*.*", "*", "\\*.*"})
    EXPECT_EQ(expected, Enumerate(dir + mask)) << mask;

  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(dir + "sub\\*.*", &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  bool sawFile = false;
  do {
    if (std::string(data.cFileName) == "inner.txt") {
      sawFile = true;
      EXPECT_EQ(1u, data.nFileSizeLow);
      EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    } else {
      // Besides inner.txt only the two dot entries are expected, and both are folders.
      EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) << data.cFileName;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_TRUE(sawFile);
}

TEST(FindFile, NamesWhyNothingWasFound) {
  CString dir = SandboxDir();
  WIN32_FIND_DATAA data;
  // A missing folder and a folder without a match give different errors.
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(dir + "none\\*.*", &data));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(dir + "*.zzz", &data));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
}

}  // namespace
