// The update as a whole, on the twin and as quorvane.exe under Wine: what it
// leaves in the installation, the mirror, the backup directory and the log,
// and how the catalog is started afterwards. Failures are made for real, by
// what stands in a copy's way, never by a switch in the program.
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

using qv::FileState;
using qv::Runner;
using qv::Scenario;
using qv::Tree;

// "%04d/%02d/%02d %02d:%02d:%02d " once masked.
const std::string T = "####/##/## ##:##:## ";
const std::string kBlank(20, ' ');

const char kFailedEnglish[] = "An update of a program was failed.";
const char kSucceededEnglish[] = "An update of a program succeeded.";
// "プログラム更新が失敗しました。" and "プログラム更新が成功しました。" in Shift-JIS.
const char kFailedJapanese[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x8d\x58\x90\x56\x82\xaa\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
const char kSucceededJapanese[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x8d\x58\x90\x56\x82\xaa\x90\xac\x8c\xf7"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

std::string Environment(int pkgKbn) {
  return "[ENVSET]\r\nPkgKBN=" + std::to_string(pkgKbn) +
         "\r\nSystemENV=1\r\nCDAreaVer=V7\r\n[DatasetSAV7]\r\nA1=Q:\\\r\n";
}

// Every line's time stamp replaced by T; other bytes kept.
std::string MaskTimeStamps(const std::string& log) {
  std::string masked;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(begin, end - begin);
    bool stamped = line.size() >= T.size();
    for (size_t i = 0; stamped && i < T.size(); i++)
      stamped = T[i] == '#' ? isdigit((unsigned char)line[i]) != 0 : line[i] == T[i];
    masked += stamped ? T + line.substr(T.size()) : line;
    begin = end;
  }
  return masked;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Lower(std::string text) {
  for (char& ch : text) ch = (char)tolower((unsigned char)ch);
  return text;
}

// A file into a tree, with the folder entries that lead to it.
void Place(Tree& tree, const std::string& path, const FileState& state) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    tree[path.substr(0, slash + 1)] = FileState();
  tree[path] = state;
}

// What a successful copy of the medium leaves: every file of it but the
// updater itself, with its bytes, never read-only.
Tree Overlay(Tree tree, const Tree& medium) {
  for (const auto& [path, state] : medium) {
    if (path.back() == '/' || Lower(path).find("quorvane.exe") != std::string::npos) continue;
    Place(tree, path, FileState{state.bytes, false});
  }
  return tree;
}

// The files of a tree: the rollback keeps the folders that the update made
// for new files, empty.
Tree FilesOf(const Tree& tree) {
  Tree files;
  for (const auto& [path, state] : tree)
    if (path.back() != '/') files[path] = state;
  return files;
}

// The stand-in's record lies in the installation; it is checked on its own.
Tree Installed(const Scenario& s) {
  Tree tree = Scenario::ReadTree(s.InstallDir());
  tree.erase("vorex.log");
  return tree;
}

class UpdateScenario : public ::testing::Test {
 protected:
  // An installation of release 1.0 with a log folder, and a medium of 2.0.
  void SetUp() override {
    s.PutEnvironment(Environment(1));
    s.PutInstalledVersion("1.0\r\n");
    s.PutTranslations(0, "MG922001=japanese guidance\r\nMB922001=japanese box\r\n");
    s.PutTranslations(1, "MG922001=Updating.\r\nMB922001=The catalog is running.\r\n");
    s.InstallCatalog();
    mkdir(LogDir().c_str(), 0755);
    s.PutMediumVersion("2.0\r\n");
  }

  std::string Cat() const { return s.DriveD() + "/CAT"; }
  std::string LogDir() const { return Cat() + "/LOG"; }
  std::string MirrorDir() const { return Cat() + "/QRBDATA/APLI"; }
  std::string BackupDir() const { return Cat() + "/APLI_BAK"; }
  std::string Log() const { return MaskTimeStamps(ReadFile(LogDir() + "/Lintrosk.log")); }

  void Before() {
    installed = Installed(s);
    medium = Scenario::ReadTree(s.MediumDir());
    mirror = Scenario::ReadTree(MirrorDir());
  }

  qv::RunResult Run(const qv::RunOptions& options = qv::RunOptions()) {
    qv::RunResult result = s.Run(options);
    EXPECT_TRUE(result.finished);
    return result;
  }

  // A failed update: the installation exactly as before, the log naming the
  // failure, the catalog started once with "-v".
  void ExpectRolledBack(const std::string& failedLine) {
    Tree before = FilesOf(installed), after = FilesOf(Installed(s));
    EXPECT_EQ(before, after) << qv::DescribeDifference(before, after);
    EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kFailedEnglish + "\r\n" + failedLine, Log());
    EXPECT_EQ(std::vector<std::string>{"-v"}, s.CatalogStarts());
  }

  Scenario s;
  Tree installed, medium, mirror;
};

