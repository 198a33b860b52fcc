// Every file-changing call of an update failed in turn, every one of them
// cut short by a crash, and every call of a rollback failed on top of a
// failure: the installation must come out whole each time, and the log must
// say which whole it is.
//
// The native test build quorvane_faults is told by QV_FAULTS which call to
// fail or where to die (tests/faults/FaultInjector.cpp). One fault-free run
// counts and traces the calls; the tables of cases are made from that trace.
// With QV_FAULT_REPORT set, each case appends one line describing itself and
// its outcome to that file, for tests/faults/report.
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using qv::FileState;
using qv::Scenario;
using qv::Tree;

const char kFailed[] = "An update of a program was failed.";
const char kSucceeded[] = "An update of a program succeeded.";
// The errors a real disk, a held file or a missing medium gives.
const int kErrors[] = {112, 5, 32, 21};

std::string FaultProgram() {
  const char* path = getenv("QV_FAULT_PROGRAM");
  return path && *path ? path : std::string(QV_NATIVE_BUILD_DIR) + "/quorvane_faults";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Pattern(const std::string& seed, size_t size) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i) bytes += seed + std::to_string(i) + "\n";
  bytes.resize(size);
  return bytes;
}

// One call of the trace: "N OPERATION ARGUMENTS".
struct Call {
  long index = 0;
  std::string operation;
  std::string arguments;
  std::string phase;
  bool IsLog() const { return arguments.find("Lintrosk.log") != std::string::npos; }
  bool IsLaunch() const { return operation == "ShellExecuteExA"; }
};

// The phases of an update, told apart by the calls that open them: the
// announcement's log line; emptying the backup directory and making the
// mirror; copying the medium; the backup of the new VERSION.INI, its patch,
// the success line and the start of the catalog; and in a failed run the
// failure lines and the rollback.
std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::string phase = "announce";
  int logCloses = 0;
  bool prepared = false;
  for (const std::string& line : Lines(ReadText(path))) {
    Call call;
    std::istringstream in(line);
    in >> call.index >> call.operation;
    std::getline(in, call.arguments);
    if (!call.arguments.empty()) call.arguments.erase(0, 1);
    bool mirrorMade = call.operation == "MakeSureDirectoryPathExists" &&
                      call.arguments.find("QRBDATA") != std::string::npos && !prepared;
    if (phase == "announce" && !call.IsLog()) phase = "prepare";
    if (phase == "prepare" && prepared && call.operation != "CreateDirectoryA") phase = "copy";
    if (mirrorMade) prepared = true;
    if (phase == "copy" && call.operation == "CopyFileA" && call.arguments.rfind("Q:", 0) == 0 &&
        call.arguments.find("APLI_BAK") != std::string::npos)
      phase = "finish";
    if ((phase == "copy" || phase == "finish") && call.IsLog() && call.operation == "CreateFileA" &&
        logCloses >= 1) {
      // The failure lines; after them, the rollback until the catalog starts.
      phase = "failure";
    }
    if (phase == "failure" && !call.IsLog()) phase = call.IsLaunch() ? "finish" : "rollback";
    if (phase == "rollback" && call.IsLaunch()) phase = "finish";
    if (call.IsLog() && call.operation == "CloseHandle") ++logCloses;
    call.phase = phase;
    calls.push_back(call);
  }
  // Without a rollback after them, those were the success line's calls.
  bool rolledBack = false;
  for (const Call& call : calls) rolledBack = rolledBack || call.phase == "rollback";
  for (Call& call : calls)
    if (!rolledBack && call.phase == "failure") call.phase = "finish";
  return calls;
}

