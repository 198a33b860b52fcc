// The update without a window: what it reports to whoever started it, on
// both platforms. The whole program's outcomes are the scenarios'; here the
// narrow interface between the update and its dialog.
#include "Update.h"
#include "platform/Sandbox.h"
#include "unit/ExampleContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the update tells its starter, as the dialog would be told.
class CRecordingProgress : public CUpdateProgress {
 public:
  std::vector<int> positions;
  int nEnds = 0;

  void ShowPosition(int nPosition) override { positions.push_back(nPosition); }
  void UpdateEnded() override { nEnds++; }
};

class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = SandboxDir();
    for (const char* folder : {"CAT", "CAT\\APLI", "CAT\\LOG", "PGM", "PGM\\SUB"}) {
      ASSERT_TRUE(CreateDirectoryA(dir + folder, nullptr)) << folder;
    }
    ASSERT_TRUE(WriteWholeFile(dir + "CAT\\APLI\\VERSION.INI", "REL 4.20\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir + "CAT\\APLI\\PARTS.DAT", "old parts"));
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\VERSION.INI", "REL 4.30\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\PARTS.DAT", std::string(1 << 20, 'p')));
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\SUB\\NEW.DAT", "new"));
    // Too large to be held: copied from the medium as it is.
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\LARGE.DAT", Large()));
    context = ExampleContext(dir, "CAT\\APLI_BAK\\");
  }

  static std::string Large() { return std::string((size_t)CMediumReader::kLargestReadWhole + 1, 'L'); }

  std::string Read(const char* relative) {
    std::string bytes;
    ReadWholeFile(dir + relative, &bytes);
    return bytes;
  }

  CString dir;
  CUpdateContext context;
};

TEST_F(Update, RunsOverItsContextAloneAndEndsWithTheBarFull) {
  CRecordingProgress progress;
  CUpdate update(context, progress);
  update.Start();
  EXPECT_TRUE(update.WaitForEnd());

  EXPECT_EQ(1, progress.nEnds);
  ASSERT_FALSE(progress.positions.empty());
  for (size_t i = 1; i < progress.positions.size(); i++) {
    EXPECT_LT(progress.positions[i - 1], progress.positions[i]) << "the bar went back or stood at " << i;
  }
  EXPECT_EQ(CUpdate::kProgressSteps, progress.positions.back());

  EXPECT_EQ("REL 4.30\r\n", Read("CAT\\APLI\\VERSION.INI"));
  EXPECT_EQ(std::string(1 << 20, 'p'), Read("CAT\\APLI\\PARTS.DAT"));
  EXPECT_EQ("new", Read("CAT\\QRBDATA\\APLI\\SUB\\NEW.DAT"));
  EXPECT_TRUE(Read("CAT\\APLI\\LARGE.DAT") == Large()) << "the large file is not installed whole";
  EXPECT_TRUE(Read("CAT\\QRBDATA\\APLI\\LARGE.DAT") == Large()) << "the large file is not mirrored whole";
  EXPECT_EQ("old parts", Read("CAT\\APLI_BAK\\PARTS.DAT"));
  std::string log = Read("CAT\\LOG\\Lintrosk.log");
  EXPECT_NE(std::string::npos, log.find("REL 4.20 -> REL 4.30")) << log;
  EXPECT_NE(std::string::npos, log.find("An update of a program succeeded.")) << log;
}

// A failure is an outcome like any other: reported once, the same way, with
// the installation as it was.
TEST_F(Update, AFailedUpdateEndsOnceAndLeavesTheInstallationAsItWas) {
  // A medium file of a name the update keeps for its own.
  ASSERT_TRUE(WriteWholeFile(dir + "PGM\\VERSION.INI.qvnew", "not the update's"));
  CRecordingProgress progress;
  {
    CUpdate update(context, progress);
    update.Start();
    EXPECT_FALSE(update.WaitForEnd());
  }
  EXPECT_EQ(1, progress.nEnds);
  EXPECT_EQ("REL 4.20\r\n", Read("CAT\\APLI\\VERSION.INI"));
  EXPECT_EQ("old parts", Read("CAT\\APLI\\PARTS.DAT"));
  std::string log = Read("CAT\\LOG\\Lintrosk.log");
  EXPECT_NE(std::string::npos, log.find("An update of a program was failed.")) << log;
  EXPECT_NE(std::string::npos, log.find("VERSION.INI.qvnew")) << log;
}

// Never started, the update has nothing to wait for and did not succeed.
TEST_F(Update, NotStartedItNeitherWaitsNorSucceeds) {
  CRecordingProgress progress;
  CUpdate update(context, progress);
  EXPECT_FALSE(update.WaitForEnd());
  EXPECT_EQ(0, progress.nEnds);
}

}  // namespace