// New files, overwritten files, a new subdirectory on either side, and
// "translations"; a stale mirror file stays, the stale backup goes.
TEST_F(UpdateScenario, SuccessfulUpdateCopiesEveryFileAndKeepsBackups) {
  s.PutInstalled("CATALOG.DLL", "engine 1.0");
  s.PutInstalled("LOCAL.CFG", "untouched");
  s.PutInstalled("HELP/INDEX.HLP", "help 1.0");
  s.Put(MirrorDir(), "STALE.DAT", "from an earlier release");
  s.Put(BackupDir(), "OLD/LEFTOVER.DAT", "from the last update");
  s.PutMedium("CATALOG.DLL", "engine 2.0");
  s.PutMedium("NEW.DAT", "new in 2.0");
  s.PutMedium("HELP/INDEX.HLP", "help 2.0");
  s.PutMedium("DRIVERS/USB/USBCAT.SYS", "driver 2.0");
  s.PutMedium("translations/quorva_01.ini", "MG922001=Updating to 2.0.\r\n");
  s.PutMedium("translations/extra.ini", "X=1\r\n");
  s.PutMedium("quorvane.exe", "the updater itself");
  Before();

  qv::RunResult result = Run();

  Tree expectInstalled = Overlay(installed, medium);
  Tree afterInstalled = Installed(s);
  EXPECT_EQ(expectInstalled, afterInstalled) << qv::DescribeDifference(expectInstalled, afterInstalled);
  Tree expectMirror = Overlay(mirror, medium);
  Tree afterMirror = Scenario::ReadTree(MirrorDir());
  EXPECT_EQ(expectMirror, afterMirror) << qv::DescribeDifference(expectMirror, afterMirror);

  Tree expectBackup;
  Place(expectBackup, "CATALOG.DLL", {"engine 1.0", false});
  Place(expectBackup, "HELP/INDEX.HLP", {"help 1.0", false});
  Place(expectBackup, "translations/quorva_01.ini", installed["translations/quorva_01.ini"]);
  Place(expectBackup, "VERSION.INI", {"2.0\r\n", false});
  Tree afterBackup = Scenario::ReadTree(BackupDir());
  EXPECT_EQ(expectBackup, afterBackup) << qv::DescribeDifference(expectBackup, afterBackup);

  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
  EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
  if (Scenario::CurrentRunner() == Runner::Native) {
    EXPECT_NE(std::string::npos, result.stdoutText.find("1003: Updating."));
  }
}

// Copies take over the medium's read-only bit; none may stay read-only, and
// a read-only installed file is backed up and overwritten all the same.
TEST_F(UpdateScenario, ReadOnlyMediumAndReadOnlyInstalledFilesLeaveNothingReadOnly) {
  s.PutInstalled("CATALOG.DLL", "engine 1.0", true);
  s.PutInstalled("KEEP.DAT", "untouched and read-only", true);
  s.PutMedium("CATALOG.DLL", "engine 2.0", true);
  s.PutMedium("NEW.DAT", "new in 2.0", true);
  s.PutMedium("translations/quorva_01.ini", "MG922001=Updating.\r\n", true);
  s.PutMedium("VERSION.INI", "2.0\r\n", true);
  Before();

  Run();

  Tree expectInstalled = Overlay(installed, medium);
  Tree afterInstalled = Installed(s);
  EXPECT_EQ(expectInstalled, afterInstalled) << qv::DescribeDifference(expectInstalled, afterInstalled);
  Tree expectMirror = Overlay(mirror, medium);
  Tree afterMirror = Scenario::ReadTree(MirrorDir());
  EXPECT_EQ(expectMirror, afterMirror) << qv::DescribeDifference(expectMirror, afterMirror);
  Tree afterBackup = Scenario::ReadTree(BackupDir());
  EXPECT_EQ((FileState{"engine 1.0", false}), afterBackup["CATALOG.DLL"]);
  EXPECT_EQ((FileState{"2.0\r\n", false}), afterBackup["VERSION.INI"]);
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
  EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
}