void Report(const std::string& line) {
  const char* path = getenv("QV_FAULT_REPORT");
  if (!path || !*path) return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

// The installation, medium and mirror every case starts from: a replaced
// file of 130 KiB, a replaced read-only file, an untouched file, an added
// file, an added file in a new folder, a replaced and an added file in
// "translations", a mirror with a stale copy and a file of its own, and a
// release line of 20 bytes so that its patch in the backup is made too.
class Fixture {
 public:
  Fixture() {
    s.PutEnvironment("[ENVSET]\r\nPkgKBN=1\r\nSystemENV=1\r\nCDAreaVer=V7\r\n[DatasetSAV7]\r\nA1=Q:\\\r\n");
    s.PutInstalledVersion("QRB CATALOG V1.00.00\r\n");
    s.PutTranslations(0, "MG922001=japanese guidance\r\nMB922001=japanese box\r\n");
    s.PutTranslations(1, "MG922001=Updating.\r\nMB922001=The catalog is running.\r\n");
    s.InstallCatalog();
    mkdir((Cat() + "/LOG").c_str(), 0755);
    s.PutInstalled("BIG.DAT", Pattern("big 1.0 ", 128 * 1024 + 17));
    s.PutInstalled("ENGINE.DLL", "engine 1.0", true);
    s.PutInstalled("KEEP.DAT", "untouched");
    s.PutMedium("VERSION.INI", "QRB CATALOG V2.00.00\r\nsecond line\r\n");
    s.PutMedium("BIG.DAT", Pattern("big 2.0 ", 130 * 1024 + 3));
    s.PutMedium("ENGINE.DLL", "engine 2.0");
    s.PutMedium("NEW.DAT", "new in 2.0");
    s.PutMedium("SUB/DEEP.DAT", "new in a new folder");
    s.PutMedium("translations/quorva_01.ini", "MG922001=Updating to 2.0.\r\nMB922001=Running.\r\n");
    s.PutMedium("translations/EXTRA.INI", "added to translations");
    Scenario::Put(Mirror(), "BIG.DAT", "stale mirror copy");
    Scenario::Put(Mirror(), "MIRROR.ONLY", "the mirror's own");
    installed = Installed();
    medium = Scenario::ReadTree(s.MediumDir());
    mirror = Scenario::ReadTree(Mirror());
  }

  std::string Cat() const { return s.DriveD() + "/CAT"; }
  std::string Mirror() const { return Cat() + "/QRBDATA/APLI"; }
  std::string LogText() const { return ReadText(Cat() + "/LOG/Lintrosk.log"); }

  // The files of the installation, without the stand-in's record.
  Tree Installed() const {
    Tree files;
    for (const auto& [path, state] : Scenario::ReadTree(s.InstallDir()))
      if (path.back() != '/' && path != "vorex.log") files[path] = state;
    return files;
  }
  Tree MirrorFiles() const { return FilesOf(Scenario::ReadTree(Mirror())); }

  static Tree FilesOf(const Tree& tree) {
    Tree files;
    for (const auto& [path, state] : tree)
      if (path.back() != '/') files[path] = state;
    return files;
  }
  // `base` with every file of the medium over it, none read-only.
  Tree WithMedium(const Tree& base) const {
    Tree files = FilesOf(base);
    for (const auto& [path, state] : FilesOf(medium)) files[path] = FileState{state.bytes, false};
    return files;
  }

  qv::RunResult Run(const std::string& faults, const std::string& trace = "") {
    qv::RunOptions options;
    options.program = FaultProgram();
    options.environment = {"QV_FAULTS=" + faults, "QV_FAULT_TRACE=" + trace};
    return s.Run(options);
  }
  // A start without faults: the shipped program.
  qv::RunResult RunClean() { return s.Run(); }

  Scenario s;
  Tree installed, medium, mirror;
};

// The fault-free run's trace, made once.
const std::vector<Call>& CleanTrace() {
  static const std::vector<Call> calls = [] {
    Fixture f;
    std::string trace = f.s.DriveD() + "/../trace";
    f.Run("count", trace);
    return ReadTrace(trace);
  }();
  return calls;
}

// What the log says about the run: "succeeded", "failed" or "nothing", and
// the file a failure names.
struct LogVerdict {
  std::string outcome = "nothing";
  std::string namedFile;
};

LogVerdict ReadVerdict(const std::string& log) {
  LogVerdict verdict;
  std::vector<std::string> lines = Lines(log);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string message = lines[i].size() > 20 ? lines[i].substr(20) : "";
    if (message == kSucceeded) verdict.outcome = "succeeded";
    if (message == kFailed) {
      verdict.outcome = "failed";
      verdict.namedFile = i + 1 < lines.size() && lines[i + 1].size() > 20 ? lines[i + 1].substr(20) : "";
    }
  }
  return verdict;
}

std::string RelativeToMedium(std::string named) {
  for (char& c : named)
    if (c == '\\') c = '/';
  return named;
}

