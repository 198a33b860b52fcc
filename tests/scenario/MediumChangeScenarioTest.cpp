// A release medium that an administrator changes while PCs update from it:
// release 3.0 put into the medium's folder, each file replaced whole, at
// some moment of an update to 2.0, on the twin and as quorvane.exe under
// Wine. The update used to install whatever each copy found, a release that
// never existed (2.0's files under 3.0's line, or a mix), and no later start
// ever repaired it. Now every file installed is the one the listing saw and
// the line installed is the one announced: a change the update meets fails
// it, rolled back and naming a file, and the next start installs 3.0 whole. Each moment is pinned by a file another program holds (qvhold), so
// the program waits there while the medium changes, whatever the speed.
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <utime.h>

namespace {

using qv::FileState;
using qv::Scenario;
using qv::Tree;

const char kEnvironment[] = "[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=Q:\\\r\n";
const char kFailed[] = "An update of a program was failed.";
const char kSucceeded[] = "An update of a program succeeded.";
const char* const kDataFiles[] = {"F1.DAT", "F2.DAT", "F3.DAT", "SUB/F4.DAT", "F5.DLL", "F6.DAT"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The bytes of a data file in a release: of the same size in every release,
// as a catalog's data files of fixed records are, so that only the last
// write tells the releases apart.
std::string DataOf(const std::string& name, const std::string& release) {
  return name + " of release " + release + "\r\n";
}

// Every line of the log without its time stamp.
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line.size() > 20 ? line.substr(20) : "");
  }
  return messages;
}

// An installation of release 1.0 with its mirror, and release 2.0 on the
// medium.
struct ChangingMedium {
  ChangingMedium() {
    s.PutEnvironment(kEnvironment);
    s.PutInstalledVersion("1.0\r\n");
    s.InstallCatalog();
    mkdir(LogDir().c_str(), 0755);
    for (const char* name : kDataFiles) {
      s.PutInstalled(name, DataOf(name, "1.0"));
      Scenario::Put(Mirror(), name, DataOf(name, "1.0"));
    }
    Scenario::Put(Mirror(), "VERSION.INI", "1.0\r\n");
    PutRelease("2.0", 0);
    installed = Installed();
  }

  std::string Cat() const { return s.DriveD() + "/CAT"; }
  std::string Mirror() const { return Cat() + "/QRBDATA/APLI"; }
  std::string LogDir() const { return Cat() + "/LOG"; }
  std::string Log() const { return ReadFile(LogDir() + "/Lintrosk.log"); }

  Tree Installed() const {
    Tree files;
    for (const auto& [path, state] : Scenario::ReadTree(s.InstallDir()))
      if (path.back() != '/' && path != "vorex.log") files[path] = state;
    return files;
  }

  // A release on the read-only medium, each file replaced whole (a new
  // file under the old name), its last write a day later per release.
  void PutRelease(const std::string& release, int day) {
    for (const char* name : kDataFiles) PutOnMedium(name, DataOf(name, release), day);
    PutOnMedium("VERSION.INI", release + "\r\n", day);
    if (release == "3.0") PutOnMedium("NEW3.DAT", "added by release 3.0\r\n", day);
  }

  void PutOnMedium(const std::string& name, const std::string& bytes, int day) {
    std::string path = s.MediumDir() + "/" + name;
    std::string fresh = path + ".fresh";
    Scenario::Put(s.MediumDir(), name + ".fresh", bytes, true);
    struct utimbuf times = {1700000000 + day * 86400, 1700000000 + day * 86400};
    utime(fresh.c_str(), &times);
    EXPECT_EQ(0, rename(fresh.c_str(), path.c_str())) << path;
  }

  // The installation as release `release` leaves it over release 1.0.
  Tree InstalledRelease(const std::string& release) const {
    Tree files = installed;
    for (const char* name : kDataFiles) files[name] = FileState{DataOf(name, release), false};
    files["VERSION.INI"] = FileState{release + "\r\n", false};
    if (release == "3.0") files["NEW3.DAT"] = FileState{"added by release 3.0\r\n", false};
    return files;
  }

