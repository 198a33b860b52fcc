// A drive without room for what the update writes, on the twin and as
// quorvane.exe under Wine. The installation's drive D: is a file system of
// the test's own, a tmpfs of a fixed size (mounting needs root: without it
// each test skips), filled so that the installation fits and a chosen
// number of bytes stays free. Nothing used to look at the room: an update
// copied until the drive was full, rolled back, and left its backups and
// mirror copies taking the room, so that every later start failed the same
// way; and a rollback that ran out of room restoring a file tore it.
#include "common/SmallDrive.h"
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using qv::FileState;
using qv::Runner;
using qv::Scenario;
using qv::Tree;

const char kEnvironment[] = "[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=Q:\\\r\n";
const char kFailed[] = "An update of a program was failed.";
const char kSucceeded[] = "An update of a program succeeded.";
const std::string kBlank(20, ' ');
const unsigned long long kKiB = 1024;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// `size` bytes of a file as a release has it, no two alike.
std::string Bytes(const std::string& name, const std::string& release, size_t size) {
  std::string bytes;
  for (int line = 0; bytes.size() < size; line++)
    bytes += name + " of release " + release + ", line " + std::to_string(line) + "\r\n";
  bytes.resize(size);
  return bytes;
}

// Every line of the log without its time stamp, each ending in LF alone.
std::string Messages(const std::string& log) {
  std::string messages;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages += (line.size() > 20 ? line.substr(20) : "") + "\n";
  }
  return messages;
}

// The room a file takes on its file system; 0 when it is not there.
unsigned long long RoomOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (unsigned long long)info.st_blocks * 512 : 0;
}

// An installation of release 1.0 on a small D: of its own, and release 2.0
// on the medium, read-only as a CD is.
struct SmallInstallation {
  SmallInstallation(unsigned long long bigInstalled, unsigned long long bigOnMedium)
      : drive(s.DriveD(), 16 * 1024) {
    if (!drive.IsThere()) return;
    s.PutEnvironment(kEnvironment);
    s.PutInstalledVersion("1.0\r\n");
    s.PutTranslations(1, "MG922001=Updating.\r\nMB922001=The catalog is running.\r\n");
    s.InstallCatalog();
    mkdir(LogDir().c_str(), 0755);
    s.PutInstalled("BIG.DAT", Bytes("BIG.DAT", "1.0", bigInstalled));
    s.PutInstalled("SMALL.DAT", Bytes("SMALL.DAT", "1.0", 100));
    s.PutMedium("BIG.DAT", Bytes("BIG.DAT", "2.0", bigOnMedium), true);
    s.PutMedium("SMALL.DAT", Bytes("SMALL.DAT", "2.0", 120), true);
    s.PutMedium("VERSION.INI", "2.0\r\n", true);
  }

  std::string Cat() const { return s.DriveD() + "/CAT"; }
  std::string LogDir() const { return Cat() + "/LOG"; }
  std::string Log() const { return ReadFile(LogDir() + "/Lintrosk.log"); }
  std::string Record() const { return Cat() + "/APLI_BAK/UPDATE.qvopen"; }

  // The drive D: as the program left it, but for the lines the log and the
  // catalog's stand-in added.
  Tree DriveTree() const {
    Tree tree = Scenario::ReadTree(s.DriveD());
    tree.erase("CAT/LOG/Lintrosk.log");
    tree.erase("CAT/APLI/vorex.log");
    return tree;
  }
  // The room the log and the stand-in's record take.
  unsigned long long LogRoom() const {
    return RoomOf(LogDir() + "/Lintrosk.log") + RoomOf(s.InstallDir() + "/vorex.log");
  }

  Tree Installed() const {
    Tree files;
    for (const auto& [path, state] : Scenario::ReadTree(s.InstallDir()))
      if (path.back() != '/' && path != "vorex.log") files[path] = state;
    return files;
  }

  // The installation once release 2.0 is installed over `before`.
  Tree Updated(Tree before) const {
    for (const auto& [path, state] : Scenario::ReadTree(s.MediumDir()))
      if (path.back() != '/') before[path] = FileState{state.bytes, false};
    return before;
  }

  void Run() {
    qv::RunOptions options;
    if (Scenario::CurrentRunner() == Runner::Wine) options.timeoutSeconds = 240;
    EXPECT_TRUE(s.Run(options).finished) << "the update hung";
  }

  Scenario s;
  qv::SmallDrive drive;
};

