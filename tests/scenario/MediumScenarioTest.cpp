// Media and installations at the edges of what a DOS path can name, on the
// twin and as quorvane.exe under Wine: folders named with a double-byte
// character whose second byte is that of "\", a named pipe on the medium, a
// name with no spelling in the code page, and paths near 260 bytes. Each update
// either completes or fails at the file that cannot be copied and is rolled
// back; none hangs.
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using qv::Runner;
using qv::Scenario;
using qv::Tree;

const char kEnvironment[] = "[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=Q:\\\r\n";
const char kFailedEnglish[] = "An update of a program was failed.";
const char kSucceededEnglish[] = "An update of a program succeeded.";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files of a tree, without the stand-in's record.
Tree FilesOf(const std::string& folder) {
  Tree files;
  for (const auto& [path, state] : Scenario::ReadTree(folder))
    if (path.back() != '/' && path != "vorex.log") files[path] = state;
  return files;
}

// An installation of release 1.0 holding A.DLL, and a medium of 2.0 that
// replaces it; each test adds what it is about. The installation is
// D:\CAT\APLI, or another folder of D: given to Install.
class MediumScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    s.InstallCatalog();
    s.PutMediumVersion("2.0\r\n");
    s.PutMedium("A.DLL", "a 2.0");
  }

  // The installation in `folder` (a host folder named APLI), beside its LOG.
  void Install(const std::string& folder) {
    m_install = folder;
    Scenario::Put(folder, "QRBENV.INI", kEnvironment);
    Scenario::Put(folder, "VERSION.INI", "1.0\r\n");
    Scenario::Put(folder, "A.DLL", "a 1.0");
    Scenario::Put(folder, "translations/quorva_01.ini", "MG922001=Updating.\r\n");
    if (folder != s.InstallDir()) {
      Scenario::Put(folder, "vorex.exe", ReadFile(s.InstallDir() + "/vorex.exe"));
      chmod((folder + "/vorex.exe").c_str(), 0755);
    }
    mkdir((Parent() + "/LOG").c_str(), 0755);
  }

  std::string Parent() const { return m_install.substr(0, m_install.rfind('/')); }
  std::string Mirror() const { return Parent() + "/QRBDATA/APLI"; }
  std::string Log() const { return ReadFile(Parent() + "/LOG/Lintrosk.log"); }
  std::string Starts() const { return ReadFile(m_install + "/vorex.log"); }

  void Run() {
    qv::RunOptions options;
    options.currentDir = m_install;
    if (Scenario::CurrentRunner() == Runner::Wine) options.timeoutSeconds = 180;
    ASSERT_TRUE(s.Run(options).finished) << "the update hung";
  }

  // Failed at `name` and rolled back: the installation as before, the
  // failure and the file in the log, the catalog started with "-v".
  void ExpectFailedAt(const Tree& before, const std::string& name) {
    const Tree after = FilesOf(m_install);
    EXPECT_EQ(before, after) << qv::DescribeDifference(before, after);
    ExpectFailureLoggedAt(name);
  }

  void ExpectFailureLoggedAt(const std::string& name) {
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(kFailedEnglish)) << log;
    EXPECT_NE(std::string::npos, log.find(std::string(20, ' ') + name + "\r\n")) << log;
    EXPECT_EQ("-v\r\n", Starts());
  }

  void ExpectUpdated() {
    EXPECT_EQ("a 2.0", ReadFile(m_install + "/A.DLL"));
    EXPECT_EQ("2.0\r\n", ReadFile(m_install + "/VERSION.INI"));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(kSucceededEnglish)) << log;
    EXPECT_EQ("\r\n", Starts());
  }

  Scenario s;
  std::string m_install;
};

// Reading a named pipe waits for a writer that never comes: the twin's copy
// hung there. Windows knows no such file; Wine refuses to copy it.
TEST_F(MediumScenario, NamedPipeOnTheMediumFailsTheUpdate) {
  Install(s.InstallDir());
  ASSERT_EQ(0, mkfifo((s.MediumDir() + "/PIPE.DAT").c_str(), 0644));
  const Tree before = FilesOf(m_install);
  Run();
  ExpectFailedAt(before, "PIPE.DAT");
}

// The program runs under code page 932 unless LC_ALL names another locale.
bool RunsUnderCodePage932() {
  const char* locale = getenv("LC_ALL");
  return !locale || !*locale || strncmp(locale, "ja_JP", 5) == 0;
}

// 表 in code page 932 is 0x95 0x5C, its second byte that of "\": the twin
// took it for a doubled separator and never made the folders so named.
TEST_F(MediumScenario, FoldersEndingInTheByteOfASeparatorAreInstalled) {
  if (!RunsUnderCodePage932()) GTEST_SKIP() << "表 has no spelling in code page 1252";
  Install(s.InstallDir());
  s.PutMedium("\xE8\xA1\xA8/NEW.DAT", "new in a folder named 表");
  Run();
  ExpectUpdated();
  EXPECT_EQ("new in a folder named 表", ReadFile(m_install + "/\xE8\xA1\xA8/NEW.DAT"));
  EXPECT_EQ("new in a folder named 表", ReadFile(Mirror() + "/\xE8\xA1\xA8/NEW.DAT"));
}

