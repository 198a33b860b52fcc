// Every file-changing call of an update failed in turn, every one of them
// cut short by a crash and by a power cut, and every call of a rollback
// failed on top of a failure: the installation must come out whole each
// time, and the log must say which whole it is.
//
// The native test build quorvane_faults is told by QV_FAULTS which call to
// fail, where to die or where to cut the power
// (tests/faults/FaultInjector.cpp); a copy it fails or cuts short leaves
// what Windows' would, a partial target with the source's read-only bit, and
// a power cut leaves every byte not flushed as zeros. One fault-free run
// counts and traces the calls; the tables of cases are made from that trace,
// and each call is placed by the path it changes, never by its position.
// With QV_FAULT_REPORT set, each case appends one line describing itself and
// its outcome to that file, for tests/faults/report.
#include "common/RemoveTree.h"
#include "scenario/Harness.h"

#include <gtest/gtest.h>

#include <iconv.h>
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
// The errors that do not pass by waiting (a held file's do): those make the
// first faults of the double-fault pass, and the faults on top of them.
const int kLastingErrors[] = {112, 3, 21};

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

const char kInstallDir[] = "D:\\CAT\\APLI\\";
const char kBackupDir[] = "D:\\CAT\\APLI_BAK\\";
const char kMirrorDir[] = "D:\\CAT\\QRBDATA\\APLI\\";

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// One call of the trace: "N OPERATION ARGUMENTS".
struct Call {
  long index = 0;
  std::string operation;
  std::string arguments;
  // What the call changes: the log, the backup folder, the installation, the
  // mirror, the catalog (its start), or something else.
  std::string place;
  bool IsLog() const { return place == "log"; }
  bool IsLaunch() const { return place == "catalog"; }
  // An open for reading: it changes nothing, but another program's hold
  // refuses it as it refuses a change.
  bool IsRead() const {
    static const std::string kForReading = " for-reading";
    return operation == "CreateFileA" && arguments.size() > kForReading.size() &&
           arguments.compare(arguments.size() - kForReading.size(), kForReading.size(), kForReading) == 0;
  }
  // The path the call changes: a copy's or a rename's target, else its
  // first argument.
  std::string Changed() const {
    std::string::size_type space = arguments.find(' ');
    bool twoPaths = operation == "CopyFileA" || operation == "MoveFileExA";
    if (twoPaths && space != std::string::npos) return arguments.substr(space + 1);
    return arguments.substr(0, space);
  }
};

// Where a call acts, from the path it changes alone: the order of the calls
// is the program's to choose, and a harmless reordering must not move a call
// into another row of the tables.
std::string PlaceOf(const Call& call) {
  // A folder is named without its final "\".
  std::string path = call.Changed() + "\\";
  if (call.operation == "ShellExecuteExA") return "catalog";
  if (call.arguments.find("Lintrosk.log") != std::string::npos) return "log";
  if (StartsWith(path, kBackupDir)) return "backup";
  if (StartsWith(path, kMirrorDir)) return "mirror";
  if (StartsWith(path, kInstallDir)) return "installation";
  return "elsewhere";
}

// The bound of the wait for one operation on a file another program holds.
const long kWaitBound = 10000;

// The milliseconds a traced run waited ("- Sleep MS" lines): the test build
// counts its waits without spending them.
long WaitedIn(const std::string& path) {
  long waited = 0;
  for (const std::string& line : Lines(ReadText(path)))
    if (StartsWith(line, "- Sleep ")) waited += atol(line.c_str() + 8);
  return waited;
}

std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  for (const std::string& line : Lines(ReadText(path))) {
    if (StartsWith(line, "- ")) continue;
    Call call;
    std::istringstream in(line);
    in >> call.index >> call.operation;
    std::getline(in, call.arguments);
    if (!call.arguments.empty()) call.arguments.erase(0, 1);
    call.place = PlaceOf(call);
    calls.push_back(call);
  }
  return calls;
}