  // Runs with `held` (a host path) held by another program that shares
  // nothing; once `reached` is true, release 3.0 goes onto the medium and
  // the file is let go.
  // With `testBuild`, the twin's test build runs, which reads each file of
  // the medium as it copies it, none ahead.
  void RunChangingTheMedium(const std::string& held, qv::HoldShare shares, std::function<bool()> reached,
                            bool testBuild = false) {
    s.HoldFile(held, shares);
    qv::RunOptions options;
    if (Scenario::CurrentRunner() == qv::Runner::Wine) options.timeoutSeconds = 240;
    options.whileRunning = [&] {
      if (!reached()) return false;
      PutRelease("3.0", 1);
      s.ReleaseFiles();
      return true;
    };
    EXPECT_TRUE((testBuild ? qv::RunTestBuild(s, "", "", options) : s.Run(options)).finished);
    s.ReleaseFiles();
  }

  // Release 3.0 still on the medium: the next start installs it whole.
  void ExpectTheNextStartInstallsTheNewRelease(const std::string& from) {
    size_t logBefore = Log().size();
    EXPECT_TRUE(s.Run().finished);
    Tree now = Installed();
    EXPECT_EQ(InstalledRelease("3.0"), now) << qv::DescribeDifference(InstalledRelease("3.0"), now);
    EXPECT_EQ((std::vector<std::string>{from + " -> 3.0", kSucceeded}), Messages(Log().substr(logBefore)));
  }

  Scenario s;
  Tree installed;
};

// The update failed, was rolled back whole and named a file of the medium.
void ExpectRolledBackNamingAMediumFile(ChangingMedium& one) {
  Tree now = one.Installed();
  EXPECT_EQ(one.installed, now) << qv::DescribeDifference(one.installed, now);
  std::vector<std::string> messages = Messages(one.Log());
  ASSERT_EQ(3u, messages.size()) << one.Log();
  EXPECT_EQ("1.0 -> 2.0", messages[0]);
  EXPECT_EQ(kFailed, messages[1]);
  std::string named = messages[2];
  for (char& ch : named)
    if (ch == '\\') ch = '/';
  EXPECT_TRUE(Scenario::ReadTree(one.s.MediumDir()).count(named)) << "names no file of the medium: " << named;
  EXPECT_EQ(std::vector<std::string>{"-v"}, one.s.CatalogStarts());
}

// Changed once the update has listed the medium and before it reads any of
// it, the update fails, is rolled back whole and names a file of the
// medium: a file read is not the file listed, or the release line read is
// not the one announced. The emptying of the backup folder, which waits for
// a leftover another program holds, keeps the update there.
TEST(MediumChange, AfterTheListingFailsTheUpdateAndTheNextStartInstallsTheNewRelease) {
  ChangingMedium one;
  Scenario::Put(one.Cat() + "/APLI_BAK", "LEFTOVER.DAT", "from an earlier update");
  one.RunChangingTheMedium(one.Cat() + "/APLI_BAK/LEFTOVER.DAT", qv::HoldShare::None,
                           [&] { return one.Log().find("1.0 -> 2.0") != std::string::npos; });

  ExpectRolledBackNamingAMediumFile(one);
  one.ExpectTheNextStartInstallsTheNewRelease("1.0");
}

