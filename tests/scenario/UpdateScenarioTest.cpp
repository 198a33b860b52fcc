// The update as a whole, on the twin and as quorvane.exe under Wine: what it
// leaves in the installation, the mirror, the backup directory and the log,
// and how the catalog is started afterwards. Failures are made for real, by
// what stands in a copy's way, never by a switch in the program.
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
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

// An installation of release 1.0 with a log folder, and a medium of 2.0;
// what they held before a run, and what a run must leave. A test's fixture,
// and a table's row of its own.
struct Update {
  void Prepare() {
    s.PutEnvironment(Environment(1));
    s.PutInstalledVersion("1.0\r\n");
    s.PutTranslations(0, "MG922001=japanese guidance\r\nMB922001=japanese box\r\n");
    s.PutTranslations(1, "MG922001=Updating.\r\nMB922001=The catalog is running.\r\n");
    s.InstallCatalog();
    mkdir(LogDir().c_str(), 0755);
    s.PutMediumVersion("2.0\r\n");
  }

  // Files for a failing update, on a read-only medium throughout: every
  // copy takes over the read-only bit, and each must still be undone.
  void PutFilesOfAFailingUpdate() {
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

  // Runs with each of `hostPaths` held by another program, sharing
  // `shares`, until the update has begun (its announcement is in the log),
  // and let go then.
  void RunHoldingUntilTheUpdateBegins(const std::vector<std::string>& hostPaths, qv::HoldShare shares) {
    for (const std::string& path : hostPaths) s.HoldFile(path, shares);
    qv::RunOptions options;
    options.whileRunning = [&] {
      if (Log().find("1.0 -> 2.0") == std::string::npos) return false;
      s.ReleaseFiles();
      return true;
    };
    Run(options);
    s.ReleaseFiles();
  }

  // A successful update: the installation the medium's, the log its
  // announcement and its success, the catalog started once without
  // parameters.
  void ExpectSucceeded() {
    Tree expected = Overlay(installed, medium);
    Tree after = Installed(s);
    EXPECT_EQ(expected, after) << qv::DescribeDifference(expected, after);
    EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
    EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
  }

  // What a second start found when it ended, and how it ended.
  struct SecondStart {
    Tree installed;
    std::string log = "(the second start never ran)";
    std::vector<std::string> starts;
    qv::RunResult result;
  };

  // Runs this start with the catalog running, and, once the catalog has
  // closed and before this start has seen it, a second start with
  // `secondOptions`.
  SecondStart RunWithASecondStartAtTheBox(const qv::RunOptions& secondOptions) {
    SecondStart second;
    s.HoldCatalog();
    qv::RunOptions options;
    options.stdinLines = {""};
    options.releaseCatalogAtFirstBox = true;
    options.atFirstBox = [&] {
      s.ReleaseCatalog();
      second.result = s.Run(secondOptions);
      second.installed = Installed(s);
      second.log = Log();
      second.starts = s.CatalogStarts();
    };
    Run(options);
    return second;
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

class UpdateScenario : public ::testing::Test, protected Update {
 protected:
  void SetUp() override { Prepare(); }
  using Update::Run;  // not the framework's own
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

// A folder's entries in the order the file system gives them, as the
// program's walk meets them.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// The medium's entries in walk order, VERSION.INI left out: it goes last.
std::vector<std::string> MediumOrder(const std::string& dir) {
  std::vector<std::string> names = Entries(dir);
  names.erase(std::remove(names.begin(), names.end(), "VERSION.INI"), names.end());
  return names;
}

// The two entries of a folder that differ only in letter case.
std::vector<std::string> CasePair(const std::string& dir) {
  std::vector<std::string> pair;
  for (const std::string& name : Entries(dir))
    for (const std::string& other : Entries(dir))
      if (name != other && Lower(name) == Lower(other)) pair.push_back(name);
  return pair;
}

// Something that makes a copy fail for real: a folder standing where the
// mirror should receive a file. (A read-only file there no longer does: the
// mirror's read-only bits are cleared like the installation's, since a copy
// cut short leaves one behind.) The folder holds a read-only file, so that
// nothing that empties folders removes it.
void PutFolderInTheWay(const std::string& base, const std::string& relative) {
  Scenario::Put(base, relative + "/pin", "in the way", true);
}

// Updates that fail at a copy (see Update::PutFilesOfAFailingUpdate).
class FailingUpdate : public UpdateScenario {
 protected:
  // Every file of the medium but VERSION.INI reached the mirror.
  void ExpectMirrorHasAllButTheReleaseLine() {
    Tree afterMirror = Scenario::ReadTree(MirrorDir());
    for (const auto& [path, state] : medium) {
      if (path.back() == '/' || path == "VERSION.INI") continue;
      EXPECT_EQ((FileState{state.bytes, false}), afterMirror[path]) << path;
    }
  }
};

// The medium's VERSION.INI comes last, so A.DLL is the first file, copied
// from a read-only medium.
TEST_F(FailingUpdate, FailureAtTheFirstFileRollsBack) {
  s.PutInstalled("A.DLL", "a 1.0");
  s.PutMedium("A.DLL", "a 2.0", true);
  s.PutMedium("VERSION.INI", "2.0\r\n", true);
  PutFolderInTheWay(MirrorDir(), "A.DLL");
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
  PutFilesOfAFailingUpdate();
  // The first file that the walk meets after some other entry.
  std::vector<std::string> order = MediumOrder(s.MediumDir());
  size_t at = 1;
  while (at < order.size() && order[at].find('.') == std::string::npos) at++;
  ASSERT_LT(at, order.size());
  std::string middle = order[at];
  PutFolderInTheWay(MirrorDir(), middle);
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
  EXPECT_EQ((FileState{"in the way", true}), afterMirror[middle + "/pin"]);
}

// The release line goes into the mirror before the installation: when that
// copy fails, every other file has reached the mirror, and the installation,
// its VERSION.INI included, is as it was.
TEST_F(FailingUpdate, FailureAtTheMirrorsReleaseLineLeavesTheInstalledOneOld) {
  PutFilesOfAFailingUpdate();
  PutFolderInTheWay(MirrorDir(), "VERSION.INI");
  Before();

  Run();

  ExpectRolledBack(kBlank + "VERSION.INI\r\n");
  ExpectMirrorHasAllButTheReleaseLine();
}

// A leftover of an older run in the backup folder, which emptying it cannot
// remove when another program holds it open, and which it used to keep when
// it was read-only. The rollback used to copy everything it found there
// back: LOCAL.CFG, not even on the medium, came back with its text of two
// releases ago; a leftover at the path of a medium file failed that file's
// backup, and the rollback installed the leftover. Now only this run's own
// backups go back.
TEST_F(FailingUpdate, LeftoversInTheBackupFolderAreNeverInstalled) {
  struct Case {
    const char* name;
    const char* leftover;  // its relative path in the backup folder
    bool held;             // held open; otherwise read-only
    const char* failing;   // where the update fails
  } const cases[] = {
      {"read-only, then a failing mirror copy", "LOCAL.CFG", false, "C.DAT"},
      {"held open, then a failing mirror copy", "LOCAL.CFG", true, "C.DAT"},
      {"read-only at a medium file's path, then a failing mirror copy", "B.DLL", false, "C.DAT"},
      {"held open at a medium file's path", "B.DLL", true, "B.DLL"},
      {"held open at VERSION.INI's path", "VERSION.INI", true, "VERSION.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.PutFilesOfAFailingUpdate();
    one.s.PutInstalled("VERSION.INI", "1.0\r\n");
    Scenario::Put(one.BackupDir(), c.leftover, "from two releases ago", !c.held);
    if (std::string(c.failing) != c.leftover) PutFolderInTheWay(one.MirrorDir(), c.failing);
    one.Before();
    if (c.held) one.s.HoldFile(one.BackupDir() + "/" + c.leftover);

    one.Run();
    one.s.ReleaseFiles();

    one.ExpectRolledBack(kBlank + c.failing + "\r\n");
    Tree afterBackup = Scenario::ReadTree(one.BackupDir());
    if (c.held)
      EXPECT_EQ((FileState{"from two releases ago", false}), afterBackup[c.leftover]);
    else  // emptied away; at a medium file's path, this run may have backed that file up anew
      EXPECT_NE("from two releases ago", afterBackup[c.leftover].bytes);
  }
}

// The program runs under code page 932 unless LC_ALL names another locale.
bool RunsUnderCodePage932() {
  const char* locale = getenv("LC_ALL");
  return !locale || !*locale || strncmp(locale, "ja_JP", 5) == 0;
}

// A folder of the medium that cannot be listed used to add nothing, and the
// update reported success with its files missing; a name that leads out of
// the installation was installed there (D:\EVIL.DLL); two names that differ
// only in letter case crashed the update or failed it halfway. Each now
// fails the update before anything is changed, naming what cannot be
// installed as a failed file is named.
TEST_F(UpdateScenario, MediumThatCannotBeInstalledWholeChangesNothing) {
  const std::string longName(50, 'L');
  std::string deep = longName;
  for (int i = 0; i < 4; i++) deep += "/" + longName;
  // "Q:\APLI\PGM\" and five such names: the fifth folder's pattern reaches 260 bytes.
  std::string deepDos = deep;
  std::replace(deepDos.begin(), deepDos.end(), '/', '\\');
  struct Case {
    const char* name;
    std::function<void(Scenario&)> make;
    std::string named;       // empty: either of two names that differ in letter case
    bool needsUnreadable;    // a folder without read permission
  } const cases[] = {
      {"A.DAT and a.dat",
       [](Scenario& one) { one.PutMedium("A.DAT", "upper"); one.PutMedium("a.dat", "lower"); }, "", false},
      {"VERSION.INI and version.ini",
       [](Scenario& one) { one.PutMedium("version.ini", "3.0\r\n"); }, "", false},
      {"a name that leads out of the installation",
       [](Scenario& one) { one.PutMedium("..\\..\\EVIL.DLL", "evil"); }, "..\\..\\EVIL.DLL", false},
      {"a folder that cannot be read",
       [](Scenario& one) { one.PutMedium("SUB/X.DAT", "x"); chmod((one.MediumDir() + "/SUB").c_str(), 0); },
       "SUB", true},
      {"the medium's folder itself cannot be read",
       [](Scenario& one) { chmod(one.MediumDir().c_str(), 0311); }, "Q:\\APLI\\PGM\\", true},
      {"a folder whose search pattern reaches 260 bytes",
       [&](Scenario& one) { one.PutMedium(deep + "/DEEP.DAT", "deep"); }, deepDos, false},
      {"a link back to an ancestor",
       [](Scenario& one) {
         one.PutMedium("SUB/X.DAT", "x");
         symlink("..", (one.MediumDir() + "/SUB/loop").c_str());
       },
       "SUB\\loop", false},
      // The name the release line is copied to before its rename: the file
      // used to be installed and then taken by that copy, missing after a
      // "succeeded".
      {"a file named as the incoming release line",
       [](Scenario& one) { one.PutMedium("version.ini.QVNEW", "not a release line"); }, "version.ini.QVNEW",
       false},
      // The record of an open update lies among the backups under its own
      // name: a backup of that name would take its place, and a folder of
      // that name would leave every later start unable to read it.
      {"a file named as the record of an open update",
       [](Scenario& one) { one.PutMedium("update.QVOPEN", "not a record"); }, "update.QVOPEN", false},
      {"a folder named as the record of an open update",
       [](Scenario& one) { one.PutMedium("UPDATE.qvopen/X.DAT", "x"); }, "UPDATE.qvopen\\X.DAT", false},
      // Names Windows cannot hold as files: a device opens the device, a
      // trailing dot or blank is dropped. Wine used to fail at them in the
      // middle of the update, the twin to install them.
      {"a device name with an extension", [](Scenario& one) { one.PutMedium("AUX.DAT", "aux"); }, "AUX.DAT",
       false},
      {"a device name in a folder", [](Scenario& one) { one.PutMedium("SUB/nul", "nul"); }, "SUB\\nul", false},
      {"a device name in lower case", [](Scenario& one) { one.PutMedium("con.txt", "con"); }, "con.txt", false},
      {"a name ending in a dot", [](Scenario& one) { one.PutMedium("DOT.DAT.", "dot"); }, "DOT.DAT.", false},
      {"a name ending in a blank", [](Scenario& one) { one.PutMedium("SUB/SP.DAT ", "x"); }, "SUB\\SP.DAT ",
       false},
      // More names Windows reserves for devices, which used to pass the check
      // and fail in the middle of the copies, the mirror left partly new, and
      // every later start the same way.
      {"COM0", [](Scenario& one) { one.PutMedium("COM0.DAT", "com0"); }, "COM0.DAT", false},
      {"LPT0 in a folder", [](Scenario& one) { one.PutMedium("SUB/lpt0", "lpt0"); }, "SUB\\lpt0", false},
      {"CONIN$", [](Scenario& one) { one.PutMedium("CONIN$", "conin"); }, "CONIN$", false},
      {"CONOUT$ with an extension", [](Scenario& one) { one.PutMedium("conout$.log", "conout"); }, "conout$.log",
       false},
      // COM with a superscript one: a device in code page 1252 (byte B9). In
      // code page 932, which has no such character, Windows' and Wine's
      // ANSI names give its best fit, "1" (COM1.DAT, a device again); the
      // twin, which has no best-fit table, gives "?", which no name holds.
      {"a superscript digit", [](Scenario& one) { one.PutMedium("COM\xC2\xB9.DAT", "com1"); },
       !RunsUnderCodePage932()                        ? "COM\xB9.DAT"
       : Scenario::CurrentRunner() == Runner::Wine ? "COM1.DAT"
                                                      : "COM?.DAT",
       false},
      // Characters no file name may hold.
      {"a wildcard", [](Scenario& one) { one.PutMedium("A*B.DAT", "star"); }, "A*B.DAT", false},
      {"a colon", [](Scenario& one) { one.PutMedium("SUB/A:B.DAT", "colon"); }, "SUB\\A:B.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.s.PutInstalled("A.DLL", "a 1.0");
    one.s.PutMedium("A.DLL", "a 2.0", true);
    Scenario::Put(one.BackupDir(), "OLD.DAT", "kept until an update starts copying");
    c.make(one.s);
    one.Before();
    Tree backupBefore = Scenario::ReadTree(one.BackupDir());

    // Root reads every folder: the twin runs as an ordinary user, as the
    // Windows build does under Wine.
    qv::RunOptions options;
    options.ordinaryUser = c.needsUnreadable;
    one.Run(options);
    chmod(one.s.MediumDir().c_str(), 0755);
    chmod((one.s.MediumDir() + "/SUB").c_str(), 0755);

    // Of two names that differ in letter case the second that the walk
    // meets is named, and Wine's walk order is not the host's.
    std::string named = c.named;
    for (const std::string& name : c.named.empty() ? CasePair(one.s.MediumDir()) : std::vector<std::string>())
      if (one.Log().find(kBlank + name + "\r\n") != std::string::npos) named = name;
    one.ExpectRolledBack(kBlank + named + "\r\n");
    Tree afterInstalled = Installed(one.s);
    EXPECT_EQ(one.installed, afterInstalled) << qv::DescribeDifference(one.installed, afterInstalled);
    Tree afterMirror = Scenario::ReadTree(one.MirrorDir());
    EXPECT_EQ(one.mirror, afterMirror) << qv::DescribeDifference(one.mirror, afterMirror);
    Tree afterBackup = Scenario::ReadTree(one.BackupDir());
    EXPECT_EQ(backupBefore, afterBackup) << qv::DescribeDifference(backupBefore, afterBackup);
    EXPECT_FALSE(Scenario::ReadTree(one.s.DriveD()).count("EVIL.DLL"));
    EXPECT_FALSE(Scenario::ReadTree(one.Cat()).count("EVIL.DLL"));
  }
}

// A start killed in the middle of an update leaves the medium's read-only
// bit on a mirror file (between its copy and the clearing of the bit), or,
// with Windows' CopyFile, a truncated read-only file; every later start
// used to fail at it and roll back. The next start now completes the
// update, the mirror included.
TEST_F(UpdateScenario, NextStartCompletesAnUpdateKilledMidway) {
  struct Case {
    const char* name;
    std::string mirrorBytes;     // what the killed run left at the mirror's A.DLL
    std::string installedBytes;  // and at the installed A.DLL, read-only as well
  } const cases[] = {
      {"killed after the mirror copy", "a 2.0", "a 2.0"},
      {"killed in the middle of the mirror copy", "a 2", "a 2.0"},
      {"killed in the middle of the installed copy", "", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.s.PutInstalled("B.DLL", "b 1.0");
    one.s.PutInstalled("A.DLL", c.installedBytes, true);
    if (!c.mirrorBytes.empty()) Scenario::Put(one.MirrorDir(), "A.DLL", c.mirrorBytes, true);
    one.s.PutMedium("A.DLL", "a 2.0", true);
    one.s.PutMedium("B.DLL", "b 2.0", true);
    one.s.PutMedium("VERSION.INI", "2.0\r\n", true);
    one.Before();

    one.Run();

    Tree expectInstalled = Overlay(one.installed, one.medium);
    Tree afterInstalled = Installed(one.s);
    EXPECT_EQ(expectInstalled, afterInstalled) << qv::DescribeDifference(expectInstalled, afterInstalled);
    Tree expectMirror = Overlay(one.mirror, one.medium);
    expectMirror["translations/"] = FileState();  // made up front, as always
    Tree afterMirror = Scenario::ReadTree(one.MirrorDir());
    EXPECT_EQ(expectMirror, afterMirror) << qv::DescribeDifference(expectMirror, afterMirror);
    Tree expectBackup;
    Place(expectBackup, "A.DLL", {c.installedBytes, false});
    Place(expectBackup, "B.DLL", {"b 1.0", false});
    Place(expectBackup, "VERSION.INI", {"2.0\r\n", false});
    Tree afterBackup = Scenario::ReadTree(one.BackupDir());
    EXPECT_EQ(expectBackup, afterBackup) << qv::DescribeDifference(expectBackup, afterBackup);
    EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", one.Log());
    EXPECT_EQ(std::vector<std::string>{""}, one.s.CatalogStarts());
  }
}

// A NUL byte in the installed release line used to reach the log, where
// writing stopped at it: the version line lost " -> 2.0" and its line end,
// and the next entry ran on. The line now ends at the NUL.
TEST_F(UpdateScenario, NulInTheReleaseLineEndsItInTheLog) {
  s.PutInstalledVersion(std::string("1.0\0 broken\r\n", 13));
  s.PutMedium("A.DLL", "a 2.0");
  Before();

  Run();

  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
  EXPECT_EQ("2.0\r\n", ReadFile(s.InstallDir() + "/VERSION.INI"));
  EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
}

// Emptying the backup folder followed a linked folder left in it and deleted
// the files of whatever folder the link named; the twin then kept the link,
// which Windows removes as a link.
TEST_F(UpdateScenario, LinkedFolderInTheBackupFolderIsNotEmptied) {
  Scenario::Put(Cat(), "ELSEWHERE/KEEP.DAT", "not the backup's");
  mkdir(BackupDir().c_str(), 0755);
  ASSERT_EQ(0, symlink((Cat() + "/ELSEWHERE").c_str(), (BackupDir() + "/LINK").c_str()));
  s.PutMedium("A.DLL", "a 2.0");
  Before();

  Run();

  EXPECT_EQ("not the backup's", ReadFile(Cat() + "/ELSEWHERE/KEEP.DAT"));
  struct stat link;
  bool linkStays = lstat((BackupDir() + "/LINK").c_str(), &link) == 0;
  if (Scenario::CurrentRunner() == Runner::Wine)
    // Wine 8's RemoveDirectoryA removes the folder a link names, when it is
    // empty, and keeps the link; Windows removes a directory link.
    EXPECT_TRUE(linkStays) << "Wine now removes a directory link: expect it gone here too";
  else
    EXPECT_FALSE(linkStays) << "the link stayed in the backup folder";
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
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
    if (c.fail) PutFolderInTheWay(one.DriveD() + "/CAT/QRBDATA/APLI", "A.DLL");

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

// An installation whose folder has no "APLI" in its path is its own mirror.
// The mirror copy, made from the file just installed, used to copy each file
// onto itself and fail every update; each installed copy is now its mirror
// copy, and the update succeeds.
TEST_F(UpdateScenario, InstallationWithoutApliIsItsOwnMirror) {
  const std::string dir = s.DriveD() + "/CAT/PROG";
  Scenario::Put(dir, "QRBENV.INI", Environment(1));
  Scenario::Put(dir, "VERSION.INI", "1.0\r\n");
  Scenario::Put(dir, "A.DLL", "a 1.0");
  Scenario::Put(dir, "vorex.exe", ReadFile(s.InstallDir() + "/vorex.exe"));
  chmod((dir + "/vorex.exe").c_str(), 0755);
  s.PutMedium("VERSION.INI", "2.0\r\n", true);
  s.PutMedium("A.DLL", "a 2.0", true);
  s.PutMedium("NEW/B.DAT", "b new", true);
  qv::RunOptions options;
  options.currentDir = dir;

  Run(options);

  Tree expected;
  Place(expected, "A.DLL", {"a 2.0", false});
  Place(expected, "NEW/B.DAT", {"b new", false});
  Place(expected, "VERSION.INI", {"2.0\r\n", false});
  Tree after = FilesOf(Scenario::ReadTree(dir));
  for (const char* own : {"QRBENV.INI", "vorex.exe", "vorex.log", "Lintrosk.log"}) after.erase(own);
  EXPECT_EQ(FilesOf(expected), after) << qv::DescribeDifference(FilesOf(expected), after);
  // Without "\APLI\" the log lies in the installation itself.
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n",
            MaskTimeStamps(ReadFile(dir + "/Lintrosk.log")));
  EXPECT_EQ("\r\n", ReadFile(dir + "/vorex.log")) << "the catalog was not started once without parameters";
  Tree backup = FilesOf(Scenario::ReadTree(s.DriveD() + "/CAT/PROG_BAK"));
  EXPECT_EQ("a 1.0", backup["A.DLL"].bytes);
  EXPECT_FALSE(Scenario::ReadTree(s.DriveD() + "/CAT").count("QRBDATA/")) << "a mirror apart was made";
}

// --- an update cut short, and every start after it -------------------------

// The test build of the twin can kill itself right after a chosen call;
// neither build has another way to stop at a known place. It makes the state
// of an update killed half-way for both builds: the files it leaves are what
// the program under test meets at its next start.
using qv::RunTestBuild;

// An update of the files of a failing update (Update::PutFilesOfAFailingUpdate)
// over an installation whose A.DLL is read-only, killed right after the
// copy that replaces the installed B.DLL is written and closed: the files
// before it in the walk are installed, B.DLL holds the new bytes, its mirror
// copy and the rest are not made. `prepare` gives each
// installation the same files. The medium's B.DLL is of the same size as
// the installed one and a day newer, as a release's files are: only its last
// write tells the new bytes from the original, as it does for a start that
// looks for the last file changed (files written within one tick of the
// host's clock share their last write).
void KillHalfway(Update& one) {
  auto prepare = [](Update& u) {
    u.Prepare();
    u.PutFilesOfAFailingUpdate();
    u.s.PutInstalled("A.DLL", "a 1.0", true);
    struct timeval later[2];
    gettimeofday(&later[0], nullptr);
    later[0].tv_sec += 86400;
    later[1] = later[0];
    utimes((u.s.MediumDir() + "/B.DLL").c_str(), later);
  };
  // The call's number, from a fault-free run of the same files.
  Update traced;
  prepare(traced);
  const std::string trace = traced.s.DriveD() + "/../trace";
  ASSERT_TRUE(RunTestBuild(traced.s, "count", trace).finished);
  std::istringstream lines(ReadFile(trace));
  long call = 0;
  for (std::string line; call == 0 && std::getline(lines, line);) {
    std::istringstream fields(line);
    long number;
    std::string operation, arguments;
    fields >> number >> operation;
    std::getline(fields, arguments);
    if (operation == "CloseHandle" && arguments == " D:\\CAT\\APLI\\B.DLL") call = number;
  }
  ASSERT_NE(0, call) << "the fault-free run wrote no copy over B.DLL:\n" << ReadFile(trace);

  prepare(one);
  one.Before();
  qv::RunResult killed = RunTestBuild(one.s, "crash:" + std::to_string(call));
  ASSERT_TRUE(killed.finished);
  ASSERT_EQ(128 + 9, killed.exitStatus) << "the test build was not killed at call " << call;
  ASSERT_EQ((FileState{"b 2.0", false}), Installed(one.s)["B.DLL"]) << "not killed half-way";
  ASSERT_EQ(T + "1.0 -> 2.0\r\n", one.Log());
}

bool IsMediumFile(const Update& one, std::string named) {
  std::replace(named.begin(), named.end(), '\\', '/');
  return one.medium.count(named) && named.back() != '/';
}

// Killed half-way, the update is open: the files it replaced have only their
// backups left as originals, and the files it added are known as new to the
// record alone. A start that fails at a later file, and a start without the
// medium (taken out of the drive after the crash), each used to leave two
// releases under the old release line; each now puts the original back
// whole, read-only bits included, and says so in the log. The mirror keeps
// the copies the killed start made.
TEST_F(UpdateScenario, AnUpdateKilledHalfwayIsUndoneByEveryStartThatCannotCompleteIt) {
  struct Case {
    const char* name;
    std::function<void(Update&)> make;
    const char* named;  // the file the failure names; empty: any file of the medium
  } const cases[] = {
      {"a start that fails at a later file",
       [](Update& one) { PutFolderInTheWay(one.MirrorDir(), "VERSION.INI"); }, "VERSION.INI"},
      // The copy over B.DLL was the last change the killed start began.
      {"a start without the medium", [](Update& one) { one.s.RemoveMedium(); }, "B.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    KillHalfway(one);
    if (HasFailure()) return;
    c.make(one);

    one.Run();

    Tree before = FilesOf(one.installed), after = FilesOf(Installed(one.s));
    EXPECT_EQ(before, after) << qv::DescribeDifference(before, after);
    std::string log = one.Log();
    std::string opening = T + "1.0 -> 2.0\r\n" + T + "1.0 -> 2.0\r\n" + T + kFailedEnglish + "\r\n" + kBlank;
    ASSERT_EQ(opening, log.substr(0, opening.size())) << log;
    std::string named = log.substr(opening.size());
    ASSERT_EQ("\r\n", named.substr(named.size() - 2)) << log;
    named.resize(named.size() - 2);
    if (*c.named) EXPECT_EQ(c.named, named);
    else EXPECT_TRUE(IsMediumFile(one, named)) << "names no file of the medium: " << named;
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
  }
}

// A rollback cut short in the middle of putting an original back leaves it
// beside the installed file, under the name the restore gives it; the start
// that completes the update instead removes it, as it has no use for it.
TEST_F(UpdateScenario, AnOriginalLeftOnItsWayBackIsRemovedByTheStartThatCompletes) {
  Update one;
  KillHalfway(one);
  if (HasFailure()) return;
  one.s.PutInstalled("B.DLL.qvback", "b 1.0");

  one.Run();

  Tree expected = Overlay(one.installed, one.medium);
  Tree after = Installed(one.s);
  EXPECT_EQ(expected, after) << qv::DescribeDifference(expected, after);
  EXPECT_EQ(std::vector<std::string>{""}, one.s.CatalogStarts());
}

// Undone without the medium, the update is closed: with the medium back, the
// next start makes it anew, from the original release.
TEST_F(UpdateScenario, AnUpdateUndoneWithoutTheMediumIsMadeAnewWithIt) {
  Update one;
  KillHalfway(one);
  if (HasFailure()) return;
  one.s.RemoveMedium();
  one.Run();
  for (const auto& [path, state] : one.medium)
    if (path.back() != '/') Scenario::Put(one.s.MediumDir(), path, state.bytes, state.readOnly);

  one.Run();

  Tree expected = Overlay(one.installed, one.medium);
  Tree after = Installed(one.s);
  EXPECT_EQ(expected, after) << qv::DescribeDifference(expected, after);
  Tree backup = FilesOf(Scenario::ReadTree(one.BackupDir()));
  Tree expectedBackup = {{"A.DLL", {"a 1.0", false}}, {"B.DLL", {"b 1.0", false}},
                         {"translations/T.INI", {"t 1.0", false}}, {"VERSION.INI", {"2.0\r\n", false}}};
  EXPECT_EQ(expectedBackup, backup) << qv::DescribeDifference(expectedBackup, backup);
  std::string log = one.Log();
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", log.substr(log.rfind(T + "1.0 -> 2.0"))) << log;
  EXPECT_EQ((std::vector<std::string>{"-v", ""}), one.s.CatalogStarts());
}

// A program holding a replaced file while the update is undone (a scanner, a
// viewer) used to leave it new under the old release line, the log saying
// only "failed": every later start then took the new bytes for the
// original. The update now stays open, and the start after the file is let
// go finishes undoing it.
TEST_F(UpdateScenario, AReplacedFileHeldThroughTheRollbackIsPutBackByTheNextStart) {
  Update one;
  KillHalfway(one);
  if (HasFailure()) return;
  one.s.RemoveMedium();
  one.s.HoldFile(one.s.InstallDir() + "/B.DLL");

  one.Run();
  one.s.ReleaseFiles();

  EXPECT_EQ("b 2.0", Installed(one.s)["B.DLL"].bytes) << "the held file was replaced after all";
  EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());

  one.Run();

  Tree before = FilesOf(one.installed), after = FilesOf(Installed(one.s));
  EXPECT_EQ(before, after) << qv::DescribeDifference(before, after);
  EXPECT_EQ((std::vector<std::string>{"-v", "-v"}), one.s.CatalogStarts());
}

// Started twice within a second (a double click, the medium's autorun beside
// a shortcut), both used to update side by side: the second emptied the
// backup folder and backed up the first one's new files. Here the first
// waits for the catalog to close; the catalog closes, and a second start
// comes before the first has seen it. The second now changes nothing and
// starts no catalog, and the first updates alone.
TEST_F(UpdateScenario, ASecondStartWhileAnUpdateIsUnderWayChangesNothing) {
  PutFilesOfAFailingUpdate();
  Before();

  SecondStart second = RunWithASecondStartAtTheBox(qv::RunOptions());

  EXPECT_TRUE(second.result.finished);
  EXPECT_EQ(installed, second.installed) << qv::DescribeDifference(installed, second.installed);
  EXPECT_EQ("", second.log);
  EXPECT_EQ(std::vector<std::string>{}, second.starts);
  EXPECT_EQ(Overlay(installed, medium), Installed(s));
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
  EXPECT_EQ(std::vector<std::string>{""}, s.CatalogStarts());
}

// Started in two sessions of one PC (fast user switching, a terminal
// server), both used to update side by side, for each session's start took
// a lock of its own: the second updated while the first waited, and the
// first then saved the new files as the originals. Here the first waits for
// the catalog to close; the catalog closes, and a start in another session,
// of the same user or of another, comes before the first has seen it. It
// changes nothing and starts no catalog, and the first updates alone.
TEST_F(UpdateScenario, AStartInAnotherSessionWhileAnUpdateIsUnderWayChangesNothing) {
  if (Scenario::CurrentRunner() == Runner::Wine)
    GTEST_SKIP() << "Wine 8 emulates no sessions: every process of one WINEPREFIX is in its one session";
  struct Case {
    const char* name;
    bool otherUser;  // natively as root: the second start as the ordinary user
  } const cases[] = {
      {"the same user's other session", false},
      {"another user's session", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.PutFilesOfAFailingUpdate();
    one.Before();
    qv::RunOptions elsewhere;
    elsewhere.secondSession = true;
    elsewhere.ordinaryUser = c.otherUser;

    SecondStart second = one.RunWithASecondStartAtTheBox(elsewhere);

    EXPECT_TRUE(second.result.finished);
    EXPECT_EQ(0, second.result.exitStatus) << "the second start could not run at all";
    EXPECT_EQ(one.installed, second.installed) << qv::DescribeDifference(one.installed, second.installed);
    EXPECT_EQ("", second.log);
    EXPECT_EQ(std::vector<std::string>{}, second.starts);
    one.ExpectSucceeded();
    Tree backup = Scenario::ReadTree(one.BackupDir());
    for (const char* original : {"A.DLL", "B.DLL", "translations/T.INI"})
      EXPECT_EQ(one.installed[original].bytes, backup[original].bytes) << original;
  }
}

// --- files other programs hold ------------------------------------------------

// Another program (qvhold, a process of its own on both runners) holds a
// file the update changes. Held for a moment, it is let go once the update
// has begun, the announcement in the log: the update waits for it and
// succeeds. (Natively the update has met the hold by then; under Wine,
// where a holder's start and release take longer, it may not have; both
// must end whole. The fault passes hold every file the update touches at
// the very call, whatever the speed.)
TEST_F(UpdateScenario, AFileHeldForAMomentIsWaitedFor) {
  struct Case {
    const char* name;
    std::string file;  // relative to D:\CAT
    qv::HoldShare shares;
  } const cases[] = {
      {"an installed file, by a program that shares nothing", "APLI/B.DLL", qv::HoldShare::None},
      {"an installed file, by a viewer that shares reading", "APLI/A.DLL", qv::HoldShare::Read},
      {"a mirror file, by a program that shares nothing", "QRBDATA/APLI/A.DLL", qv::HoldShare::None},
      {"a leftover in the backup folder, by a program that shares nothing", "APLI_BAK/OLD.DAT",
       qv::HoldShare::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.PutFilesOfAFailingUpdate();
    Scenario::Put(one.MirrorDir(), "A.DLL", "a 1.0 in the mirror");
    Scenario::Put(one.BackupDir(), "OLD.DAT", "from the last update");
    one.Before();

    one.RunHoldingUntilTheUpdateBegins({one.Cat() + "/" + c.file}, c.shares);

    one.ExpectSucceeded();
  }
}

// Held for good, a file the update must replace fails the update once the
// waits are over, 10 s, as it failed at once before: rolled back whole, the
// log naming the file, the catalog started with "-v". A log collector
// holding the log the whole time, sharing everything as such programs do,
// costs the log no line.
TEST_F(UpdateScenario, AFileHeldForGoodFailsTheUpdateAfterTheWait) {
  PutFilesOfAFailingUpdate();
  Before();
  s.HoldFile(s.InstallDir() + "/B.DLL", qv::HoldShare::None);
  Scenario::Put(LogDir(), "Lintrosk.log", "");
  s.HoldFile(LogDir() + "/Lintrosk.log", qv::HoldShare::All);

  Run();
  s.ReleaseFiles();

  Tree before = FilesOf(installed), after = FilesOf(Installed(s));
  EXPECT_EQ(before, after) << qv::DescribeDifference(before, after);
  EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kFailedEnglish + "\r\n" + kBlank + "B.DLL\r\n", Log());
  EXPECT_EQ(std::vector<std::string>{"-v"}, s.CatalogStarts());
}

// --- what start-up reads while other programs hold it -------------------------

// The record of an update begun from 1.0 towards 2.0 that changed nothing
// yet, as a start cut short right after its first note leaves it.
void PutOpenRecord(Update& one) {
  Scenario::Put(one.BackupDir(), "UPDATE.qvopen",
                "quorvane update record\r\nfrom 1.0\r\nto 2.0\r\nnew C.DAT\r\n");
}

// Start-up reads the release lines, the record of an open update and the
// translation file while a scanner, an indexer or another PC updating from
// the same medium may be reading them too. A reader that shares reading,
// as such programs do, used to make the file read as missing: a PC with
// the medium's VERSION.INI read elsewhere skipped its update, one with its
// own read elsewhere started nothing at all. Held so while start-up reads,
// let go once the update has begun (the catalog's files are replaced
// then), none of them keeps the update from running.
TEST_F(UpdateScenario, StartUpReadsBesideOtherReaders) {
  const char* const files[] = {"APLI/VERSION.INI", "APLI/translations/quorva_01.ini", "APLI_BAK/UPDATE.qvopen"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    Update one;
    one.Prepare();
    one.PutFilesOfAFailingUpdate();
    bool record = std::string(file).find("qvopen") != std::string::npos;
    if (record) PutOpenRecord(one);
    one.Before();

    one.RunHoldingUntilTheUpdateBegins({one.Cat() + "/" + file, one.s.MediumDir() + "/VERSION.INI"},
                                       qv::HoldShare::Read);

    one.ExpectSucceeded();
  }
}

// Held for good by a program that shares nothing, a file start-up must read
// is a held file, not a missing one: the installation is there, so the
// catalog starts with "-v", and nothing changes until a start can read it.
// With an update open, its record must never be taken for closed because
// the installed release line could not be read: the next update would
// empty the backup folder, the only copy of the originals.
TEST_F(UpdateScenario, AStartUpReadHeldForGoodChangesNothing) {
  struct Case {
    const char* file;  // relative to D:\CAT, or on the medium
    bool openRecord;
  } const cases[] = {
      {"APLI/VERSION.INI", false},
      {"APLI/VERSION.INI", true},
      {"medium VERSION.INI", true},
      {"APLI/translations/quorva_01.ini", false},
      {"APLI_BAK/UPDATE.qvopen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.openRecord ? ", an update open" : ""));
    Update one;
    one.Prepare();
    one.PutFilesOfAFailingUpdate();
    if (c.openRecord) PutOpenRecord(one);
    one.Before();
    Tree before = Scenario::ReadTree(one.s.DriveD());
    std::string file = c.file;
    one.s.HoldFile(file == "medium VERSION.INI" ? one.s.MediumDir() + "/VERSION.INI" : one.Cat() + "/" + file);

    one.Run();
    one.s.ReleaseFiles();

    Tree after = Scenario::ReadTree(one.s.DriveD());
    after.erase("CAT/APLI/vorex.log");
    EXPECT_EQ(before, after) << qv::DescribeDifference(before, after);
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
  }
}

// --- the log after a cut -----------------------------------------------------

// A line written and never flushed before a power cut reads as NUL bytes;
// the next line used to be appended after them, glued to them. The start
// that appends cuts them off first, and the log reads line by line.
TEST_F(UpdateScenario, TheLogLosesTheZerosACutLeftAtItsEnd) {
  PutFilesOfAFailingUpdate();
  Before();
  std::string earlier = "2024/04/01 09:00:00 " + std::string(kSucceededEnglish) + "\r\n";
  Scenario::Put(LogDir(), "Lintrosk.log", earlier + std::string(58, '\0'));

  Run();

  EXPECT_EQ(MaskTimeStamps(earlier) + T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", Log());
}

// Cut after the installed release line was replaced and before the success
// line reached the disk, the update is complete but its outcome was never
// logged. Its record says so: the next start logs the success once, gives
// the release line the attributes the update would have left it, removes
// the record, and starts the catalog as every start with nothing to update
// does.
TEST_F(UpdateScenario, AnUpdateCompleteButUnloggedIsLoggedByTheNextStart) {
  struct Case {
    const char* name;
    std::string logEnd;  // after the announcement
    std::string expectedEnd;
  } const cases[] = {
      {"the success line never written", "", T + kSucceededEnglish + "\r\n"},
      {"the success line lost to a power cut", std::string(55, '\0'), T + kSucceededEnglish + "\r\n"},
      {"the success line on the disk", "2024/04/01 09:00:05 " + std::string(kSucceededEnglish) + "\r\n",
       T + kSucceededEnglish + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.PutFilesOfAFailingUpdate();
    for (const auto& [path, state] : Scenario::ReadTree(one.s.MediumDir()))
      if (path.back() != '/') one.s.PutInstalled(path, state.bytes, path == "VERSION.INI");
    PutOpenRecord(one);
    Scenario::Put(one.LogDir(), "Lintrosk.log", "2024/04/01 09:00:00 1.0 -> 2.0\r\n" + c.logEnd);

    one.Run();

    EXPECT_EQ(T + "1.0 -> 2.0\r\n" + c.expectedEnd, one.Log());
    EXPECT_FALSE(Installed(one.s)["VERSION.INI"].readOnly);
    EXPECT_FALSE(Scenario::ReadTree(one.BackupDir()).count("UPDATE.qvopen")) << "the record stays";
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
  }
}

// --- what a failure names ------------------------------------------------------

// A file standing where the backup folder goes: no original can be saved,
// so the update fails before it changes anything. The log used to name the
// first file of the medium's listing, which never failed, and a different
// one on each platform; it names the release line, the update's last
// change, as any failure before the first change does.
TEST_F(UpdateScenario, ABackupFolderThatCannotBeMadeFailsNamingTheReleaseLine) {
  PutFilesOfAFailingUpdate();
  Scenario::Put(Cat(), "APLI_BAK", "a file where the backup folder goes");
  Before();

  Run();

  ExpectRolledBack(kBlank + "VERSION.INI\r\n");
  EXPECT_EQ((FileState{"a file where the backup folder goes", false}), Scenario::ReadTree(Cat())["APLI_BAK"]);
}


// --- a release line an editor marked -----------------------------------------

// A release line as an administrator's editor saves it, with a byte-order
// mark.
struct MarkedLine {
  const char* name;
  std::string (*file)(const std::string& line);
};

std::string Utf8Marked(const std::string& line) { return "\xEF\xBB\xBF" + line + "\r\n"; }

std::string Utf16Marked(const std::string& line) {
  std::string bytes = "\xFF\xFE";
  for (char ch : line + "\r\n") bytes += std::string(1, ch) + '\0';
  return bytes;
}

const MarkedLine kMarkedLines[] = {{"UTF-8 mark", Utf8Marked}, {"UTF-16 mark", Utf16Marked}};

// The mark used to be read as part of the release line: a marked medium
// installed once, and from then on the installed line sorted after every
// plain one, so that no plain release ever installed again, with no word in
// the log. The installed VERSION.INI keeps the medium's bytes, mark and all;
// the dialog, the log and the order see the line without it.
TEST_F(UpdateScenario, AMarkedReleaseInstallsAndAPlainOneAfterIt) {
  for (const MarkedLine& marked : kMarkedLines) {
    SCOPED_TRACE(marked.name);
    Update one;
    one.Prepare();
    one.s.PutInstalled("CATALOG.DLL", "engine 1.0");
    one.s.PutMedium("CATALOG.DLL", "engine 2.0");
    one.s.PutMediumVersion(marked.file("2.0"));
    one.Before();

    qv::RunResult first = one.Run();

    one.ExpectSucceeded();
    EXPECT_EQ(marked.file("2.0"), Installed(one.s)["VERSION.INI"].bytes);

    one.s.PutMedium("CATALOG.DLL", "engine 3.0");
    one.s.PutMediumVersion("3.0\r\n");
    one.Before();

    qv::RunResult second = one.Run();

    Tree expected = Overlay(one.installed, one.medium);
    Tree after = Installed(one.s);
    EXPECT_EQ(expected, after) << qv::DescribeDifference(expected, after);
    const std::string succeeded = T + kSucceededEnglish + "\r\n";
    EXPECT_EQ(T + "1.0 -> 2.0\r\n" + succeeded + T + "2.0 -> 3.0\r\n" + succeeded, one.Log());
    EXPECT_EQ((std::vector<std::string>{"", ""}), one.s.CatalogStarts());
    if (Scenario::CurrentRunner() == Runner::Native) {
      EXPECT_NE(std::string::npos, first.stdoutText.find("\n  1002: 2.0\n")) << first.stdoutText;
      EXPECT_NE(std::string::npos, second.stdoutText.find("\n  1001: 2.0\n")) << second.stdoutText;
    }
  }
}

// The same release, marked on one side and plain on the other, is nothing
// to update. A marked medium used to sort after the plain installed line
// and install its release again.
TEST_F(UpdateScenario, AMarkedLineEqualsThePlainOne) {
  struct Case {
    const char* name;
    std::string installed;
    std::string medium;
  } const cases[] = {
      {"installed UTF-8-marked", Utf8Marked("2.0"), "2.0\r\n"},
      {"installed UTF-16-marked", Utf16Marked("2.0"), "2.0\r\n"},
      {"medium UTF-8-marked", "2.0\r\n", Utf8Marked("2.0")},
      {"medium UTF-16-marked", "2.0\r\n", Utf16Marked("2.0")},
      {"installed UTF-16-marked, medium UTF-8-marked", Utf16Marked("2.0"), Utf8Marked("2.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update one;
    one.Prepare();
    one.s.PutInstalledVersion(c.installed);
    one.s.PutInstalled("CATALOG.DLL", "engine 2.0");
    one.s.PutMedium("CATALOG.DLL", "engine 2.0 again");
    one.s.PutMediumVersion(c.medium);
    one.Before();

    one.Run();

    Tree after = Installed(one.s);
    EXPECT_EQ(one.installed, after) << qv::DescribeDifference(one.installed, after);
    EXPECT_EQ("", one.Log());
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
  }
}

// The record of an open update names the lines without their marks. An
// update cut short after its rename, before its success line, left the
// medium's marked line installed: the next start knows it as the line the
// update installed, logs the success and removes the record.
TEST_F(UpdateScenario, AnUpdateCompleteToAMarkedLineIsLoggedByTheNextStart) {
  for (const MarkedLine& marked : kMarkedLines) {
    SCOPED_TRACE(marked.name);
    Update one;
    one.Prepare();
    one.s.PutMediumVersion(marked.file("2.0"));
    one.s.PutInstalledVersion(marked.file("2.0"));
    PutOpenRecord(one);
    Scenario::Put(one.LogDir(), "Lintrosk.log", "2024/04/01 09:00:00 1.0 -> 2.0\r\n");

    one.Run();

    EXPECT_EQ(T + "1.0 -> 2.0\r\n" + T + kSucceededEnglish + "\r\n", one.Log());
    EXPECT_FALSE(Scenario::ReadTree(one.BackupDir()).count("UPDATE.qvopen")) << "the record stays";
    EXPECT_EQ(marked.file("2.0"), Installed(one.s)["VERSION.INI"].bytes);
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
  }
}

}  // namespace