void Report(const std::string& line) {
  const char* path = getenv("QV_FAULT_REPORT");
  if (!path || !*path) return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

// Copies the drives' folders, d and q, of `from` into `to`: modes, times and
// extended attributes (the hidden and system bits) as they were.
void CopyDrives(const std::string& from, const std::string& to) {
  mkdir(to.c_str(), 0755);
  std::string command = "cp -a '" + from + "/d' '" + from + "/q' '" + to + "/'";
  if (system(command.c_str()) != 0) ADD_FAILURE() << "could not copy the drives: " << command;
}

// The installation, medium and mirror every case starts from: a replaced
// file of 130 KiB, a replaced read-only file, an untouched file, an added
// file, an added file in a new folder, a replaced and an added file in
// "translations", a replaced file in a folder named in the code page's own
// letters, a mirror with a stale copy and a file of its own, and a
// release line of 20 bytes so that its patch in the backup is made too. The
// medium is read-only, as every CD is, so each copy the update makes is
// read-only until the update clears its bit, and a copy cut short leaves a
// read-only stump.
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
    s.PutInstalled(NativeFolder() + "/TABLE.DAT", "table 1.0");
    s.PutMedium("VERSION.INI", std::string(kReleaseLine) + "\r\nsecond line\r\n", true);
    s.PutMedium("BIG.DAT", Pattern("big 2.0 ", 130 * 1024 + 3), true);
    s.PutMedium("ENGINE.DLL", "engine 2.0", true);
    s.PutMedium("NEW.DAT", "new in 2.0", true);
    s.PutMedium("SUB/DEEP.DAT", "new in a new folder", true);
    s.PutMedium("translations/quorva_01.ini", "MG922001=Updating to 2.0.\r\nMB922001=Running.\r\n", true);
    s.PutMedium("translations/EXTRA.INI", "added to translations", true);
    s.PutMedium(NativeFolder() + "/TABLE.DAT", "table 2.0", true);
    Scenario::Put(Mirror(), "BIG.DAT", "stale mirror copy");
    Scenario::Put(Mirror(), "MIRROR.ONLY", "the mirror's own");
    installed = Installed();
    medium = Scenario::ReadTree(s.MediumDir());
    mirror = Scenario::ReadTree(Mirror());
  }

  // 20 bytes: the backup folder keeps it with its 20th byte set to "9".
  static constexpr const char* kReleaseLine = "QRB CATALOG V2.00.00";

  // A folder named in the code page's own letters, so that each code page's
  // run of the passes walks other bytes: in 932 表示, whose first character
  // ends in the byte of "\" (0x95 0x5C), in 1252 Übersicht (0xDC).
  static std::string NativeFolder() {
    const char* locale = getenv("LC_ALL");
    bool japanese = locale && std::string(locale).rfind("ja_JP", 0) == 0;
    return japanese ? "\xE8\xA1\xA8\xE7\xA4\xBA" : "\xC3\x9C" "bersicht";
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
  Tree BackupFiles() const { return FilesOf(Scenario::ReadTree(Cat() + "/APLI_BAK")); }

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
  // The backup folder after a complete update from `before`: the installed
  // files it replaced, none read-only, and the medium's release line patched.
  Tree BackupAfterUpdate(const Tree& before) const {
    Tree files;
    for (const auto& [path, state] : FilesOf(medium))
      if (before.count(path)) files[path] = FileState{before.at(path).bytes, false};
    std::string patched = kReleaseLine;
    patched.back() = '9';
    files["VERSION.INI"] = FileState{patched, false};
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
  std::string TracePath() const { return s.DriveD() + "/../trace"; }

  // The drives as a run left them, kept aside, and put back: each of the
  // starts that may follow a fault is tried from the same state.
  std::string Root() const { return s.DriveD().substr(0, s.DriveD().rfind('/')); }
  std::string Kept(const std::string& name) const { return Root() + "/" + name; }
  void KeepState(const std::string& name = "kept") {
    qv::RemoveTree(Kept(name));
    CopyDrives(Root(), Kept(name));
  }
  void PutStateBack(const std::string& name = "kept") {
    qv::RemoveTree(s.DriveD());
    qv::RemoveTree(s.DriveQ());
    CopyDrives(Kept(name), Root());
  }

  // A folder where the mirror's release line goes, holding a read-only file
  // so that nothing empties it away: every start fails at that copy, the
  // last of the update's copies, and rolls back.
  void PutFolderAtTheMirrorsReleaseLine() {
    std::string path = Mirror() + "/VERSION.INI";
    chmod(path.c_str(), 0644);
    unlink(path.c_str());
    Scenario::Put(path, "pin", "in the way", true);
  }

  // The installed release line is the medium's: the update was complete.
  bool ReleaseLineInstalled() const {
    std::string line = ReadText(s.InstallDir() + "/VERSION.INI");
    return line.rfind(std::string(kReleaseLine) + "\r\n", 0) == 0;
  }

  Scenario s;
  Tree installed, medium, mirror;
};

// The fault-free run's trace, made once.
const std::vector<Call>& CleanTrace() {
  static const std::vector<Call> calls = [] {
    Fixture f;
    f.Run("count", f.TracePath());
    return ReadTrace(f.TracePath());
  }();
  return calls;
}

// What the log says about the run: "succeeded", "failed" or "nothing", and
// the file a failure names.
struct LogVerdict {
  std::string outcome = "nothing";
  std::string namedFile;
};

// The log's lines. Each line is written and flushed whole, so a run of NUL
// bytes is what a power cut leaves of lines written and not yet on the
// disk: it ends the line before it and stands as one line of its own, which
// says nothing, and the line after it is read from its own start.
std::vector<std::string> LogLines(const std::string& log) {
  std::string text;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] != '\0') {
      text += log[i];
    } else if (i == 0 || log[i - 1] != '\0') {
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += "(lost)\n";
    }
  }
  return Lines(text);
}