// Changed while the update copies, the update has read the medium ahead of
// its copies, as far as it could. What it read before the change is the
// release announced; what it reads after is not the file listed. So it
// installs the announced release whole, every file of it read before the
// change, or it fails and is rolled back whole, naming a file of the
// medium; never a mix. The next start installs 3.0 whole either way.
TEST(MediumChange, DuringTheCopiesInstallsTheAnnouncedReleaseWholeOrNothing) {
  struct Case {
    const char* name;
    std::string held;  // relative to D:\CAT
    std::function<bool(ChangingMedium&)> reached;
  } const cases[] = {
      // The record is written once the originals of a batch are saved, just
      // before the first copy; the mirror's F2.DAT keeps the copies from
      // going past it.
      {"in the middle of the copies", "QRBDATA/APLI/F2.DAT",
       [](ChangingMedium& t) { return access((t.Cat() + "/APLI_BAK/UPDATE.qvopen").c_str(), F_OK) == 0; }},
      // Every data file installed: the mirror's release line is written next.
      {"after the copies", "QRBDATA/APLI/VERSION.INI",
       [](ChangingMedium& t) {
         for (const char* name : kDataFiles)
           if (ReadFile(t.s.InstallDir() + "/" + name) != DataOf(name, "2.0")) return false;
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangingMedium one;
    one.RunChangingTheMedium(one.Cat() + "/" + c.held, qv::HoldShare::None, [&] { return c.reached(one); });

    bool installedWhole = Messages(one.Log()).size() == 2;
    printf("changed %s: %s\n", c.name, installedWhole ? "installed 2.0 whole" : "failed and rolled back");
    if (installedWhole) {
      Tree now = one.Installed();
      EXPECT_EQ(one.InstalledRelease("2.0"), now) << qv::DescribeDifference(one.InstalledRelease("2.0"), now);
      EXPECT_EQ((std::vector<std::string>{"1.0 -> 2.0", kSucceeded}), Messages(one.Log()));
      EXPECT_EQ(std::vector<std::string>{""}, one.s.CatalogStarts());
      one.ExpectTheNextStartInstallsTheNewRelease("2.0");
    } else {
      ExpectRolledBackNamingAMediumFile(one);
      one.ExpectTheNextStartInstallsTheNewRelease("1.0");
    }
  }
}

// Read as each file is copied, as the test build reads it, the medium
// changed in the middle of the copies fails the update at the first file
// read after the change, rolled back whole; the next start installs 3.0
// whole. That is the update on a medium larger than it reads ahead.
TEST(MediumChange, ReadAsItIsCopiedAChangeInTheMiddleFailsTheUpdate) {
  if (Scenario::CurrentRunner() == qv::Runner::Wine)
    GTEST_SKIP() << "the test build is the twin's, which sees no hold of a program under Wine";
  ChangingMedium one;
  one.RunChangingTheMedium(
      one.Cat() + "/QRBDATA/APLI/F2.DAT", qv::HoldShare::None,
      [&] { return access((one.Cat() + "/APLI_BAK/UPDATE.qvopen").c_str(), F_OK) == 0; }, true);

  ExpectRolledBackNamingAMediumFile(one);
  one.ExpectTheNextStartInstallsTheNewRelease("1.0");
}

// Changed once the new release line was copied beside the installed one,
// the release the update announced is the one installed, whole; the next
// start installs the newer one over it.
TEST(MediumChange, AfterTheReleaseLinesCopyInstallsTheAnnouncedReleaseWhole) {
  ChangingMedium one;
  // The replacing rename waits for a reader of the installed release line.
  one.RunChangingTheMedium(one.s.InstallDir() + "/VERSION.INI", qv::HoldShare::All, [&] {
    return access((one.s.InstallDir() + "/VERSION.INI.qvnew").c_str(), F_OK) == 0;
  });

  Tree now = one.Installed();
  EXPECT_EQ(one.InstalledRelease("2.0"), now) << qv::DescribeDifference(one.InstalledRelease("2.0"), now);
  EXPECT_EQ((std::vector<std::string>{"1.0 -> 2.0", kSucceeded}), Messages(one.Log()));
  EXPECT_EQ(std::vector<std::string>{""}, one.s.CatalogStarts());

  one.ExpectTheNextStartInstallsTheNewRelease("2.0");
}

}  // namespace
