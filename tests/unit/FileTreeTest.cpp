// Listing and emptying directory trees, and clearing the read-only bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "FileTree.h"
#include "UpdaterDlg.h"
#include "platform/Sandbox.h"

namespace {

// Makes every directory up to the file's, then the file itself.
void MakeFile(const CString& path, const std::string& bytes = "x") {
  CString dir = path.Left(path.ReverseFind('\\') + 1);
  ASSERT_TRUE(MakeSureDirectoryPathExists(dir)) << (const char*)dir;
  ASSERT_TRUE(WriteWholeFile(path, bytes)) << (const char*)path;
}

std::vector<std::string> Items(const CStringArray& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.GetSize(); i++) items.push_back(list[i].GetString());
  return items;
}

std::set<std::string> Sorted(const CStringArray& list) {
  std::vector<std::string> items = Items(list);
  return std::set<std::string>(items.begin(), items.end());
}

BOOL Exists(const CString& path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// The callers pass directories ending in "\", so the walk's top pattern holds
// a doubled separator; a listed path must still be the directory followed by
// the relative path, or removing the directory would leave a leading "\".
TEST(ListFilesRecursive, ListsPathsWithSingleSeparatorsWithOrWithoutTrailingOne) {
  CString src = SandboxDir() + "PGM\\";
  MakeFile(src + "VERSION.INI");
  MakeFile(src + "translations\\a.ini");
  MakeFile(src + "SUB\\DEEP\\b.dat");
  const std::set<std::string> expected = {
      (const char*)(src + "VERSION.INI"),
      (const char*)(src + "translations\\a.ini"),
      (const char*)(src + "SUB\\DEEP\\b.dat"),
  };

  CStringArray withSeparator;
  CString unlisted;
  EXPECT_TRUE(ListFilesRecursive(src, withSeparator, unlisted));
  EXPECT_EQ(expected, Sorted(withSeparator));

  CStringArray withoutSeparator;
  EXPECT_TRUE(ListFilesRecursive(src.Left(src.GetLength() - 1), withoutSeparator, unlisted));
  EXPECT_EQ(expected, Sorted(withoutSeparator));
  EXPECT_TRUE(unlisted.IsEmpty()) << (const char*)unlisted;
}

// Depth first, pre-order: a subdirectory's files come at its place among its
// siblings, together; nothing is sorted; earlier entries of the list stay.
TEST(ListFilesRecursive, AppendsSubdirectoryFilesTogetherAfterEarlierEntries) {
  CString src = SandboxDir() + "PGM\\";
  MakeFile(src + "a.dll");
  MakeFile(src + "sub\\x.ini");
  MakeFile(src + "sub\\y.ini");
  MakeFile(src + "sub\\inner\\z.ini");
  MakeFile(src + "z.exe");

  CStringArray list;
  list.Add("earlier");
  CString unlisted;
  EXPECT_TRUE(ListFilesRecursive(src, list, unlisted));
  std::vector<std::string> items = Items(list);
  ASSERT_EQ(6u, items.size());
  EXPECT_EQ("earlier", items[0]);

  std::vector<size_t> inSub;
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].find("\\sub\\") != std::string::npos) inSub.push_back(i);
  ASSERT_EQ(3u, inSub.size());
  EXPECT_EQ(inSub.front() + 2, inSub.back()) << "the subdirectory's files were split up";
}

TEST(ListFilesRecursive, LeavesOutTheUpdaterInAnyLetterCaseAndBelowItsName) {
  CString src = SandboxDir() + "PGM\\";
  struct Case {
    const char* relative;
    bool listed;
  } const cases[] = {
      {"quorvane.exe", false},
      {"QUORVANE.EXE", false},
      {"old_quorvane.exe.bak", false},
      {"x.quorvane.exe\\y.dll", false},
      {"quorvane.ex", true},
      {"quorvane_exe.txt", true},
  };
  // Each case in a directory of its own: a case-insensitive file system could
  // not hold quorvane.exe and QUORVANE.EXE side by side.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    CString dir;
    dir.Format("%s%u\\", (const char*)src, (unsigned)i);
    MakeFile(dir + cases[i].relative);
    CStringArray list;
    CString unlisted;
    ListFilesRecursive(dir, list, unlisted);
    std::set<std::string> expected;
    if (cases[i].listed) expected.insert((const char*)(dir + cases[i].relative));
    EXPECT_EQ(expected, Sorted(list)) << cases[i].relative;
  }
}