// The medium's entries in the order the file system gives them, as the
// program's walk meets them.
std::vector<std::string> MediumOrder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "VERSION.INI") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Something that makes a copy fail for real, put where a path of the
// installation, mirror or backup directory should receive a file.
enum class Obstacle {
  ReadOnlyFile,          // a read-only file: never copied over
  FolderWithPinnedFile,  // a folder holding a read-only file: no emptying removes it
};

void PutObstacle(const std::string& base, const std::string& relative, Obstacle obstacle) {
  if (obstacle == Obstacle::ReadOnlyFile)
    Scenario::Put(base, relative, "in the way", true);
  else
    Scenario::Put(base, relative + "/pin", "in the way", true);
}

// A read-only medium throughout: the installed copy of the failing file is
// read-only when the rollback reaches it, and must still be undone.
class FailingUpdate : public UpdateScenario {
 protected:
  void SetUpFiles() {
    s.PutInstalled("A.DLL", "a 1.0");
    s.PutInstalled("B.DLL", "b 1.0");
    s.PutInstalled("translations/T.INI", "t 1.0");
    s.PutInstalled("LOCAL.CFG", "untouched");
    s.PutMedium("A.DLL", "a 2.0", true);
    s.PutMedium("B.DLL", "b 2.0", true);
    s.PutMedium("C.DAT", "c new", true);
    s.PutMedium("translations/T.INI", "t 2.0", true);
    s.PutMedium("SUB/D.DAT", "d new in a new folder", true);
    s.PutMedium("VERSION.INI", "2.0\r\n", true);
  }
};

// The medium's VERSION.INI comes last, so A.DLL is the first file. Its
// installed copy is read-only (the medium's bit) when the rollback restores it.
TEST_F(FailingUpdate, FailureAtTheFirstFileRollsBack) {
  s.PutInstalled("A.DLL", "a 1.0");
  s.PutMedium("A.DLL", "a 2.0", true);
  s.PutMedium("VERSION.INI", "2.0\r\n", true);
  PutObstacle(MirrorDir(), "A.DLL", Obstacle::FolderWithPinnedFile);
  Before();

  Run();

  ExpectRolledBack(kBlank + "A.DLL\r\n");
  Tree afterMirror = Scenario::ReadTree(MirrorDir());
  EXPECT_EQ(FilesOf(mirror), FilesOf(afterMirror)) << qv::DescribeDifference(mirror, afterMirror);
  EXPECT_EQ((FileState{"a 1.0", false}), Scenario::ReadTree(BackupDir())["A.DLL"]);
}

// A failure in the middle: the files before it were copied, overwritten
// files restored from the backup, new ones deleted; the mirror keeps its
// copies.
TEST_F(FailingUpdate, FailureAtAMiddleFileRollsBackEveryEarlierFile) {
  SetUpFiles();
  // The first file that the walk meets after some other entry.
  std::vector<std::string> order = MediumOrder(s.MediumDir());
  size_t at = 1;
  while (at < order.size() && order[at].find('.') == std::string::npos) at++;
  ASSERT_LT(at, order.size());
  std::string middle = order[at];
  PutObstacle(MirrorDir(), middle, Obstacle::ReadOnlyFile);
  Before();

  Run();

  ExpectRolledBack(kBlank + middle + "\r\n");
  // The mirror is left as the update left it: what came before the failing
  // file is there, the obstacle too.
  Tree afterMirror = Scenario::ReadTree(MirrorDir());
  for (size_t i = 0; i < at; i++) {
    bool there = false;
    for (const auto& entry : afterMirror) there |= entry.first.rfind(order[i], 0) == 0;
    EXPECT_TRUE(there) << order[i] << " was copied before the failure";
  }
  EXPECT_EQ((FileState{"in the way", true}), afterMirror[middle]);
}