// The checks after a run with faults that all hit calls of `calls`: what
// broke, one phrase each; empty when the run came out whole.
std::vector<std::string> CheckWhole(Fixture& f, const std::vector<Call>& injected, const Tree& before) {
  std::vector<std::string> broke;
  LogVerdict verdict = ReadVerdict(f.LogText());
  std::vector<std::string> starts = f.s.CatalogStarts();
  bool logHit = false, launchHit = false;
  for (const Call& call : injected) {
    logHit = logHit || call.IsLog();
    launchHit = launchHit || call.IsLaunch();
  }
  Tree now = f.Installed();
  bool asBefore = now == before;
  bool asMedium = now == f.WithMedium(f.installed);
  std::string outcome = verdict.outcome;
  if (outcome == "nothing") {
    // Only a log line that could not be written leaves the log silent.
    if (!logHit) broke.push_back("the log reports no outcome");
    outcome = asMedium ? "succeeded" : "failed";
  }
  if (outcome == "failed") {
    if (!asBefore) broke.push_back("failed, but the installation differs from before:\n" +
                                   qv::DescribeDifference(before, now));
    if (verdict.outcome == "failed" && !f.medium.count(RelativeToMedium(verdict.namedFile)))
      broke.push_back("the failure names \"" + verdict.namedFile + "\", no file of the medium");
    std::vector<std::string> expected = launchHit ? std::vector<std::string>{} : std::vector<std::string>{"-v"};
    if (starts != expected) broke.push_back("failed, but the catalog was not started once with -v");
  } else {
    if (!asMedium) broke.push_back("succeeded, but the installation is not the medium's:\n" +
                                   qv::DescribeDifference(f.WithMedium(f.installed), now));
    Tree mirrorNow = f.MirrorFiles();
    if (mirrorNow != f.WithMedium(f.mirror))
      broke.push_back("succeeded, but the mirror is not the medium's:\n" +
                      qv::DescribeDifference(f.WithMedium(f.mirror), mirrorNow));
    std::vector<std::string> expected = launchHit ? std::vector<std::string>{} : std::vector<std::string>{""};
    if (starts != expected) broke.push_back("succeeded, but the catalog was not started once without parameters");
  }
  return broke;
}

