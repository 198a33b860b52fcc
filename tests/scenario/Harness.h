// Whole-program scenarios: an installation on D: and a release medium on Q:,
// built in a temporary folder, and a run of the program over them, natively
// or as quorvane.exe under Wine.
//
// Environment: QV_RUNNER=native|wine (native by default); QV_PROGRAM and
// QV_VOREX name the program and the catalog stand-in (by default the native
// build's). Under Wine also QV_WINE_USER (default qvtest: Wine run as root
// ignores read-only files), and the session that tests/wine/run-under-wine.sh
// keeps up for the whole test run: QV_WINEPREFIX, a prefix with a persistent
// wineserver, and QV_WINE_DISPLAY, its X display. LC_ALL is passed on,
// ja_JP.UTF-8 when unset.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qv {

// One file of a tree read back from disk.
struct FileState {
  std::string bytes;
  bool readOnly = false;
  bool operator==(const FileState& other) const {
    return bytes == other.bytes && readOnly == other.readOnly;
  }
};
// How a test's failure message shows a file: its bytes, and whether it is
// read-only.
inline void PrintTo(const FileState& state, std::ostream* out) {
  *out << (state.readOnly ? "read-only " : "") << '"' << state.bytes << '"';
}

// Relative path with "/" separators -> state; directories appear as
// "path/" with empty bytes, so an added empty folder shows as well.
using Tree = std::map<std::string, FileState>;

struct RunOptions {
  // Lines fed to the program's standard input (native only; under Wine each
  // line answers one message box by pressing Return in it).
  std::vector<std::string> stdinLines;
  // Under Wine at least 180: a start there may take half a minute or more.
  int timeoutSeconds = 60;
  // The catalog held by HoldCatalog ends once the first message box is
  // shown; the lines above answer it only after the stand-in has ended.
  bool releaseCatalogAtFirstBox = false;
  // Called once the first message box is shown, before the catalog held is
  // released and the box answered: what happens while the program waits.
  // A Run inside it runs beside the waiting program.
  std::function<void()> atFirstBox;
  // Called at every poll while the program runs, until it returns true: a
  // test lets go of a file once the update has begun, say.
  std::function<bool()> whileRunning;
  // The current directory as a host path; the installation when empty.
  std::string currentDir;
  // Native only: another build of the program (QV_PROGRAM's when empty), and
  // "NAME=value" entries added to its environment.
  std::string program;
  std::vector<std::string> environment;
  // The native program even under Wine: a test build of the twin makes a
  // state (an update killed at a chosen call) for the program under test.
  bool native = false;
  // Natively, run as root: the program runs as the ordinary user the Wine
  // runs use (QV_WINE_USER, qvtest), who then owns the scenario's folders,
  // so that a folder without read permission is one for it.
  bool ordinaryUser = false;
  // Natively, a start in a second session of the same PC: a prefix of its
  // own that maps the same D: and Q:, sharing the machine's global objects
  // (QUORVANE_GLOBAL, one folder for all the scenario's runs); the catalog
  // of HoldCatalog runs in the first session. Not under Wine, whose one
  // wineserver is one session.
  bool secondSession = false;
};

struct RunResult {
  bool finished = false;   // false: the timeout struck and everything was killed
  int exitStatus = -1;     // the program's own status, when it finished
  std::string stdoutText;  // native only: the twin's terminal dialog
};

enum class Runner { Native, Wine };

// What a file's holder (tools/qvhold) shares with every other open of the
// file, and the access it asks itself.
enum class HoldShare { None, Read, All };  // All: reading, writing and deleting
enum class HoldAccess { Read, Write };

class Scenario {
 public:
  Scenario();
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  static Runner CurrentRunner();

  // Host folders of the drives and of the two program directories.
  std::string DriveD() const { return m_root + "/d"; }
  std::string DriveQ() const { return m_root + "/q"; }
  std::string InstallDir() const { return DriveD() + "/CAT/APLI"; }
  std::string MediumDir() const { return DriveQ() + "/APLI/PGM"; }