TEST(ListFilesRecursive, MissingDirectoryGivesFalseNamesItAndLeavesTheListAlone) {
  CStringArray list;
  list.Add("kept");
  CString unlisted;
  EXPECT_FALSE(ListFilesRecursive(SandboxDir() + "NOWHERE\\", list, unlisted));
  EXPECT_EQ(std::vector<std::string>{"kept"}, Items(list));
  EXPECT_EQ(SandboxDir() + "NOWHERE\\", unlisted);

  // An existing tree of empty directories lists nothing, and that is TRUE.
  CString empty = SandboxDir() + "EMPTY\\";
  ASSERT_TRUE(MakeSureDirectoryPathExists(empty + "a\\b\\"));
  CString none;
  EXPECT_TRUE(ListFilesRecursive(empty, list, none));
  EXPECT_EQ(std::vector<std::string>{"kept"}, Items(list));
  EXPECT_TRUE(none.IsEmpty());
}

TEST(DeleteTreeContents, EmptiesNestedTreeButKeepsTheDirectoryItself) {
  CString bak = SandboxDir() + "APLI_BAK\\";
  MakeFile(bak + "a.dll");
  MakeFile(bak + "quorvane.exe");  // not exempt here
  MakeFile(bak + "d1\\b.ini");
  MakeFile(bak + "d1\\d2\\c.ini");
  ASSERT_TRUE(MakeSureDirectoryPathExists(bak + "empty\\"));

  DeleteTreeContents(bak);

  EXPECT_TRUE(Exists(bak));
  CStringArray left;
  CString unlisted;
  ListFilesRecursive(bak, left, unlisted);
  EXPECT_EQ(0, left.GetSize());
  for (const char* gone : {"a.dll", "quorvane.exe", "d1", "empty"})
    EXPECT_FALSE(Exists(bak + gone)) << gone;
}

// A read-only leftover used to resist DeleteFileA and fail every later
// backup at its path: its bit is cleared, and it goes. A file held open
// without sharing still resists, and so does every directory above it.
TEST(DeleteTreeContents, ReadOnlyFileGoesHeldFileStaysWithItsParents) {
  CString bak = SandboxDir() + "APLI_BAK\\";
  MakeFile(bak + "keep\\deep\\held.txt", "old");
  MakeFile(bak + "keep\\deep\\rw.txt");
  MakeFile(bak + "keep\\other.txt");
  MakeFile(bak + "gone\\ro.txt");
  ASSERT_TRUE(SetReadOnly(bak + "gone\\ro.txt", TRUE));
  HANDLE held = CreateFileA(bak + "keep\\deep\\held.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);

  DeleteTreeContents(bak);
  CloseHandle(held);

  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(bak + "keep\\deep\\held.txt", &bytes));
  EXPECT_EQ("old", bytes);
  for (const char* gone : {"keep\\deep\\rw.txt", "keep\\other.txt", "gone"})
    EXPECT_FALSE(Exists(bak + gone)) << gone;

  DeleteTreeContents(SandboxDir() + "NOWHERE\\");  // nothing to do, no harm
  EXPECT_FALSE(Exists(SandboxDir() + "NOWHERE"));
}

TEST(ClearReadOnly, ClearsEveryBitOfAReadOnlyFileAndTouchesNothingElse) {
  CUpdateContext context;
  CUpdaterDlg dlg(context);
  CString dir = SandboxDir();

  CString roHidden = dir + "ro_hidden.dll";
  MakeFile(roHidden);
  ASSERT_TRUE(SetFileAttributesA(roHidden, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  CString hidden = dir + "hidden.dll";
  MakeFile(hidden);
  ASSERT_TRUE(SetFileAttributesA(hidden, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  CString plain = dir + "plain.dll";
  MakeFile(plain);
  DWORD plainBefore = GetFileAttributesA(plain);

  dlg.ClearReadOnly(roHidden);
  dlg.ClearReadOnly(plain);
  dlg.ClearReadOnly(dir + "missing.dll");

  // Only the read-only bit decides: the hidden bit is cleared along with it.
  EXPECT_EQ((DWORD)FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(roHidden));
  EXPECT_EQ(plainBefore, GetFileAttributesA(plain));
  EXPECT_FALSE(Exists(dir + "missing.dll"));

  DWORD hiddenBefore = GetFileAttributesA(hidden);
  if (!(hiddenBefore & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no hidden bit";
  dlg.ClearReadOnly(hidden);
  EXPECT_EQ(hiddenBefore, GetFileAttributesA(hidden));
}