std::string Join(const std::vector<std::string>& what) {
  std::string text;
  for (const std::string& one : what) text += (text.empty() ? "" : "; ") + one;
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

std::string Describe(const Call& call) {
  return "call=" + std::to_string(call.index) + "\top=" + call.operation + "\tphase=" + call.phase +
         "\targs=" + call.arguments;
}

// The DOS path the program uses for an installed file.
std::string InstalledPath(const std::string& relative) {
  std::string path = "D:\\CAT\\APLI\\" + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The installation a rolled-back run leaves. The update clears an installed
// file's read-only bit before backing it up, so that no backup is read-only
// and the next update can empty the backup folder; the rollback gives back
// content, not that bit. A read-only file whose bit the update cleared at or
// before the failing call (its SetFileAttributesA in the run's trace) comes
// back writable by design; `givenUp` names each such file.
Tree AfterRollback(const Fixture& f, const std::vector<Call>& trace, long failing,
                   std::vector<std::string>* givenUp) {
  Tree files = f.installed;
  for (auto& [path, state] : files) {
    if (!state.readOnly) continue;
    for (const Call& call : trace) {
      if (call.index <= failing && call.operation == "SetFileAttributesA" &&
          call.arguments == InstalledPath(path)) {
        state.readOnly = false;
        givenUp->push_back(path);
        break;
      }
    }
  }
  return files;
}

// The one double fault the program cannot come out of: the installed
// VERSION.INI had already been replaced when the first fault came, and the
// rollback's copy that gives it back fails as well. The installation then
// shows the new release line over the old files, and the next start, which
// looks at nothing else, finds no update due. Making it safe needs the
// installed release line written after the backup copy of the medium's,
// a reordering of the final steps; until then the case is checked for what
// it is: the failure logged with VERSION.INI named, and nothing else lost.
bool LosesTheReleaseLine(const Call& first, const Call& second) {
  long replaced = 0;
  for (const Call& call : CleanTrace())
    if (call.operation == "CopyFileA" &&
        call.arguments == "Q:\\APLI\\PGM\\VERSION.INI " + InstalledPath("VERSION.INI"))
      replaced = call.index;
  return replaced > 0 && first.index > replaced && second.operation == "CopyFileA" &&
         second.arguments == "D:\\CAT\\APLI_BAK\\VERSION.INI " + InstalledPath("VERSION.INI");
}

// --- the fault-free run ---------------------------------------------------

TEST(FaultFreeRun, SucceedsAndCountsItsCalls) {
  const std::vector<Call>& calls = CleanTrace();
  ASSERT_FALSE(calls.empty()) << "the test build traced no call: is " << FaultProgram() << " built?";
  std::map<std::string, int> perPhase;
  for (const Call& call : calls) perPhase[call.phase]++;
  std::string figures;
  for (const auto& [phase, count] : perPhase) figures += "\t" + phase + "=" + std::to_string(count);
  Report("count\ttotal=" + std::to_string(calls.size()) + figures);
  EXPECT_EQ(0, perPhase.count("rollback"));
  Fixture f;
  ASSERT_TRUE(f.Run("count").finished);
  EXPECT_EQ(std::vector<std::string>{}, CheckWhole(f, {}, f.installed));
}

// The medium, an optical drive on a catalog PC, is the slowest device of the
// update: each of its bytes is read once, the mirror being copied from the
// file just installed. Printed as bytes read from the medium per byte on it,
// counted over the copies the trace shows (the release line, a few bytes, is
// still read for the mirror, the backup and the installation).
TEST(FaultFreeRun, ReadsTheMediumOnce) {
  Fixture f;
  const std::string mediumDos = "Q:\\APLI\\PGM\\";
  double onMedium = 0, readFromMedium = 0;
  for (const auto& [path, state] : Fixture::FilesOf(f.medium)) onMedium += state.bytes.size();
  for (const Call& call : CleanTrace()) {
    if (call.operation != "CopyFileA" || call.arguments.rfind(mediumDos, 0) != 0) continue;
    std::string relative = call.arguments.substr(mediumDos.size());
    relative = relative.substr(0, relative.find(' '));
    for (char& c : relative)
      if (c == '\\') c = '/';
    readFromMedium += f.medium[relative].bytes.size();
  }
  char figure[160];
  snprintf(figure, sizeof figure, "medium reads\tbytes read from the medium per byte on it: %.3f", readFromMedium / onMedium);
  Report(figure);
  printf("%s\n", figure);
  EXPECT_LT(readFromMedium / onMedium, 1.01);
}

// --- error pass: every call failed with each error ----------------------------

struct ErrorCase {
  long call;
  int error;
};

// Every call with each error when QV_FAULT_FULL is set (tests/faults/report
// sets it); otherwise one error per call in turn, which keeps the registered
// suite to a few minutes: the program looks only at whether a call failed.
bool FullPass() {
  const char* full = getenv("QV_FAULT_FULL");
  return full && *full;
}

std::vector<ErrorCase> ErrorCases() {
  std::vector<ErrorCase> cases;
  for (const Call& call : CleanTrace())
    for (int error : kErrors)
      if (FullPass() || error == kErrors[call.index % 4]) cases.push_back({call.index, error});
  return cases;
}

class ErrorPass : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorPass, EndsWholeAndAsTheLogSays) {
  const Call& call = CleanTrace()[GetParam().call - 1];
  SCOPED_TRACE(Describe(call));
  Fixture f;
  std::string trace = f.s.DriveD() + "/../trace";
  ASSERT_TRUE(f.Run("fail:" + std::to_string(call.index) + ":" + std::to_string(GetParam().error), trace).finished);
  // Strictly as before first; only then with the read-only bits the
  // rollback gives up by design, counted apart.
  std::vector<std::string> broke = CheckWhole(f, {call}, f.installed);
  std::string result = broke.empty() ? "survived" : "broke";
  std::vector<std::string> givenUp;
  Tree expected = AfterRollback(f, ReadTrace(trace), call.index, &givenUp);
  if (!broke.empty() && !givenUp.empty()) {
    broke = CheckWhole(f, {call}, expected);
    if (broke.empty()) result = "readonly-given-up";
  }
  Report("error\t" + Describe(call) + "\terror=" + std::to_string(GetParam().error) + "\toutcome=" +
         ReadVerdict(f.LogText()).outcome + "\tresult=" + result + "\twhat=" + Join(broke));
  EXPECT_EQ(std::vector<std::string>{}, broke);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, ErrorPass, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return "call" + std::to_string(info.param.call) + "_error" +
                                  std::to_string(info.param.error);
                         });

// --- crash pass: the process killed after every call, and inside copies ------

struct CrashCase {
  long call;
  long bytes;  // -1: after the call; otherwise inside it, after that many bytes
};