LogVerdict ReadVerdict(const std::string& log) {
  LogVerdict verdict;
  std::vector<std::string> lines = LogLines(log);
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

// The log's last line is the success, and the only one since the last
// announcement: an update's outcome logged once, by whichever start.
bool EndsWithOneSuccess(const std::string& log) {
  std::vector<std::string> lines = LogLines(log);
  int successes = 0;
  for (size_t i = lines.size(); i-- > 0;) {
    std::string message = lines[i].size() > 20 ? lines[i].substr(20) : "";
    if (message.find(" -> ") != std::string::npos) break;
    if (message == kSucceeded) successes++;
  }
  return successes == 1 && !lines.empty() && lines.back().size() > 20 && lines.back().substr(20) == kSucceeded;
}

// A DOS path of the program's, in its code page, as the host names it: in
// UTF-8 with "/" separators. Decoded before the separators are turned: in
// code page 932 the second byte of a character may be that of "\\".
std::string RelativeToMedium(const std::string& named) {
  const char* locale = getenv("LC_ALL");
  bool japanese = locale && std::string(locale).rfind("ja_JP", 0) == 0;
  std::string host;
  iconv_t cd = iconv_open("UTF-8", japanese ? "CP932" : "CP1252");
  if (cd != (iconv_t)-1) {
    std::string out(named.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(named.data());
    size_t inLeft = named.size();
    char* outPtr = &out[0];
    size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != (size_t)-1) host = out.substr(0, out.size() - outLeft);
    iconv_close(cd);
  }
  if (host.empty()) host = named;
  for (char& c : host)
    if (c == '\\') c = '/';
  return host;
}

// The relative path of a DOS path below `dir`; empty when it is not below it.
std::string RelativeTo(const std::string& dir, const std::string& path) {
  return StartsWith(path, dir) ? RelativeToMedium(path.substr(dir.size())) : "";
}

// The medium file that a copy written at `path` is made of: one below the
// installation, the mirror or the backup folder, or the incoming release
// line; empty for any other path.
std::string RelativeCopyOf(const std::string& path) {
  if (path == std::string(kInstallDir) + "VERSION.INI.qvnew") return "VERSION.INI";
  for (const char* dir : {kInstallDir, kMirrorDir, kBackupDir}) {
    std::string relative = RelativeTo(dir, path);
    if (!relative.empty()) return relative;
  }
  return "";
}

// The checks after a run with faults that all hit calls of `injected`: what
// broke, one phrase each; empty when the run came out whole. After a failure
// the installation must be `before`; after success, the medium's, in the
// installation and the mirror.
std::vector<std::string> CheckWhole(Fixture& f, const std::vector<Call>& injected, const Tree& before) {
  std::vector<std::string> broke;
  LogVerdict verdict = ReadVerdict(f.LogText());
  std::vector<std::string> starts = f.s.CatalogStarts();
  bool logHit = false, launchHit = false;
  for (const Call& call : injected) {
    logHit = logHit || call.IsLog();
    launchHit = launchHit || call.IsLaunch();
  }
  Tree updated = f.WithMedium(f.installed);
  Tree mirrored = f.WithMedium(f.mirror);
  Tree now = f.Installed();
  std::string outcome = verdict.outcome;
  if (outcome == "nothing") {
    // Only a log line that could not be written leaves the log silent.
    if (!logHit) broke.push_back("the log reports no outcome");
    outcome = now == updated ? "succeeded" : "failed";
  }
  if (outcome == "failed") {
    if (now != before) broke.push_back("failed, but the installation differs from before:\n" +
                                       qv::DescribeDifference(before, now));
    if (verdict.outcome == "failed" && !f.medium.count(RelativeToMedium(verdict.namedFile)))
      broke.push_back("the failure names \"" + verdict.namedFile + "\", no file of the medium");
    std::vector<std::string> expected = launchHit ? std::vector<std::string>{} : std::vector<std::string>{"-v"};
    if (starts != expected) broke.push_back("failed, but the catalog was not started once with -v");
  } else {
    if (now != updated) broke.push_back("succeeded, but the installation is not the medium's:\n" +
                                        qv::DescribeDifference(updated, now));
    Tree mirrorNow = f.MirrorFiles();
    if (mirrorNow != mirrored)
      broke.push_back("succeeded, but the mirror is not the medium's:\n" +
                      qv::DescribeDifference(mirrored, mirrorNow));
    std::vector<std::string> expected = launchHit ? std::vector<std::string>{} : std::vector<std::string>{""};
    if (starts != expected) broke.push_back("succeeded, but the catalog was not started once without parameters");
  }
  return broke;
}

// A fault-free start after an update that failed, was cut short or failed
// twice must complete it: the installation and the mirror the medium's with
// nothing read-only left, the backup folder holding the originals of the
// files the update replaced (whichever start saved them), an outcome in the
// log, and the catalog started once. A start that finds the update already
// complete (the run before it got that far) only starts the catalog.
std::vector<std::string> CheckNextStartCompletes(Fixture& f) {
  std::vector<std::string> broke;
  size_t logBefore = f.LogText().size();
  size_t startsBefore = f.s.CatalogStarts().size();
  if (!f.RunClean().finished) return {"the next start did not end"};
  Tree now = f.Installed();
  if (now != f.WithMedium(f.installed))
    broke.push_back("the installation is not the medium's after the next start:\n" +
                    qv::DescribeDifference(f.WithMedium(f.installed), now));
  Tree mirrorNow = f.MirrorFiles();
  if (mirrorNow != f.WithMedium(f.mirror))
    broke.push_back("the mirror is not the medium's after the next start:\n" +
                    qv::DescribeDifference(f.WithMedium(f.mirror), mirrorNow));
  std::string log = f.LogText();
  std::string updated = ReadVerdict(log.substr(logBefore)).outcome;
  if (updated == "succeeded") {
    if (f.BackupFiles() != f.BackupAfterUpdate(f.installed))
      broke.push_back("the backup folder does not hold the originals the update replaced:\n" +
                      qv::DescribeDifference(f.BackupAfterUpdate(f.installed), f.BackupFiles()));
  } else if (updated != "nothing" || ReadVerdict(log).outcome != "succeeded") {
    broke.push_back("the log does not say that the update succeeded");
  }
  if (!EndsWithOneSuccess(log)) broke.push_back("the log does not end with one success line:\n" + log);
  if (f.s.CatalogStarts().size() != startsBefore + 1) broke.push_back("the next start did not start the catalog once");
  return broke;
}

// The starts that may follow a fault, each tried from the same state: one
// with the medium and nothing in the way, which must complete the update;
// one that fails at the last of the update's copies (a folder where the
// mirror's release line goes); and one without the medium, taken out of the
// drive after the crash.
enum class NextStart { kCompletes, kFailsLater, kWithoutMedium };
const NextStart kNextStarts[] = {NextStart::kCompletes, NextStart::kFailsLater, NextStart::kWithoutMedium};

const char* NameOf(NextStart next) {
  switch (next) {
    case NextStart::kCompletes: return "completes";
    case NextStart::kFailsLater: return "fails-later";
    case NextStart::kWithoutMedium: return "without-medium";
  }
  return "";
}

// A start that cannot complete the update must leave the original
// installation byte for byte, read-only bits included, so no file zero
// filled, log the failure naming a file of the medium (unless nothing had
// changed), and start the catalog once with "-v". When the update was complete before it (its
// release line installed), the new release stays whole instead, nothing
// read-only, and the start only starts the catalog with "-v", once the log
// ends with the update's success, which a cut may have kept from the disk.
std::vector<std::string> CheckNextStartUndoes(Fixture& f, NextStart next) {
  std::vector<std::string> broke;
  bool complete = f.ReleaseLineInstalled();
  // A fault before the update changed anything leaves nothing to undo: a
  // start without the medium then only starts the catalog.
  bool untouched = f.Installed() == f.installed;
  size_t logBefore = f.LogText().size();
  std::vector<std::string> startsBefore = f.s.CatalogStarts();
  if (next == NextStart::kFailsLater) f.PutFolderAtTheMirrorsReleaseLine();
  if (next == NextStart::kWithoutMedium) f.s.RemoveMedium();
  if (!f.RunClean().finished) return {"the next start did not end"};
  Tree now = f.Installed();
  Tree expected = complete ? f.WithMedium(f.installed) : f.installed;
  if (now != expected)
    broke.push_back(std::string(complete ? "the complete update is not whole" : "the original installation is not back") +
                    " after the next start:\n" + qv::DescribeDifference(expected, now));
  LogVerdict verdict = ReadVerdict(f.LogText().substr(logBefore));
  if (complete && !EndsWithOneSuccess(f.LogText()))
    broke.push_back("the log does not end with one success line after the update's announcement:\n" + f.LogText());
  if (!complete && verdict.outcome != "failed" && !(untouched && verdict.outcome == "nothing"))
    broke.push_back("the next start does not log the failure");
  if (!complete && verdict.outcome == "failed" && !f.medium.count(RelativeToMedium(verdict.namedFile)))
    broke.push_back("the failure names \"" + verdict.namedFile + "\", no file of the medium");
  std::vector<std::string> expectedStarts = startsBefore;
  expectedStarts.push_back("-v");
  if (f.s.CatalogStarts() != expectedStarts) broke.push_back("the next start did not start the catalog once with -v");
  return broke;
}

std::vector<std::string> CheckNextStart(Fixture& f, NextStart next) {
  return next == NextStart::kCompletes ? CheckNextStartCompletes(f) : CheckNextStartUndoes(f, next);
}

std::string Join(const std::vector<std::string>& what) {
  std::string text;
  for (const std::string& one : what) text += (text.empty() ? "" : "; ") + one;
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

std::string Describe(const Call& call) {
  return "call=" + std::to_string(call.index) + "\top=" + call.operation + "\tplace=" + call.place +
         "\targs=" + call.arguments;
}

// The program looks only at whether a call failed, never at its error; the
// copy leaves the target untouched with some errors and a half-written,
// read-only stump with others, so the errors take turns over the calls.
int ErrorFor(const Call& call) { return kErrors[call.index % 4]; }
int LastingErrorFor(const Call& call) { return kLastingErrors[call.index % 3]; }

// The operations that open or name a file, which the update tries again
// while another program holds that file.
bool IsWaitedFor(const Call& call) {
  return call.operation == "CopyFileA" || call.operation == "DeleteFileA" || call.operation == "MoveFileExA" ||
         call.operation == "SetFileAttributesA" || call.operation == "CreateFileA";
}

// Every call with each error when QV_FAULT_FULL is set (tests/faults/report
// sets it); otherwise the smaller tables described at each pass, which keep
// the registered suite to a few minutes.
bool FullPass() {
  const char* full = getenv("QV_FAULT_FULL");
  return full && *full;
}

// --- the fault-free run ---------------------------------------------------

TEST(FaultFreeRun, SucceedsAndCountsItsCalls) {
  const std::vector<Call>& calls = CleanTrace();
  ASSERT_FALSE(calls.empty()) << "the test build traced no call: is " << FaultProgram() << " built?";
  std::map<std::string, int> perPlace;
  int changing = 0, reads = 0;
  for (const Call& call : calls) {
    if (call.IsRead()) {
      reads++;
      continue;
    }
    changing++;
    perPlace[call.place]++;
  }
  std::string figures;
  for (const auto& [place, count] : perPlace) figures += "\t" + place + "=" + std::to_string(count);
  Report("count\ttotal=" + std::to_string(changing) + "\treads=" + std::to_string(reads) + figures);
  Fixture f;
  ASSERT_TRUE(f.Run("count").finished);
  EXPECT_EQ(std::vector<std::string>{}, CheckWhole(f, {}, f.installed));
  EXPECT_EQ(f.BackupAfterUpdate(f.installed), f.BackupFiles());
}

// The medium, an optical drive on a catalog PC, is the slowest device of the
// update: each of its bytes is read once, the mirror being copied from the
// file just installed. Printed as bytes read from the medium per byte on it,
// counted over the copies from the medium and the opens of its files for
// reading that the trace shows (each open reads its file whole; start-up
// reads the release line's first line once more).
TEST(FaultFreeRun, ReadsTheMediumOnce) {
  Fixture f;
  const std::string mediumDos = "Q:\\APLI\\PGM\\";
  double onMedium = 0, readFromMedium = 0;
  for (const auto& [path, state] : Fixture::FilesOf(f.medium)) onMedium += state.bytes.size();
  for (const Call& call : CleanTrace()) {
    if (!(call.operation == "CopyFileA" || call.IsRead()) || call.arguments.rfind(mediumDos, 0) != 0) continue;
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

// Every call with each error in the full pass; otherwise one error per call.
std::vector<ErrorCase> ErrorCases() {
  std::vector<ErrorCase> cases;
  for (const Call& call : CleanTrace())
    for (int error : kErrors)
      if (!call.IsRead() && (FullPass() || error == ErrorFor(call))) cases.push_back({call.index, error});
  return cases;
}

class ErrorPass : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorPass, EndsWholeAndTheNextStartCompletes) {
  const Call& call = CleanTrace()[GetParam().call - 1];
  SCOPED_TRACE(Describe(call));
  Fixture f;
  ASSERT_TRUE(f.Run("fail:" + std::to_string(call.index) + ":" + std::to_string(GetParam().error), f.TracePath()).finished);
  // Strictly as before, read-only bits included (the rollback gives back
  // each original's attributes), or as the medium.
  std::vector<std::string> broke = CheckWhole(f, {call}, f.installed);
  std::string result = broke.empty() ? "survived" : "broke";
  // A success line that could not be written leaves a complete update with
  // a silent log, and nothing for the next start to do.
  std::string outcome = ReadVerdict(f.LogText()).outcome;
  // A sharing violation is what a program holding the file gives, and this
  // one passes at once: the update tries again and goes on.
  if (GetParam().error == 32 && IsWaitedFor(call) && outcome != "succeeded")
    broke.push_back("a sharing violation that passed was not waited out: the outcome is " + outcome);
  if (outcome == "failed" || (outcome == "nothing" && !call.IsLog())) {
    std::vector<std::string> next = CheckNextStartCompletes(f);
    broke.insert(broke.end(), next.begin(), next.end());
  }
  if (!broke.empty()) result = "broke";
  Report("error\t" + Describe(call) + "\terror=" + std::to_string(GetParam().error) + "\toutcome=" +
         outcome + "\tresult=" + result + "\twhat=" + Join(broke));
  EXPECT_EQ(std::vector<std::string>{}, broke);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, ErrorPass, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return "call" + std::to_string(info.param.call) + "_error" +
                                  std::to_string(info.param.error);
                         });

// --- held pass: the file of every call held by another program ------------------

// What a holder shares: nothing, reading (a viewer), or reading, writing and
// deleting (a virus scanner or an indexer).
const int kShares[] = {0, 1, 7};

struct HeldCase {
  long call;
  int share;
};

// Every call that opens or names a file, held with each share mode in the
// full pass; otherwise the share modes take turns over the calls.
std::vector<HeldCase> HeldCases() {
  std::vector<HeldCase> cases;
  for (const Call& call : CleanTrace())
    for (int share : kShares)
      if (IsWaitedFor(call) && (FullPass() || share == kShares[call.index % 3])) cases.push_back({call.index, share});
  return cases;
}

class HeldPass : public ::testing::TestWithParam<HeldCase> {};

// Held from right before the call for that call and the two after it: a
// call the holder refuses is refused twice and goes through at the third
// try, the waits between them within the bound. The update must not fail
// for it, and the log must be whole.
TEST_P(HeldPass, AMomentsHoldIsWaitedOut) {
  const Call& call = CleanTrace()[GetParam().call - 1];
  SCOPED_TRACE(Describe(call) + " share=" + std::to_string(GetParam().share));
  Fixture f;
  ASSERT_TRUE(f.Run("hold:" + std::to_string(call.index) + ":" + std::to_string(GetParam().share) + ":3",
                    f.TracePath()).finished);
  std::vector<std::string> broke = CheckWhole(f, {}, f.installed);
  // Two refusals of one operation: its first two waits, 50 and 100 ms.
  if (WaitedIn(f.TracePath()) >= kWaitBound)
    broke.push_back("a moment's hold was waited for " + std::to_string(WaitedIn(f.TracePath())) + " ms");
  std::vector<std::string> lines = LogLines(f.LogText());
  if (ReadVerdict(f.LogText()).outcome != "succeeded" || lines.size() != 2)
    broke.push_back("the log is not the announcement and the success:\n" + f.LogText());
  if (f.BackupFiles() != f.BackupAfterUpdate(f.installed))
    broke.push_back("the backup folder does not hold the originals and the patched release line:\n" +
                    qv::DescribeDifference(f.BackupAfterUpdate(f.installed), f.BackupFiles()));
  Report("held\t" + Describe(call) + "\tshare=" + std::to_string(GetParam().share) + "\tresult=" +
         (broke.empty() ? "survived" : "broke") + "\twhat=" + Join(broke));
  EXPECT_EQ(std::vector<std::string>{}, broke);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, HeldPass, ::testing::ValuesIn(HeldCases()),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return "call" + std::to_string(info.param.call) + "_share" +
                                  std::to_string(info.param.share);
                         });

// Held for good: the update waits its bound, then fails at the held file as
// it failed at once before, and rolls back whole. A mirror copy and the
// rename of the release line: neither file is one the rollback must put
// back, so the installation comes out as it was.
TEST(HeldForGood, FailsAfterItsWaitAndRollsBack) {
  for (const Call& call : CleanTrace()) {
    bool mirrorCopy =
        call.operation == "CopyFileA" && call.place == "mirror" && call.Changed() == std::string(kMirrorDir) + "BIG.DAT";
    bool rename = call.operation == "MoveFileExA";
    if (!mirrorCopy && !rename) continue;
    SCOPED_TRACE(Describe(call));
    Fixture f;
    ASSERT_TRUE(f.Run("hold:" + std::to_string(call.index) + ":1:1000", f.TracePath()).finished);
    std::vector<std::string> broke = CheckWhole(f, {}, f.installed);
    LogVerdict verdict = ReadVerdict(f.LogText());
    EXPECT_EQ("failed", verdict.outcome);
    // It gave up only after the whole bound, and then at once for each
    // other operation on the held file (the failed update flushes the
    // mirror's copies, the held one included).
    long waited = WaitedIn(f.TracePath());
    EXPECT_GE(waited, kWaitBound);
    EXPECT_EQ(0, waited % kWaitBound) << "waited " << waited << " ms";
    EXPECT_EQ(rename ? "VERSION.INI" : "BIG.DAT", verdict.namedFile);
    EXPECT_EQ(std::vector<std::string>{}, broke);
    EXPECT_EQ(std::vector<std::string>{}, CheckNextStartCompletes(f)) << "once the holder has let go";
  }
}

// A virus scanner that opens a finished copy and keeps it open, sharing
// reading, writing and deleting, used to fail the update at the copy's
// flush, which opened it sharing nothing, and the update rolled back. The
// flush shares all three now: held from its flush to the end, the mirror's
// NEW.DAT, and the incoming release line held from its flush through its
// rename, never fail the update.
TEST(HeldForGood, AReaderThatSharesEverythingNeverFailsTheUpdate) {
  for (const Call& call : CleanTrace()) {
    bool flushOfNewFile = call.operation == "CreateFileA" && call.Changed() == std::string(kMirrorDir) + "NEW.DAT";
    bool flushOfReleaseLine = call.operation == "CreateFileA" && call.Changed() == std::string(kInstallDir) + "VERSION.INI.qvnew";
    if (!flushOfNewFile && !flushOfReleaseLine) continue;
    SCOPED_TRACE(Describe(call));
    Fixture f;
    ASSERT_TRUE(f.Run("hold:" + std::to_string(call.index) + ":7:1000").finished);
    EXPECT_EQ("succeeded", ReadVerdict(f.LogText()).outcome);
    EXPECT_EQ(std::vector<std::string>{}, CheckWhole(f, {}, f.installed));
  }
}

// --- crash pass: the process killed after every call, and inside copies ------

struct CrashCase {
  long call;
  long bytes;  // -1: after the call; otherwise inside it, after that many bytes
};

// After every call; inside every copy once its target is created (it then
// exists, read-only and empty, the likeliest moment for a small file), once
// its first byte is in place, and when all but its last byte are (a release
// line then reads whole in a file cut short); the largest file also in its
// middle. Inside every write of a copy from the medium, once its first byte
// is in place and when all but its last are: the system may have carried
// out a write of that many bytes in part when the process died. (The log's
// and the record's lines are written a line at a time, too few bytes for
// that.)
std::vector<CrashCase> CrashCases() {
  Fixture f;
  std::vector<CrashCase> cases;
  for (const Call& call : CleanTrace()) {
    if (call.IsRead()) continue;
    cases.push_back({call.index, -1});
    std::string written = RelativeCopyOf(call.arguments);
    if (call.operation == "WriteFile" && f.medium.count(written)) {
      long size = (long)f.medium.at(written).bytes.size();
      if (size > 1) cases.push_back({call.index, 1});
      if (size > 2) cases.push_back({call.index, size - 1});
    }
    if (call.operation != "CopyFileA") continue;
    std::string source = call.arguments.substr(0, call.arguments.find(' '));
    std::string fromMedium = RelativeTo("Q:\\APLI\\PGM\\", source);
    std::string fromInstalled = RelativeTo(kInstallDir, source);
    long size = f.medium.count(fromMedium) ? (long)f.medium.at(fromMedium).bytes.size()
                : f.installed.count(fromInstalled) ? (long)f.installed.at(fromInstalled).bytes.size()
                                                   : 0;
    cases.push_back({call.index, 0});
    cases.push_back({call.index, 1});
    if (size > 2) cases.push_back({call.index, size - 1});
    if (size > 64 * 1024) cases.push_back({call.index, 64 * 1024});
  }
  return cases;
}

// How a run is cut short: its report's kind and the injector's directives
// after a call and inside a copy.
struct CutShort {
  const char* kind;
  const char* after;
  const char* inside;
};

const CutShort kKilled = {"crash", "crash", "crash-in-copy"};
// The power cut: everything written and not flushed reads as zeros.
const CutShort kPowerCut = {"power", "power", "power-in-copy"};

// The starts that follow a fault, each from the state the fault left: what
// broke, by start.
struct NextStartResult {
  NextStart next;
  std::string result;
  std::vector<std::string> broke;
};

std::vector<NextStartResult> TryEveryNextStart(Fixture& f) {
  std::vector<NextStartResult> results;
  f.KeepState();
  for (NextStart next : kNextStarts) {
    if (next != kNextStarts[0]) f.PutStateBack();
    NextStartResult one = {next, "survived", CheckNextStart(f, next)};
    if (!one.broke.empty()) one.result = "broke";
    results.push_back(one);
  }
  return results;
}

// Reports each next start of a case (`line` describes the case) and expects
// it whole.
void ReportNextStarts(const std::string& line, const std::vector<NextStartResult>& results) {
  for (const NextStartResult& one : results) {
    SCOPED_TRACE(std::string("next start: ") + NameOf(one.next));
    Report(line + "\tnext=" + NameOf(one.next) + "\tresult=" + one.result + "\twhat=" + Join(one.broke));
    EXPECT_EQ(std::vector<std::string>{}, one.broke);
  }
}

// Cuts a run short at `point`, then tries every next start from what the
// cut left: one with the medium must complete the update, one that fails
// later and one without the medium must leave the original release whole.
void CheckCutShort(const CutShort& cut, const CrashCase& point) {
  const Call& call = CleanTrace()[point.call - 1];
  std::string where = point.bytes < 0 ? "after" : "inside after " + std::to_string(point.bytes) + " bytes";
  SCOPED_TRACE(Describe(call) + " " + where);
  Fixture f;
  std::string faults = point.bytes < 0 ? std::string(cut.after) + ":" + std::to_string(call.index)
                                       : std::string(cut.inside) + ":" + std::to_string(call.index) + ":" +
                                             std::to_string(point.bytes);
  qv::RunResult crashed = f.Run(faults);
  ASSERT_TRUE(crashed.finished);
  EXPECT_EQ(128 + 9, crashed.exitStatus) << "the process was not killed where it was told to die";
  ReportNextStarts(std::string(cut.kind) + "\t" + Describe(call) + "\twhere=" +
                       (point.bytes < 0 ? "after" : std::to_string(point.bytes)),
                   TryEveryNextStart(f));
}

std::string CrashCaseName(const ::testing::TestParamInfo<CrashCase>& info) {
  return "call" + std::to_string(info.param.call) +
         (info.param.bytes < 0 ? std::string("_after") : "_inside" + std::to_string(info.param.bytes));
}

class CrashPass : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashPass, EveryNextStartLeavesOneReleaseWhole) { CheckCutShort(kKilled, GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryCall, CrashPass, ::testing::ValuesIn(CrashCases()), CrashCaseName);

// --- power pass: the power cut at every crash point ----------------------------

// A killed process loses nothing it wrote, for the system's cache keeps it;
// a power cut loses what was not flushed. Every crash point in the full
// pass; otherwise the points after which what the disk would keep differs
// from the point before: after each call that writes bytes, flushes them,
// renames or deletes a file, and after the last call.
std::vector<CrashCase> PowerCases() {
  std::vector<CrashCase> cases;
  const std::vector<Call>& calls = CleanTrace();
  for (const CrashCase& point : CrashCases()) {
    const std::string& operation = calls[point.call - 1].operation;
    bool changesTheDisk = operation == "CopyFileA" || operation == "WriteFile" ||
                          operation == "FlushFileBuffers" || operation == "MoveFileExA" ||
                          operation == "DeleteFileA";
    bool last = point.call == (long)calls.size();
    if (FullPass() || (point.bytes < 0 && (changesTheDisk || last))) cases.push_back(point);
  }
  return cases;
}

class PowerPass : public ::testing::TestWithParam<CrashCase> {};

TEST_P(PowerPass, EveryNextStartLeavesOneReleaseWhole) { CheckCutShort(kPowerCut, GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryCall, PowerPass, ::testing::ValuesIn(PowerCases()), CrashCaseName);

// --- record pass: the power cut at each write of the record, then again ------

bool ChangesTheRecord(const Call& call) {
  static const std::string kRecord = std::string(kBackupDir) + "UPDATE.qvopen";
  return call.operation == "WriteFile" && call.arguments == kRecord;
}

// The record of an open update is written once for each batch of files the
// update notes before it overwrites any of them.
std::vector<long> RecordWrites() {
  std::vector<long> writes;
  for (const Call& call : CleanTrace())
    if (ChangesTheRecord(call)) writes.push_back(call.index);
  return writes;
}

class RecordPass : public ::testing::TestWithParam<long> {};

// The power cut right after a batch's notes were written, before their
// flush: they read as zeros. The start that goes on with the update notes
// that batch again and is cut short in turn, killed after each of its
// copies into the installation or the power cut after each of its writes
// of the record; every next start must then find every note it made, and
// leave one release whole: the originals, never the files it had already
// overwritten, in the backup folder and back in the installation.
TEST_P(RecordPass, ASecondCutOfTheStartThatGoesOnLeavesOneReleaseWhole) {
  const Call& first = CleanTrace()[GetParam() - 1];
  SCOPED_TRACE(Describe(first));
  Fixture f;
  ASSERT_EQ(128 + 9, f.Run("power:" + std::to_string(first.index)).exitStatus);
  f.KeepState("first-cut");
  unlink(f.TracePath().c_str());
  ASSERT_TRUE(f.Run("count", f.TracePath()).finished);
  std::vector<Call> resumed = ReadTrace(f.TracePath());
  int cuts = 0;
  for (const Call& second : resumed) {
    bool installedCopy =
        (second.operation == "CopyFileA" || second.operation == "WriteFile") && second.place == "installation";
    if (!installedCopy && !ChangesTheRecord(second)) continue;
    SCOPED_TRACE("then " + Describe(second));
    f.PutStateBack("first-cut");
    std::string cut = std::string(installedCopy ? "crash:" : "power:") + std::to_string(second.index);
    ASSERT_EQ(128 + 9, f.Run(cut).exitStatus) << "the start that goes on was not cut short at " << cut;
    cuts++;
    ReportNextStarts("record\t" + Describe(first) + "\tsecond=" + cut + "\tsecondargs=" + second.arguments,
                     TryEveryNextStart(f));
  }
  EXPECT_GT(cuts, 0) << "the start that went on made no copy and wrote no record";
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, RecordPass, ::testing::ValuesIn(RecordWrites()),
                         [](const ::testing::TestParamInfo<long>& info) {
                           return "call" + std::to_string(info.param);
                         });

// A copy from the medium over a file the installation held: made by the
// system, or written from what was read of the medium.
bool IsReplacingCopy(const Call& call, const Fixture& probe) {
  bool fromMedium = (call.operation == "CopyFileA" && StartsWith(call.arguments, "Q:\\")) || call.operation == "WriteFile";
  return fromMedium && probe.installed.count(RelativeTo(kInstallDir, call.Changed()));
}

// A start that cannot complete an update cut short names, after the failure
// line, the file whose change had begun last: the one whose copy was cut,
// not the last of the files noted with it; and the release line when no
// file had changed yet.
TEST(UndoneUpdate, NamesTheFileTheUpdateHadReached) {
  Fixture probe;
  long firstCommitFlush = 0, firstReplacingCopy = 0;
  std::string replaced;
  for (const Call& call : CleanTrace()) {
    if (!firstCommitFlush && call.operation == "FlushFileBuffers" &&
        call.arguments == std::string(kBackupDir) + "UPDATE.qvopen")
      firstCommitFlush = call.index;
    std::string target = RelativeTo(kInstallDir, call.Changed());
    if (!firstReplacingCopy && IsReplacingCopy(call, probe)) {
      firstReplacingCopy = call.index;
      replaced = target;
    }
  }
  ASSERT_TRUE(firstCommitFlush && firstReplacingCopy);
  struct Case {
    std::string cut;
    std::string named;
  } const cases[] = {
      {"power:" + std::to_string(firstCommitFlush), "VERSION.INI"},
      {"crash-in-copy:" + std::to_string(firstReplacingCopy) + ":1", replaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    Fixture f;
    ASSERT_EQ(128 + 9, f.Run(c.cut).exitStatus);
    f.s.RemoveMedium();
    size_t logBefore = f.LogText().size();
    ASSERT_TRUE(f.RunClean().finished);
    LogVerdict verdict = ReadVerdict(f.LogText().substr(logBefore));
    EXPECT_EQ("failed", verdict.outcome);
    EXPECT_EQ(c.named, RelativeToMedium(verdict.namedFile));
    EXPECT_EQ(f.installed, f.Installed()) << qv::DescribeDifference(f.installed, f.Installed());
  }
}

// An update cut short leaves its record; the next start reads it, then the
// installed release line to know whether the update is still open. A
// scanner that held that line for a moment used to make the start drop the
// record and begin a new update, which emptied the backup folder: the only
// copy of the originals the cut-short start had saved. Refused once, the
// read is tried again, and the update is completed with those originals.
TEST(StartUpReads, AnOpenRecordIsNotDroppedForAReleaseLineReadRefusedOnce) {
  long firstReplacingCopy = 0;
  Fixture probe;
  for (const Call& call : CleanTrace())
    if (!firstReplacingCopy && IsReplacingCopy(call, probe)) firstReplacingCopy = call.index;
  ASSERT_NE(0, firstReplacingCopy);
  Fixture f;
  ASSERT_EQ(128 + 9, f.Run("crash:" + std::to_string(firstReplacingCopy)).exitStatus);
  f.KeepState("cut");
  unlink(f.TracePath().c_str());
  ASSERT_TRUE(f.Run("count", f.TracePath()).finished);
  long firstRead = 0;
  for (const Call& call : ReadTrace(f.TracePath()))
    if (!firstRead && call.IsRead() && call.Changed() == std::string(kInstallDir) + "VERSION.INI") firstRead = call.index;
  ASSERT_NE(0, firstRead) << "the start read no installed release line";
  f.PutStateBack("cut");
  unlink(f.TracePath().c_str());

  ASSERT_TRUE(f.Run("hold:" + std::to_string(firstRead) + ":0:1", f.TracePath()).finished);

  EXPECT_EQ(50, WaitedIn(f.TracePath())) << "the read was not refused once and waited for";
  EXPECT_EQ(f.WithMedium(f.installed), f.Installed()) << qv::DescribeDifference(f.WithMedium(f.installed), f.Installed());
  EXPECT_EQ(f.BackupAfterUpdate(f.installed), f.BackupFiles())
      << "the originals are lost:\n" << qv::DescribeDifference(f.BackupAfterUpdate(f.installed), f.BackupFiles());
  EXPECT_TRUE(EndsWithOneSuccess(f.LogText())) << f.LogText();
}

// --- double faults: each call of a rollback failed on top of the first fault --

// A first fault that fails the update, and the calls of its rollback: what
// that run did after the fault, on the log and the catalog's start aside.
struct RollingBack {
  long call;
  int error;
  std::vector<Call> rollback;
};

// Every call whose failure fails the update, found by failing each once.
const std::vector<RollingBack>& RollingBackFaults() {
  static const std::vector<RollingBack> faults = [] {
    std::vector<RollingBack> found;
    for (const Call& call : CleanTrace()) {
      if (call.IsRead()) continue;
      Fixture f;
      f.Run("fail:" + std::to_string(call.index) + ":" + std::to_string(LastingErrorFor(call)), f.TracePath());
      if (ReadVerdict(f.LogText()).outcome != "failed") continue;
      RollingBack fault{call.index, LastingErrorFor(call), {}};
      for (const Call& later : ReadTrace(f.TracePath()))
        if (later.index > call.index && !later.IsLog() && !later.IsLaunch()) fault.rollback.push_back(later);
      found.push_back(fault);
    }
    return found;
  }();
  return faults;
}

// Every call of each rollback in the full pass; otherwise its first, middle
// and last call.
std::vector<Call> SecondFaults(const std::vector<Call>& rollback) {
  if (FullPass()) return rollback;
  std::vector<Call> chosen;
  for (size_t i = 0; i < rollback.size(); ++i)
    if (i == 0 || i == rollback.size() / 2 || i + 1 == rollback.size()) chosen.push_back(rollback[i]);
  return chosen;
}

class DoubleFault : public ::testing::TestWithParam<size_t> {};

TEST_P(DoubleFault, NeverSilentAndEveryNextStartLeavesOneReleaseWhole) {
  const RollingBack& fault = RollingBackFaults()[GetParam()];
  const Call& first = CleanTrace()[fault.call - 1];
  std::string firstFault = "fail:" + std::to_string(first.index) + ":" + std::to_string(fault.error);
  SCOPED_TRACE(Describe(first) + " error=" + std::to_string(fault.error));
  for (const Call& second : SecondFaults(fault.rollback)) {
    SCOPED_TRACE("then " + Describe(second));
    Fixture f;
    ASSERT_TRUE(f.Run(firstFault + ",fail:" + std::to_string(second.index) + ":" + std::to_string(fault.error)).finished);
    std::string line = "double\tfirst=" + std::to_string(first.index) + "\tfirstplace=" + first.place +
                       "\terror=" + std::to_string(fault.error) + "\t" + Describe(second);
    if (ReadVerdict(f.LogText()).outcome != "failed") {
      Report(line + "\tresult=broke\twhat=the log does not say failure");
      ADD_FAILURE() << "the log does not say failure";
      continue;
    }
    ReportNextStarts(line, TryEveryNextStart(f));
  }
}

std::vector<size_t> RollingBackIndices() {
  std::vector<size_t> indices;
  for (size_t i = 0; i < RollingBackFaults().size(); ++i) indices.push_back(i);
  return indices;
}

INSTANTIATE_TEST_SUITE_P(EveryRollback, DoubleFault, ::testing::ValuesIn(RollingBackIndices()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           const RollingBack& fault = RollingBackFaults()[info.param];
                           return "call" + std::to_string(fault.call) + "_error" + std::to_string(fault.error);
                         });

}  // namespace
