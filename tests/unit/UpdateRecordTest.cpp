// The record of an open update as later starts read it: up to its last
// whole line, whatever a kill or a power cut left after it, and written on
// from there, so that the next start reads every note a start goes on with.
#include "platform/Sandbox.h"
#include "UpdateNames.h"
#include "UpdateRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kHead = "quorvane update record\r\nfrom QRB 1.0\r\nto QRB 2.0\r\n";

std::string RecordPath() { return std::string(SandboxDir()) + kRecordName; }

std::vector<std::string> NotedPaths(const CUpdateRecord& record) {
  std::vector<std::string> paths;
  for (int i = 0; i < record.GetCommittedSize(); i++) paths.push_back(record.GetAt(i).strRelative.GetString());
  return paths;
}

struct TornCase {
  const char* name;
  std::string bytes;                 // the file as a cut left it
  std::vector<std::string> noted;    // what a start reads of it
};

const TornCase kTornCases[] = {
    {"whole", kHead + "saved 00000020 A.DLL\r\nnew B.DAT\r\n", {"A.DLL", "B.DAT"}},
    // A power cut turns a batch written and never flushed into zeros.
    {"a batch that never reached the disk", kHead + "saved 00000020 A.DLL\r\n" + std::string(40, '\0'),
     {"A.DLL"}},
    {"zeros with a line end inside", kHead + "new A.DAT\r\n" + std::string(9, '\0') + "\r\n" + std::string(7, '\0'),
     {"A.DAT"}},
    {"a line cut short", kHead + "new A.DAT\r\nsaved 0000", {"A.DAT"}},
    {"a garbled line", kHead + "new A.DAT\r\nsaved 0000002G X.DLL\r\nnew B.DAT\r\n", {"A.DAT"}},
    {"an empty new line", kHead + "new \r\nnew B.DAT\r\n", {}},
};

class TornRecord : public ::testing::TestWithParam<TornCase> {};

// Read, noted on and committed once more, then read by a later start: the
// notes it read and the note committed, in order, and nothing that stood
// after the last whole line.
TEST_P(TornRecord, IsReadToItsLastWholeLineAndWrittenOnFromThere) {
  const TornCase& c = GetParam();
  ASSERT_TRUE(WriteWholeFile(RecordPath().c_str(), c.bytes));

  CUpdateRecord resumed;
  ASSERT_TRUE(resumed.Read(SandboxDir()));
  EXPECT_EQ(c.noted, NotedPaths(resumed));
  EXPECT_EQ(CString("QRB 1.0"), resumed.From());
  EXPECT_EQ(CString("QRB 2.0"), resumed.To());
  resumed.NoteSaved("LATER\\C.DLL", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(resumed.Commit());

  CUpdateRecord later;
  ASSERT_TRUE(later.Read(SandboxDir()));
  std::vector<std::string> expected = c.noted;
  expected.push_back("LATER\\C.DLL");
  EXPECT_EQ(expected, NotedPaths(later));
  const CRecordedFile* pLater = later.Find("later\\c.dll");
  ASSERT_NE(nullptr, pLater);
  EXPECT_TRUE(pLater->bSaved);
  EXPECT_EQ((DWORD)(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE), pLater->dwAttributes);

  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(RecordPath().c_str(), &bytes));
  EXPECT_EQ(std::string::npos, bytes.find('\0')) << "the torn tail is still there";
}

INSTANTIATE_TEST_SUITE_P(Tails, TornRecord, ::testing::ValuesIn(kTornCases),
                         [](const ::testing::TestParamInfo<TornCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += (*p == ' ' ? '_' : *p);
                           return name;
                         });

// A record whose releases never reached the disk whole is no record: no
// start acted on it.
TEST(UpdateRecord, WithoutWholeReleasesIsNone) {
  const std::string cases[] = {"", "quorvane update record\r\nfrom QRB 1.0\r\n", std::string(60, '\0'),
                               std::string("quorvane update record\r\nfrom QRB") + '\0' + " 1.0\r\nto QRB 2.0\r\n",
                               "another file\r\nfrom QRB 1.0\r\nto QRB 2.0\r\n"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    ASSERT_TRUE(WriteWholeFile(RecordPath().c_str(), bytes));
    CUpdateRecord record;
    EXPECT_FALSE(record.Read(SandboxDir()));
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(record.IsOpen());
  }
}

// Many commits, as a medium of thousands of files makes: each reads back
// whole, in order, and a fresh record starts with the releases.
TEST(UpdateRecord, ManyCommitsReadBackWhole) {
  CUpdateRecord record;
  record.Begin(SandboxDir(), "QRB 1.0", "QRB 2.0");
  std::vector<std::string> expected;
  for (int batch = 0; batch < 40; batch++) {
    for (int i = 0; i < 7; i++) {
      CString strName;
      strName.Format("DATA\\F%03d_%d.DAT", batch, i);
      if (i % 2) record.NoteNew(strName);
      else record.NoteSaved(strName, FILE_ATTRIBUTE_ARCHIVE);
      expected.push_back(strName.GetString());
    }
    ASSERT_TRUE(record.Commit());
  }
  CUpdateRecord later;
  ASSERT_TRUE(later.Read(SandboxDir()));
  EXPECT_EQ(expected, NotedPaths(later));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(RecordPath().c_str(), &bytes));
  EXPECT_EQ(0u, bytes.rfind(kHead, 0));
}

}  // namespace