// With room for the installation and not for the backups and mirror
// copies as well, the update used to copy until the drive was full, roll
// back and leave it so, every later start failing the same way. It now
// fails before it changes anything, naming the first file that does not
// fit: D: holds what it held and has the room it had, but for the log's
// new lines and the stand-in's record of its start with "-v". With room
// enough it runs; the originals the last update left in the backup folder,
// which it empties first, count as room.
TEST(RoomScenario, AnUpdateWithoutRoomFailsBeforeAnyChange) {
  struct Case {
    const char* name;
    unsigned long long freeKiB;
    bool lastUpdatesBackups;
    bool fits;
  } const cases[] = {
      // BIG.DAT's backup and its mirror copy take 1 MiB; the rest a few
      // clusters.
      {"room for BIG.DAT's backup, not for its mirror copy too", 768, false, false},
      {"room for everything", 1536, false, true},
      {"room once the last update's backups are gone", 768, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallInstallation one(512 * kKiB, 512 * kKiB);
    if (!one.drive.IsThere()) GTEST_SKIP() << one.drive.WhyNot();
    if (c.lastUpdatesBackups) Scenario::Put(one.Cat() + "/APLI_BAK", "BIG.DAT", Bytes("BIG.DAT", "0.9", 512 * kKiB));
    ASSERT_TRUE(one.drive.LeaveFree(c.freeKiB * kKiB));
    const Tree installed = one.Installed();
    const Tree before = one.DriveTree();
    const unsigned long long freeBefore = one.drive.FreeBytes();

    one.Run();

    if (c.fits) {
      EXPECT_TRUE(one.Updated(installed) == one.Installed())
          << qv::DescribeDifference(one.Updated(installed), one.Installed());
      EXPECT_EQ("1.0 -> 2.0\n" + std::string(kSucceeded) + "\n", Messages(one.Log()));
      EXPECT_EQ(std::vector<std::string>{""}, one.s.CatalogStarts());
      continue;
    }
    const Tree after = one.DriveTree();
    EXPECT_TRUE(before == after) << qv::DescribeDifference(before, after);
    EXPECT_EQ("1.0 -> 2.0\n" + std::string(kFailed) + "\nBIG.DAT\n", Messages(one.Log()));
    EXPECT_NE(std::string::npos, one.Log().find(kBlank + "BIG.DAT\r\n")) << one.Log();
    EXPECT_EQ(freeBefore, one.drive.FreeBytes() + one.LogRoom()) << "the drive did not keep its room";
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
  }
}

// --- a rollback without room ------------------------------------------------

// The test build of the twin kills itself right after a chosen call: it
// makes, for both builds, the state of an update cut short right after it
// overwrote the installed BIG.DAT, its original saved.
using qv::RunTestBuild;

// The number of the call that copies the medium's BIG.DAT over the
// installed one, from a fault-free run of the test build on the same files.
long CopyOverBigDat() {
  SmallInstallation traced(600 * kKiB, 100 * kKiB);
  if (!traced.drive.IsThere()) return 0;
  const std::string trace = traced.s.DriveD() + "/../trace";
  if (!RunTestBuild(traced.s, "count", trace).finished) return 0;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    long number;
    std::string operation, arguments;
    fields >> number >> operation;
    std::getline(fields, arguments);
    if (operation == "CopyFileA" && arguments == " Q:\\APLI\\PGM\\BIG.DAT D:\\CAT\\APLI\\BIG.DAT") return number;
  }
  return 0;
}

// Cut short after overwriting the 600 KiB of the installed BIG.DAT with the
// medium's 100 KiB, the update is open; the drive then fills, leaving 200
// KiB. A start without the medium must undo it, and restoring BIG.DAT in
// place (emptied, then written) ran out of room half-way: the installed
// file was torn, neither release's. The original is now put back whole or
// not at all, so BIG.DAT stays as the cut left it, nothing is left beside
// it, and the update stays open. Once there is room, the next start undoes
// it whole, or with the medium back completes it.
TEST(RoomScenario, ARestoreWithoutRoomTearsNoFileAndLeavesTheUpdateOpen) {
  {
    SmallInstallation probe(1, 1);
    if (!probe.drive.IsThere()) GTEST_SKIP() << probe.drive.WhyNot();
  }
  long call = CopyOverBigDat();
  ASSERT_NE(0, call) << "the fault-free run made no copy over BIG.DAT";
  struct Case {
    const char* name;
    bool mediumBack;
  } const cases[] = {{"the next start, without the medium, undoes it", false},
                     {"the next start, with the medium, completes it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallInstallation one(600 * kKiB, 100 * kKiB);
    const Tree installed = one.Installed();
    const Tree medium = Scenario::ReadTree(one.s.MediumDir());
    qv::RunResult killed = RunTestBuild(one.s, "crash:" + std::to_string(call));
    ASSERT_TRUE(killed.finished);
    ASSERT_EQ(128 + 9, killed.exitStatus) << "the test build was not killed at call " << call;
    const std::string cut = Bytes("BIG.DAT", "2.0", 100 * kKiB);
    ASSERT_TRUE(cut == one.Installed()["BIG.DAT"].bytes) << "not cut short after the copy over BIG.DAT";
    one.s.RemoveMedium();
    ASSERT_TRUE(one.drive.LeaveFree(200 * kKiB));

    one.Run();

    const std::string restored = one.Installed()["BIG.DAT"].bytes;
    const bool originalsStart = restored == Bytes("BIG.DAT", "1.0", restored.size());
    EXPECT_TRUE(cut == restored) << "the restore without room tore the installed file: " << restored.size()
                                 << " bytes, " << (originalsStart ? "the original's first" : "neither release's");
    EXPECT_FALSE(Scenario::ReadTree(one.s.InstallDir()).count("BIG.DAT.qvback")) << "the attempt left its copy";
    EXPECT_EQ(0, access(one.Record().c_str(), F_OK)) << "the update was closed, not undone";
    EXPECT_EQ("1.0 -> 2.0\n1.0 -> 2.0\n" + std::string(kFailed) + "\nBIG.DAT\n", Messages(one.Log()));
    EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());

    unlink((one.s.DriveD() + "/FILLER").c_str());
    if (c.mediumBack) {
      for (const auto& [path, state] : medium)
        if (path.back() != '/') Scenario::Put(one.s.MediumDir(), path, state.bytes, state.readOnly);
    }
    one.Run();

    Tree expected = c.mediumBack ? one.Updated(installed) : installed;
    EXPECT_TRUE(expected == one.Installed()) << qv::DescribeDifference(expected, one.Installed());
    EXPECT_NE(0, access(one.Record().c_str(), F_OK)) << "the update is still open";
    std::vector<std::string> starts = {"-v", c.mediumBack ? "" : "-v"};
    EXPECT_EQ(starts, one.s.CatalogStarts());
  }
}

}  // namespace
