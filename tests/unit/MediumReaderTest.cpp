// The medium read ahead of the copies, on both platforms: every file as one
// read of it found it, whatever the window, and what a file that changed or
// went since the listing gives.
#include "MediumReader.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MediumReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = SandboxDir();
    ASSERT_TRUE(CreateDirectoryA(dir + "SUB", nullptr));
    // More files than any window here holds, and one larger than the
    // smaller windows.
    for (int i = 0; i < 40; i++) {
      Put("F" + std::to_string(i) + ".DAT", std::string(1000 + 97 * i, (char)('a' + i % 26)));
    }
    Put("SUB\\LARGE.DAT", std::string(300 * 1024, 'L'));
    Put("EMPTY.DAT", "");
    Put("VERSION.INI", "REL 4.30\r\n");
    // A copy takes a read-only bit over from the listing, as a copy does.
    ASSERT_TRUE(SetFileAttributesA(dir + "F5.DAT", FILE_ATTRIBUTE_READONLY));
    CString strUnlisted;
    ListMediumFiles(dir, files, strUnlisted);
    ASSERT_TRUE(strUnlisted.IsEmpty());
  }

  void Put(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(dir + relative.c_str(), bytes)) << relative;
  }

  std::string Bytes(const CMediumContent& content) const {
    return std::string(content.bytes.begin(), content.bytes.end());
  }

  // What a plain read of the file gives, with its last write and the bits a
  // copy takes over.
  void ExpectAsOnTheMedium(const CMediumFile& file, const CMediumContent& content) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(dir + file.strRelative, &bytes));
    EXPECT_EQ(bytes, Bytes(content)) << file.strRelative.GetString();
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(dir + file.strRelative, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, content.ftLastWrite.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, content.ftLastWrite.dwHighDateTime);
    const DWORD dwCopied = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(data.dwFileAttributes & dwCopied, content.dwAttributes) << file.strRelative.GetString();
  }

  CString dir;
  CMediumFiles files;
};

// None ahead, less than one file ahead, a few files ahead, the whole medium.
TEST_F(MediumReader, GivesEveryFileAsOneReadOfItFoundItWhateverTheWindow) {
  for (size_t window : {(size_t)0, (size_t)1, (size_t)(8 * 1024), (size_t)(16 * 1024 * 1024)}) {
    SCOPED_TRACE("window " + std::to_string(window));
    CMediumReader reader(dir, files, window);
    reader.Start();
    for (size_t i = 0; i < files.size(); i++) {
      CMediumContent content;
      ASSERT_TRUE(reader.Take(i, content)) << files[i].strRelative.GetString();
      ExpectAsOnTheMedium(files[i], content);
    }
  }
}

// Stopped with files read ahead and files not yet read, it still gives each
// one: those it had not read are read when they are taken.
TEST_F(MediumReader, StoppedItStillGivesEveryFile) {
  CMediumReader reader(dir, files, 8 * 1024);
  reader.Start();
  CMediumContent first;
  ASSERT_TRUE(reader.Take(0, first));
  reader.Stop();
  for (size_t i = 1; i < files.size(); i++) {
    CMediumContent content;
    ASSERT_TRUE(reader.Take(i, content)) << files[i].strRelative.GetString();
    ExpectAsOnTheMedium(files[i], content);
  }
}

// A file gone since the listing cannot be read, and says why; the files
// after it are read all the same. A file that grew is read one byte past its
// listed size, and no further: it is not the file listed.
TEST_F(MediumReader, AFileGoneOrGrownSinceTheListingIsNotTheFileListed) {
  size_t gone = files.size(), grown = files.size();
  for (size_t i = 0; i < files.size(); i++) {
    if (files[i].strRelative == "F3.DAT") gone = i;
    if (files[i].strRelative == "F7.DAT") grown = i;
  }
  ASSERT_TRUE(DeleteFileA(dir + "F3.DAT"));
  Put("F7.DAT", std::string(50000, 'g'));
  for (size_t window : {(size_t)0, (size_t)(16 * 1024 * 1024)}) {
    SCOPED_TRACE("window " + std::to_string(window));
    CMediumReader reader(dir, files, window);
    reader.Start();
    for (size_t i = 0; i < files.size(); i++) {
      CMediumContent content;
      BOOL bRead = reader.Take(i, content);
      if (i == gone) {
        EXPECT_FALSE(bRead);
        EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
      } else if (i == grown) {
        ASSERT_TRUE(bRead);
        EXPECT_EQ(files[i].nSize + 1, content.bytes.size());
      } else {
        ASSERT_TRUE(bRead) << files[i].strRelative.GetString();
        ExpectAsOnTheMedium(files[i], content);
      }
    }
  }
}

TEST(MediumReaderLimits, TheReleaseLineIsReadWholeAtAnySizeAndOtherFilesUpToTheLimit) {
  const ULONGLONG kLimit = CMediumReader::kLargestReadWhole;
  struct Case {
    const char* relative;
    ULONGLONG nSize;
    BOOL bWhole;
  } const cases[] = {
      {"PARTS.DAT", 0, TRUE},
      {"PARTS.DAT", kLimit, TRUE},
      {"PARTS.DAT", kLimit + 1, FALSE},
      {"version.ini", kLimit + 1, TRUE},
      {"SUB\\VERSION.INI", kLimit + 1, FALSE},
  };
  for (const Case& c : cases) {
    CMediumFile file = {c.relative, c.nSize, {0, 0}, 0};
    EXPECT_EQ(c.bWhole, CMediumReader::IsReadWhole(file)) << c.relative << " of " << c.nSize << " bytes";
  }
}

}  // namespace