// The installed VERSION.INI's backup cannot be made: the update stops
// there, before the installed release line changes, and every file copied
// before it is undone.
TEST_F(FailingUpdate, FailedBackupOfVersionFileRollsBackEverything) {
  SetUpFiles();
  PutObstacle(BackupDir(), "VERSION.INI", Obstacle::FolderWithPinnedFile);
  Before();

  Run();

  ExpectRolledBack(kBlank + "VERSION.INI\r\n");
  Tree afterBackup = Scenario::ReadTree(BackupDir());
  Tree expectBackup;
  Place(expectBackup, "A.DLL", {"a 1.0", false});
  Place(expectBackup, "B.DLL", {"b 1.0", false});
  Place(expectBackup, "translations/T.INI", {"t 1.0", false});
  // The rollback clears the read-only bit of every backup it meets, the pin
  // included; the pin's copy into the installation, where VERSION.INI is a
  // file, fails and changes nothing.
  Place(expectBackup, "VERSION.INI/pin", {"in the way", false});
  EXPECT_EQ(expectBackup, afterBackup) << qv::DescribeDifference(expectBackup, afterBackup);
}

// A backup that fails used to be ignored and its file overwritten: a later
// failure could then not give it back. Now the update stops at that file.
TEST_F(FailingUpdate, FailedBackupOfAnInstalledFileStopsBeforeOverwritingIt) {
  SetUpFiles();
  PutObstacle(BackupDir(), "B.DLL", Obstacle::FolderWithPinnedFile);
  Before();

  Run();

  ExpectRolledBack(kBlank + "B.DLL\r\n");
  EXPECT_EQ((FileState{"b 1.0", false}), Installed(s)["B.DLL"]);
}

// A medium whose folder cannot be listed has no files to copy; the update
// reaches the backup copy of VERSION.INI alone, and that copy fails too.
TEST_F(UpdateScenario, SourceTreeWithoutFilesFailsAtTheVersionFile) {
  if (geteuid() == 0 && Scenario::CurrentRunner() == Runner::Native)
    GTEST_SKIP() << "run as root, the twin lists a folder that has no read permission";
  s.PutInstalled("A.DLL", "a 1.0");
  PutObstacle(BackupDir(), "VERSION.INI", Obstacle::FolderWithPinnedFile);
  chmod(s.MediumDir().c_str(), 0311);
  Before();

  Run();
  chmod(s.MediumDir().c_str(), 0755);

  Tree after = Installed(s);
  EXPECT_EQ(installed, after) << qv::DescribeDifference(installed, after);
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kFailedEnglish + "\r\n" + T + "VERSION.INI\r\n", Log());
  EXPECT_TRUE(Scenario::ReadTree(MirrorDir()).count("translations/"));
  EXPECT_EQ(std::vector<std::string>{"-v"}, s.CatalogStarts());
}

// The mirror gets every subdirectory a release brings, not only
// "translations": a release with a new folder used to fail at its mirror copy.
TEST_F(UpdateScenario, NewSubdirectoryReachesTheMirror) {
  s.PutMedium("NEWDIR/INNER/X.DAT", "x");
  Before();

  Run();

  EXPECT_EQ("x", ReadFile(MirrorDir() + "/NEWDIR/INNER/X.DAT"));
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
}

TEST_F(UpdateScenario, RunningCatalogIsAwaitedThroughTheMessageBox) {
  s.PutMedium("A.DLL", "a 2.0");
  s.HoldCatalog();
  qv::RunOptions options;
  options.stdinLines = {""};
  options.releaseCatalogAtFirstBox = true;

  qv::RunResult result = Run(options);
  s.ReleaseCatalog();

  if (Scenario::CurrentRunner() == Runner::Native) {
    size_t box = result.stdoutText.find("message box: MessageBox\n  The catalog is running.");
    EXPECT_NE(std::string::npos, box) << result.stdoutText;
    EXPECT_EQ(box, result.stdoutText.rfind("message box:")) << "the box was shown more than once";
    EXPECT_NE(std::string::npos, result.stdoutText.find("1003: Updating.", box));
  }
  EXPECT_EQ("a 2.0", ReadFile(s.InstallDir() + "/A.DLL"));
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
  EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
}