std::vector<CrashCase> CrashCases() {
  std::vector<CrashCase> cases;
  for (const Call& call : CleanTrace()) {
    cases.push_back({call.index, -1});
    // The largest file is cut at its start, in its middle and one byte short.
    if (call.operation == "CopyFileA" && call.arguments.find("BIG.DAT") != std::string::npos)
      for (long bytes : {1L, 64L * 1024, 130L * 1024 + 2}) cases.push_back({call.index, bytes});
  }
  return cases;
}

class CrashPass : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashPass, NextStartCompletesTheUpdate) {
  const Call& call = CleanTrace()[GetParam().call - 1];
  std::string where = GetParam().bytes < 0 ? "after" : "inside after " + std::to_string(GetParam().bytes) + " bytes";
  SCOPED_TRACE(Describe(call) + " " + where);
  Fixture f;
  std::string faults = GetParam().bytes < 0
                           ? "crash:" + std::to_string(call.index)
                           : "crash-in-copy:" + std::to_string(call.index) + ":" + std::to_string(GetParam().bytes);
  qv::RunResult crashed = f.Run(faults);
  ASSERT_TRUE(crashed.finished);
  EXPECT_EQ(128 + 9, crashed.exitStatus) << "the process was not killed where it was told to die";
  size_t startsBefore = f.s.CatalogStarts().size();
  ASSERT_TRUE(f.RunClean().finished);

  std::vector<std::string> broke;
  Tree now = f.Installed();
  if (now != f.WithMedium(f.installed))
    broke.push_back("the installation is not the medium's after the next start:\n" +
                    qv::DescribeDifference(f.WithMedium(f.installed), now));
  if (f.s.CatalogStarts().size() != startsBefore + 1) broke.push_back("the next start did not start the catalog once");
  Report("crash\t" + Describe(call) + "\twhere=" +
         (GetParam().bytes < 0 ? "after" : std::to_string(GetParam().bytes)) +
         "\tresult=" + (broke.empty() ? "survived" : "broke") + "\twhat=" + Join(broke));
  EXPECT_EQ(std::vector<std::string>{}, broke);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, CrashPass, ::testing::ValuesIn(CrashCases()),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return "call" + std::to_string(info.param.call) +
                                  (info.param.bytes < 0 ? std::string("_after")
                                                        : "_inside" + std::to_string(info.param.bytes));
                         });

// --- double faults: each call of a rollback failed on top of the first fault --

class DoubleFault : public ::testing::TestWithParam<ErrorCase> {};

// The double fault the next start does not mend, the one after does:
// clearing the read-only bit of an installed file failed, so its backup is
// read-only, and the rollback's clearing of that backup's bit fails too.
// Emptying the backup folder leaves a read-only file where it is, and the
// backup copy refuses to overwrite one, so the next update fails at that
// file as well; its rollback clears the backup's bit, and the start after
// that completes the update. The installation stays whole and old meanwhile
// and the log names the file each time.
bool LeavesAReadOnlyBackup(const Call& first, const Call& second) {
  const std::string installed = "D:\\CAT\\APLI\\";
  const std::string backup = "D:\\CAT\\APLI_BAK\\";
  return first.operation == "SetFileAttributesA" && second.operation == "SetFileAttributesA" &&
         first.arguments.rfind(installed, 0) == 0 && second.arguments.rfind(backup, 0) == 0 &&
         first.arguments.substr(installed.size()) == second.arguments.substr(backup.size());
}

// Every call of each rollback in the full pass; otherwise its first, middle
// and last call and the known exception.
std::vector<Call> SecondFaults(const Call& first, const std::vector<Call>& rollback) {
  if (FullPass()) return rollback;
  std::vector<Call> chosen;
  for (size_t i = 0; i < rollback.size(); ++i)
    if (i == 0 || i == rollback.size() / 2 || i + 1 == rollback.size() ||
        LosesTheReleaseLine(first, rollback[i]) || LeavesAReadOnlyBackup(first, rollback[i]))
      chosen.push_back(rollback[i]);
  return chosen;
}