  // Writes a file (folders made as needed); path relative to `base` with "/".
  static void Put(const std::string& base, const std::string& relative,
                  const std::string& bytes, bool readOnly = false);
  void PutInstalled(const std::string& relative, const std::string& bytes, bool readOnly = false) {
    Put(InstallDir(), relative, bytes, readOnly);
  }
  void PutMedium(const std::string& relative, const std::string& bytes, bool readOnly = false) {
    Put(MediumDir(), relative, bytes, readOnly);
  }
  void PutEnvironment(const std::string& bytes) { PutInstalled("QRBENV.INI", bytes); }
  void PutInstalledVersion(const std::string& bytes) { PutInstalled("VERSION.INI", bytes); }
  void PutMediumVersion(const std::string& bytes) { PutMedium("VERSION.INI", bytes); }
  // translations/quorva_0N.ini below the installation.
  void PutTranslations(int number, const std::string& bytes) {
    PutInstalled("translations/quorva_0" + std::to_string(number) + ".ini", bytes);
  }
  // The catalog stand-in into the installation, where the program starts it.
  void InstallCatalog();
  // Removes the medium's folder: a drive with no medium in it.
  void RemoveMedium();

  // Runs the program with the installation as its current directory and
  // waits for it and for every process it started.
  RunResult Run(const RunOptions& options = RunOptions());

  // The catalog as running: the stand-in holds the mutex "vorex" until
  // ReleaseCatalog (or the end of the scenario).
  void HoldCatalog();
  void ReleaseCatalog();

  // A file below the scenario's drives (a host path) held open by another
  // process, as another program using it would, sharing `shares` and asking
  // `asks`, until ReleaseFiles (or the end of the scenario). The holder is
  // qvhold: natively the native build's, under the scenario's prefix; under
  // Wine qvhold.exe (beside QV_VOREX's stand-in) in the Wine session.
  void HoldFile(const std::string& hostPath, HoldShare shares = HoldShare::None,
                HoldAccess asks = HoldAccess::Read);
  void ReleaseFiles();

  // A whole tree; an absent folder gives an empty tree.
  static Tree ReadTree(const std::string& base);
  // The stand-in's record: one entry per start, its parameters.
  std::vector<std::string> CatalogStarts() const;

 private:
  RunResult RunNative(const RunOptions& options);
  RunResult RunWine(const RunOptions& options);
  // Runs `step` until the program `pid` and every process it started have
  // ended, or kills them all after `seconds`.
  void AwaitRun(pid_t pid, int seconds, const std::function<void()>& step, RunResult& result);
  void AwaitProgram(pid_t pid, int seconds, const std::function<void()>& step, RunResult& result);
  bool PrepareWine();

  // Processes this scenario keeps up on purpose, left out of the wait for
  // what the program started.
  void ForgetOwnProcesses(std::set<int>& pids) const;

  std::string m_root;
  // The programs of the runs under way, an outer one waiting while an inner
  // one runs: a run waits for what it started, never for another run.
  // Each one's exit status once it has ended, else -1.
  std::map<int, int> m_runningPrograms;
  int m_holderPid = -1;
  bool m_holding = false;
  std::vector<int> m_filePids;    // the holders of HoldFile
};

// Runs the test build of the twin (quorvane_faults; QV_FAULT_PROGRAM names
// another) natively on `s`: with QV_FAULTS set to `faults`, and its calls
// traced into `trace` when that is given, and the other `options` given. It
// can kill itself right after a chosen call, which neither build has another
// way to do at a known place, and it reads the medium as it copies each
// file, none ahead.
RunResult RunTestBuild(Scenario& s, const std::string& faults, const std::string& trace = "",
                       RunOptions options = RunOptions());

// How a tree differs, one line per path, for a test's failure message.
std::string DescribeDifference(const Tree& before, const Tree& after);

}  // namespace qv