// Only a release line of exactly 20 bytes is patched in the backup: its 20th
// byte becomes "9" and it stands alone, without a line end.
TEST_F(UpdateScenario, TwentyByteReleaseLineIsPatchedInTheBackupOnly) {
  struct Case {
    std::string line;
    std::string backup;
  } const cases[] = {
      {"QRB CATALOG V4.30.0", "QRB CATALOG V4.30.0\r\nbuild\r\n"},    // 19 bytes
      {"QRB CATALOG V4.30.01", "QRB CATALOG V4.30.09"},                // 20 bytes
      {"QRB CATALOG V4.30.09", "QRB CATALOG V4.30.09"},                // already 9
      {"QRB CATALOG V4.30.012", "QRB CATALOG V4.30.012\r\nbuild\r\n"},  // 21 bytes
  };
  for (const Case& c : cases) {
    Scenario one;
    one.PutEnvironment(Environment(1));
    one.PutInstalledVersion("QRB CATALOG V4.20.00\r\n");
    one.InstallCatalog();
    mkdir((one.DriveD() + "/CAT/LOG").c_str(), 0755);
    one.PutMediumVersion(c.line + "\r\nbuild\r\n");

    ASSERT_TRUE(one.Run().finished);

    EXPECT_EQ(c.backup, ReadFile(one.DriveD() + "/CAT/APLI_BAK/VERSION.INI")) << c.line;
    EXPECT_EQ(c.line + "\r\nbuild\r\n", ReadFile(one.InstallDir() + "/VERSION.INI")) << c.line;
    EXPECT_EQ(c.line + "\r\nbuild\r\n", ReadFile(one.DriveD() + "/CAT/QRBDATA/APLI/VERSION.INI"));
  }
}

// The log is never given a folder: without LOG the update still runs whole.
TEST_F(UpdateScenario, MissingLogFolderDropsTheLinesButNotTheUpdate) {
  rmdir(LogDir().c_str());
  s.PutMedium("A.DLL", "a 2.0");
  Before();

  Run();

  EXPECT_EQ(Overlay(installed, medium), Installed(s));
  EXPECT_FALSE(Scenario::ReadTree(Cat()).count("LOG/"));
  EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
}

// PkgKBN 0 logs in Japanese (Shift-JIS), every other value in English; an
// existing log is appended to after its last byte.
TEST_F(UpdateScenario, LogLanguageFollowsPkgKbn) {
  struct Case {
    int pkgKbn;
    bool fail;
    const char* outcome;
  } const cases[] = {
      {0, false, kSucceededJapanese}, {0, true, kFailedJapanese},
      {1, false, kSucceededEnglish},  {2, true, kFailedEnglish},
  };
  for (const Case& c : cases) {
    Scenario one;
    one.PutEnvironment(Environment(c.pkgKbn));
    one.PutInstalledVersion("1.0\r\n");
    one.InstallCatalog();
    one.Put(one.DriveD() + "/CAT/LOG", "Lintrosk.log", "earlier run, no line end");
    one.PutMediumVersion("2.0\r\n");
    one.PutMedium("A.DLL", "a 2.0");
    if (c.fail) PutObstacle(one.DriveD() + "/CAT/QRBDATA/APLI", "A.DLL", Obstacle::ReadOnlyFile);

    ASSERT_TRUE(one.Run().finished);

    // The first new line continues the earlier last line.
    const std::string earlier = "earlier run, no line end";
    std::string log = ReadFile(one.DriveD() + "/CAT/LOG/Lintrosk.log");
    ASSERT_EQ(earlier, log.substr(0, earlier.size())) << "PkgKBN " << c.pkgKbn;
    std::string expected = T + "1.0 -> 2.0\r\n" + T + c.outcome + "\r\n";
    if (c.fail) expected += kBlank + "A.DLL\r\n";
    EXPECT_EQ(expected, MaskTimeStamps(log.substr(earlier.size()))) << "PkgKBN " << c.pkgKbn;
  }
}

}  // namespace