TEST_P(DoubleFault, NothingSilentAndNextStartCompletes) {
  const Call& first = CleanTrace()[GetParam().call - 1];
  std::string firstFault = "fail:" + std::to_string(first.index) + ":" + std::to_string(GetParam().error);
  SCOPED_TRACE(Describe(first) + " error=" + std::to_string(GetParam().error));
  std::vector<Call> trace, rollback;
  {
    Fixture f;
    std::string path = f.s.DriveD() + "/../trace";
    ASSERT_TRUE(f.Run(firstFault, path).finished);
    trace = ReadTrace(path);
    for (const Call& call : trace)
      if (call.phase == "rollback") rollback.push_back(call);
  }
  if (rollback.empty()) GTEST_SKIP() << "this fault does not roll back";
  for (const Call& second : SecondFaults(first, rollback)) {
    SCOPED_TRACE("then " + Describe(second));
    Fixture f;
    ASSERT_TRUE(f.Run(firstFault + ",fail:" + std::to_string(second.index) + ":" +
                      std::to_string(GetParam().error)).finished);
    std::vector<std::string> broke;
    LogVerdict verdict = ReadVerdict(f.LogText());
    if (verdict.outcome != "failed") broke.push_back("the log does not say failure");
    std::string result;
    if (LosesTheReleaseLine(first, second)) {
      result = "release-line-lost";
      if (verdict.namedFile != "VERSION.INI") broke.push_back("the failure does not name VERSION.INI");
      std::vector<std::string> givenUp;
      Tree expected = AfterRollback(f, trace, first.index, &givenUp);
      expected["VERSION.INI"] = FileState{f.medium.at("VERSION.INI").bytes, false};
      if (f.Installed() != expected)
        broke.push_back("more than the release line was left behind:\n" +
                        qv::DescribeDifference(expected, f.Installed()));
      ASSERT_TRUE(f.RunClean().finished);
      if (f.Installed() != expected) broke.push_back("the next start changed the installation");
      if (f.s.CatalogStarts() != std::vector<std::string>{"-v", "-v"})
        broke.push_back("the catalog was not started with -v by both runs");
    } else if (LeavesAReadOnlyBackup(first, second)) {
      result = "backup-left-read-only";
      std::string file = second.arguments.substr(std::string("D:\\CAT\\APLI_BAK\\").size());
      if (verdict.namedFile != file) broke.push_back("the failure does not name " + file);
      if (f.Installed() != f.installed)
        broke.push_back("the installation differs from before:\n" + qv::DescribeDifference(f.installed, f.Installed()));
      ASSERT_TRUE(f.RunClean().finished);
      LogVerdict again = ReadVerdict(f.LogText());
      if (again.outcome != "failed" || again.namedFile != file)
        broke.push_back("the next start did not fail at " + file + " again");
      // That start reached the file's bit: writable now, as after any rollback.
      Tree old = f.installed;
      old[RelativeToMedium(file)].readOnly = false;
      if (f.Installed() != old)
        broke.push_back("the next start left the installation changed:\n" +
                        qv::DescribeDifference(old, f.Installed()));
      ASSERT_TRUE(f.RunClean().finished);
      if (f.Installed() != f.WithMedium(f.installed))
        broke.push_back("the start after did not complete the update:\n" +
                        qv::DescribeDifference(f.WithMedium(f.installed), f.Installed()));
      if (f.s.CatalogStarts() != std::vector<std::string>{"-v", "-v", ""})
        broke.push_back("the catalog was not started with -v, -v, then without parameters");
    } else {
      ASSERT_TRUE(f.RunClean().finished);
      Tree now = f.Installed();
      if (now != f.WithMedium(f.installed))
        broke.push_back("the next start did not complete the update:\n" +
                        qv::DescribeDifference(f.WithMedium(f.installed), now));
      result = "survived";
    }
    if (!broke.empty()) result = "broke";
    Report("double\tfirst=" + std::to_string(first.index) + "\terror=" + std::to_string(GetParam().error) +
           "\t" + Describe(second) + "\tresult=" + result + "\twhat=" + Join(broke));
    EXPECT_EQ(std::vector<std::string>{}, broke);
  }
}

// The program looks only at whether a call failed, never at its error, so
// the full error pass tries the four errors on every call and the double faults
// take them in turn, one per first call.
std::vector<ErrorCase> RollingBackCases() {
  std::vector<ErrorCase> cases;
  for (const Call& call : CleanTrace())
    if (call.phase == "copy" || call.phase == "finish")
      cases.push_back({call.index, kErrors[call.index % 4]});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryRollback, DoubleFault, ::testing::ValuesIn(RollingBackCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return "call" + std::to_string(info.param.call) + "_error" +
                                  std::to_string(info.param.error);
                         });

}  // namespace