// A name the code page cannot spell is listed with "?" for each character it
// lacks, and a "?" makes no valid path: the twin once found the file through
// its own lookup without case and installed "?.DAT".
TEST_F(MediumScenario, NameWithoutASpellingInTheCodePageFailsTheUpdate) {
  Install(s.InstallDir());
  s.PutMedium("\xF0\x9F\x98\x80.DAT", "an emoji");  // U+1F600, two UTF-16 units
  const Tree before = FilesOf(m_install);
  Run();
  ExpectFailedAt(before, "??.DAT");
}

// Windows' file functions take a path of at most 259 bytes. (Wine 8 takes
// one of 260 in a copy, and used to install the file.) The update fails
// before anything is changed, naming the file.
TEST_F(MediumScenario, MirrorPathOfExactly260BytesFailsTheUpdate) {
  Install(s.InstallDir());
  // D:\CAT\QRBDATA\APLI\ is 20 bytes.
  const std::string name = std::string(236, 'M') + ".DAT";
  s.PutMedium(name, "long");
  const Tree before = FilesOf(m_install);
  const Tree mirrorBefore = FilesOf(Mirror());
  Run();
  ExpectFailedAt(before, name);
  EXPECT_EQ(mirrorBefore, FilesOf(Mirror()));
}

// The host folder of an installation whose DOS path (D:\...\APLI) is
// `length` bytes long.
std::string InstallationOfLength(const Scenario& s, size_t length) {
  std::string dos = "D:";
  std::string folder = s.DriveD();
  while (dos.size() + 1 + 60 + 5 < length) {
    dos += "\\" + std::string(60, 'P');
    folder += "/" + std::string(60, 'P');
  }
  const std::string pad(length - dos.size() - 1 - 5, 'Q');
  return folder + "/" + pad + "/APLI";
}

// An installation path of 230 bytes leaves every path of this update below
// 260 bytes; its mirror is 8 bytes longer (QRBDATA\).
TEST_F(MediumScenario, InstallationPathOf230BytesIsUpdated) {
  Install(InstallationOfLength(s, 230));
  Run();
  ExpectUpdated();
}

// ...but a file of the medium in "translations" reaches 262 bytes in the
// backup directory (APLI_BAK\) and 265 in the mirror, more than Windows' file
// functions take. Under Wine, whose CopyFileA applies the limit to its
// source alone, the update used to make the backup and both copies, fail at
// the backup's flush and leave the installed file new; on Windows its backup
// failed. Either way it now fails before anything is changed.
TEST_F(MediumScenario, InstallationPathOf230BytesFailsAtAMirrorPathOf265Bytes) {
  Install(InstallationOfLength(s, 230));
  s.PutMedium("translations/quorva_01.ini", "MG922001=Updating to 2.0.\r\n");
  const Tree before = FilesOf(m_install);
  Run();
  ExpectFailedAt(before, "translations\\quorva_01.ini");
  EXPECT_FALSE(Scenario::ReadTree(Parent()).count("APLI_BAK/translations/")) << "a backup was begun";
}

// Installations of 240 to 244 bytes: the release line's mirror path reaches
// 260, and a file of "translations" lies past the limit in the installation
// itself, where the update used to take it for new (its attributes could not
// be read), overwrite it without a backup and fail to delete it again. The
// update now fails before anything is changed, naming a file it cannot write.
// (Past 244 bytes the log lies past the limit; at 249 QRBENV.INI does.)
TEST_F(MediumScenario, InstallationPathsOf240To244BytesFailBeforeAnyChange) {
  for (size_t length : {240, 244}) {
    SCOPED_TRACE(length);
    Scenario one;
    one.InstallCatalog();
    one.PutMediumVersion("2.0\r\n");
    one.PutMedium("A.DLL", "a 2.0");
    one.PutMedium("translations/quorva_01.ini", "MG922001=Updating to 2.0.\r\n");
    const std::string folder = InstallationOfLength(one, length);
    m_install = folder;
    Scenario::Put(folder, "QRBENV.INI", kEnvironment);
    Scenario::Put(folder, "VERSION.INI", "1.0\r\n");
    Scenario::Put(folder, "A.DLL", "a 1.0");
    Scenario::Put(folder, "translations/quorva_01.ini", "MG922001=Updating.\r\n");
    Scenario::Put(folder, "vorex.exe", ReadFile(one.InstallDir() + "/vorex.exe"));
    chmod((folder + "/vorex.exe").c_str(), 0755);
    mkdir((Parent() + "/LOG").c_str(), 0755);
    const Tree before = FilesOf(folder);
    qv::RunOptions options;
    options.currentDir = folder;
    if (Scenario::CurrentRunner() == Runner::Wine) options.timeoutSeconds = 180;
    ASSERT_TRUE(one.Run(options).finished) << "the update hung";

    EXPECT_EQ(before, FilesOf(folder)) << qv::DescribeDifference(before, FilesOf(folder));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(kFailedEnglish)) << log;
    bool named = false;
    for (const char* file : {"A.DLL", "VERSION.INI", "translations\\quorva_01.ini"})
      named = named || log.find(std::string(20, ' ') + file + "\r\n") != std::string::npos;
    EXPECT_TRUE(named) << log;
    EXPECT_EQ("-v\r\n", Starts());
    EXPECT_FALSE(Scenario::ReadTree(Parent()).count("APLI_BAK/")) << "a backup was begun";
  }
}

}  // namespace
