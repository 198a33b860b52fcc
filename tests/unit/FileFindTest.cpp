// CFileFind: the walk visits every entry once, the last one included, and
// GetFilePath joins the enumerated directory and the name with exactly one
// separator, keeping the directory's letter case.
#include "FileFind.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Entry {
  std::string path;
  bool directory;
  bool dots;
};

// The walk as the file tree utilities do it: make the next entry current,
// keep the answer, handle the current entry, repeat while the answer was yes.
std::map<std::string, std::vector<Entry>> Walk(const CString& pattern) {
  std::map<std::string, std::vector<Entry>> byName;
  CFileFind finder;
  if (!finder.FindFile(pattern)) return byName;
  BOOL more;
  do {
    more = finder.FindNextFile();
    byName[finder.GetFileName().GetString()].push_back(
        {finder.GetFilePath().GetString(), finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != FALSE,
         finder.IsDots() != FALSE});
  } while (more);
  return byName;
}

void MakeTree(const CString& dir) {
  ASSERT_TRUE(WriteWholeFile(dir + "VERSION.INI", "1\r\n"));
  ASSERT_TRUE(WriteWholeFile(dir + "a.dll", ""));
  ASSERT_TRUE(CreateDirectoryA(dir + "translations", nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "translations\\quorva_00.ini", ""));
}

TEST(CFileFind, VisitsEveryEntryOnceWithOneSeparator) {
  CString dir = SandboxDir();  // ends in "\"
  MakeTree(dir);
  CString withoutSeparator = dir.Left(dir.GetLength() - 1);
  // The doubled separator is the form the top level of a tree walk uses.
  for (const CString& pattern : {dir + "\\*.*", dir + "*.*", withoutSeparator + "\\*.*"}) {
    SCOPED_TRACE(pattern.GetString());
    auto byName = Walk(pattern);
    ASSERT_EQ(1u, byName.count("VERSION.INI"));
    for (const char* name : {"VERSION.INI", "a.dll", "translations"}) {
      ASSERT_EQ(1u, byName[name].size()) << name << " seen once";
      EXPECT_EQ(std::string(dir.GetString()) + name, byName[name][0].path);
      EXPECT_FALSE(byName[name][0].dots);
    }
    EXPECT_TRUE(byName["translations"][0].directory);
    EXPECT_FALSE(byName["a.dll"][0].directory);
    EXPECT_FALSE(byName["VERSION.INI"][0].directory);
    EXPECT_EQ(0u, byName.count("quorva_00.ini")) << "one directory, not the tree";
    size_t others = 0;
    for (const auto& named : byName) {
      if (named.first == "." || named.first == "..") {
        EXPECT_TRUE(named.second[0].dots);
        EXPECT_TRUE(named.second[0].directory);
      }
      others += named.second.size();
    }
    EXPECT_LE(others, 5u) << "only the three entries and the dots";
  }
}

TEST(CFileFind, SubdirectoryPatternAndSingleEntry) {
  CString dir = SandboxDir();
  MakeTree(dir);
  auto byName = Walk(dir + "translations\\*.*");
  ASSERT_EQ(1u, byName["quorva_00.ini"].size()) << "the last entry is not lost";
  EXPECT_EQ(std::string(dir.GetString()) + "translations\\quorva_00.ini",
            byName["quorva_00.ini"][0].path);
}

TEST(CFileFind, KeepsTheLetterCaseOfThePassedDirectory) {
  CString dir = SandboxDir();
  ASSERT_TRUE(CreateDirectoryA(dir + "MixedCase", nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "MixedCase\\File.TXT", ""));
  CString passed = dir + "MIXEDCASE\\";
  auto byName = Walk(passed + "\\*.*");
  ASSERT_EQ(1u, byName["File.TXT"].size());
  EXPECT_EQ(std::string(passed.GetString()) + "File.TXT", byName["File.TXT"][0].path);
}

TEST(CFileFind, MissingDirectoryFindsNothing) {
  CFileFind finder;
  EXPECT_FALSE(finder.FindFile(SandboxDir() + "missing\\*.*"));
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_FALSE(finder.IsDots());
  EXPECT_FALSE(finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_STREQ("", finder.GetFilePath());
}

// A directory name ending in a double-byte character whose trail byte is
// 0x5C: that byte is no separator, so the file path still needs one.
TEST(CFileFind, TrailByteIsNoSeparator) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932";
  CString dir = SandboxDir() + "\x95\x5C";  // 表
  ASSERT_TRUE(CreateDirectoryA(dir, nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "\\f.txt", ""));
  auto byName = Walk(dir + "\\*.*");
  ASSERT_EQ(1u, byName["f.txt"].size());
  EXPECT_EQ(std::string(dir.GetString()) + "\\f.txt", byName["f.txt"][0].path);
}

}  // namespace
