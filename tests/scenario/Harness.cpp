// The scenario harness: see Harness.h.
#include "scenario/Harness.h"

#include "common/RemoveTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace qv {
namespace {

std::string Env(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::string ProgramPath() {
  std::string fallback = std::string(QV_NATIVE_BUILD_DIR) +
                         (Scenario::CurrentRunner() == Runner::Wine ? "/quorvane.exe" : "/quorvane");
  return Env("QV_PROGRAM", fallback);
}

std::string VorexPath() { return Env("QV_VOREX", std::string(QV_NATIVE_BUILD_DIR) + "/tools/vorex.exe"); }

std::string Locale() { return Env("LC_ALL", "ja_JP.UTF-8"); }

// The ordinary user that runs Wine, and the twin where root would read what
// no one else may.
std::string OrdinaryUser() { return Env("QV_WINE_USER", "qvtest"); }

void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

void ReadTreeInto(const std::string& base, const std::string& relative, Tree& tree) {
  std::string folder = relative.empty() ? base : base + "/" + relative;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (lstat((base + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      tree[path + "/"] = FileState();
      ReadTreeInto(base, path, tree);
      continue;
    }
    FileState state;
    std::ifstream in(base + "/" + path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    state.bytes = bytes.str();
    state.readOnly = (st.st_mode & 0222) == 0;
    tree[path] = state;
  }
  closedir(dir);
}

// The children of this process, from /proc: after the program ends, the
// processes it started are re-parented here (we are a child subreaper).
std::set<pid_t> Children() {
  std::set<pid_t> children;
  std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
  pid_t pid;
  while (in >> pid) children.insert(pid);
  return children;
}

// Waits until the child `pid` has ended (or was reaped already); false
// when it is still running after `seconds`.
bool WaitForExit(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pid_t reaped = waitpid(pid, nullptr, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool RunShell(const std::string& command) { return system(command.c_str()) == 0; }

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

}  // namespace

Runner Scenario::CurrentRunner() {
  return Env("QV_RUNNER", "native") == "wine" ? Runner::Wine : Runner::Native;
}

Scenario::Scenario() {
  // Once per process: orphans of the program come to us to be reaped.
  static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)subreaper;
  std::string pattern = Env("TMPDIR", "/tmp") + "/qv-scenario-XXXXXX";
  if (!mkdtemp(&pattern[0])) abort();
  m_root = pattern;
  chmod(m_root.c_str(), 0755);
  MakeFolders(InstallDir());
  MakeFolders(MediumDir());
  MakeFolders(m_root + "/prefix/dosdevices");
  symlink(DriveD().c_str(), (m_root + "/prefix/dosdevices/d:").c_str());
  symlink(DriveQ().c_str(), (m_root + "/prefix/dosdevices/q:").c_str());
}

Scenario::~Scenario() {
  ReleaseFiles();
  ReleaseCatalog();
  RemoveTree(m_root);
}

void Scenario::Put(const std::string& base, const std::string& relative, const std::string& bytes,
                   bool readOnly) {
  std::string path = base + "/" + relative;
  MakeFolders(path.substr(0, path.rfind('/')));
  chmod(path.c_str(), 0644);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  chmod(path.c_str(), readOnly ? 0444 : 0644);
}

void Scenario::InstallCatalog() {
  std::ifstream in(VorexPath(), std::ios::binary);
  ASSERT_TRUE(in) << "no catalog stand-in at " << VorexPath() << " (set QV_VOREX)";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string path = InstallDir() + "/vorex.exe";
  Put(InstallDir(), "vorex.exe", bytes.str());
  chmod(path.c_str(), 0755);
}

void Scenario::RemoveMedium() { RemoveTree(DriveQ()); }

Tree Scenario::ReadTree(const std::string& base) {
  Tree tree;
  ReadTreeInto(base, "", tree);
  return tree;
}

std::vector<std::string> Scenario::CatalogStarts() const {
  std::ifstream in(InstallDir() + "/vorex.log", std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::vector<std::string> starts;
  size_t begin = 0;
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2)
    starts.push_back(text.substr(begin, end - begin));
  if (begin < text.size()) starts.push_back(text.substr(begin) + "<no line end>");
  return starts;
}

RunResult Scenario::Run(const RunOptions& options) {
  return CurrentRunner() == Runner::Wine && !options.native ? RunWine(options) : RunNative(options);
}

RunResult Scenario::RunNative(const RunOptions& options) {
  RunResult result;
  std::string prefix = m_root + "/prefix";
  if (options.secondSession) {
    prefix = m_root + "/prefix-second";
    MakeFolders(prefix + "/dosdevices");
    symlink(DriveD().c_str(), (prefix + "/dosdevices/d:").c_str());
    symlink(DriveQ().c_str(), (prefix + "/dosdevices/q:").c_str());
  }
  const passwd* user = nullptr;
  if (options.ordinaryUser && geteuid() == 0) {
    user = getpwnam(OrdinaryUser().c_str());
    if (!user) {
      ADD_FAILURE() << "no user " << OrdinaryUser() << " to run as (tools/install-deps.sh makes it)";
      return result;
    }
    RunShell("chown -R " + Quote(OrdinaryUser()) + " " + Quote(m_root));
  }
  int input[2], output[2];
  if (pipe(input) != 0 || pipe(output) != 0) abort();
  const std::string program = options.program.empty() ? ProgramPath() : options.program;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(input[0], 0);
    dup2(output[1], 1);
    close(input[0]); close(input[1]); close(output[0]); close(output[1]);
    if (user && (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) _exit(126);
    const std::string folder = options.currentDir.empty() ? InstallDir() : options.currentDir;
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("QUORVANE_PREFIX", prefix.c_str(), 1);
    // Every run of the scenario on one machine, and on no other scenario's.
    setenv("QUORVANE_GLOBAL", (m_root + "/machine").c_str(), 1);
    setenv("LC_ALL", Locale().c_str(), 1);
    for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  std::string lines;
  for (const std::string& line : options.stdinLines) lines += line + "\n";
  // Small enough for the pipe's buffer: written at once, then closed, so the
  // program sees the end of its input after the last line.
  auto feedInput = [&] {
    if (!lines.empty() && write(input[1], lines.data(), lines.size()) < 0) perror("stdin");
    close(input[1]);
  };
  bool inputPending = options.releaseCatalogAtFirstBox;
  if (!inputPending) feedInput();

  bool outputDone = false;
  bool watched = !options.whileRunning;
  auto step = [&] {
    if (!watched) watched = options.whileRunning();
    if (outputDone) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    pollfd fd = {output[0], POLLIN, 0};
    if (poll(&fd, 1, 20) > 0) {
      char buffer[4096];
      ssize_t n = read(output[0], buffer, sizeof buffer);
      if (n > 0) result.stdoutText.append(buffer, n); else outputDone = true;
    }
    if (inputPending && result.stdoutText.find("message box:") != std::string::npos) {
      if (options.atFirstBox) options.atFirstBox();
      ReleaseCatalog();
      feedInput();
      inputPending = false;
    }
  };
  AwaitRun(pid, options.timeoutSeconds, step, result);
  if (inputPending) close(input[1]);
  close(output[0]);
  return result;
}

// Under Wine the runs share one session that tests/wine/run-under-wine.sh
// keeps up for the whole test run: a prefix with a persistent wineserver and
// an X display. Each run points the prefix's D: and Q: at this scenario's
// folders; the program runs as an ordinary user.
namespace {

std::string WineUser() { return OrdinaryUser(); }
std::string WinePrefix() { return Env("QV_WINEPREFIX", "/tmp/qv-wineprefix-" + WineUser()); }
std::string WineDisplay() { return Env("QV_WINE_DISPLAY", ""); }

// The command line that runs `command` (a shell command) as the Wine user
// inside the session.
std::vector<std::string> AsWineUser(const std::string& command) {
  return {"runuser", "-u", WineUser(), "--", "env", "WINEPREFIX=" + WinePrefix(), "WINEDEBUG=-all",
          "LC_ALL=" + Locale(), "DISPLAY=" + WineDisplay(), "sh", "-c", command};
}

pid_t Start(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

bool Scenario::PrepareWine() {
  if (WineDisplay().empty()) {
    ADD_FAILURE() << "no Wine session: run the Wine scenarios with tests/wine/run-under-wine.sh scenarios";
    return false;
  }
  std::string devices = WinePrefix() + "/dosdevices/";
  unlink((devices + "d:").c_str());
  unlink((devices + "q:").c_str());
  symlink(DriveD().c_str(), (devices + "d:").c_str());
  symlink(DriveQ().c_str(), (devices + "q:").c_str());
  // The program in a folder of its own, as the twin's is: a bare "vorex.exe"
  // is looked for in the program's own folder before the current directory,
  // so a stand-in lying beside the program would be started instead of the
  // installation's.
  std::ifstream in(ProgramPath(), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no program at " << ProgramPath() << " (set QV_PROGRAM)";
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Once per scenario: a run may wait while another one starts, and the
  // waiting one runs from that file.
  if (access((m_root + "/program/quorvane.exe").c_str(), F_OK) != 0)
    Put(m_root + "/program", "quorvane.exe", bytes.str());
  // Wine sees a file as read-only when it has no write permission: the
  // folders and writable files must belong to the user that runs it.
  RunShell("chown -R " + Quote(WineUser()) + " " + Quote(m_root));
  return true;
}

RunResult Scenario::RunWine(const RunOptions& options) {
  RunResult result;
  if (options.secondSession) {
    ADD_FAILURE() << "Wine 8 emulates no second session: a test that needs one skips under Wine";
    return result;
  }
  if (!PrepareWine()) return result;
  // While the program runs: each stdin line answers one message box with
  // Return; the catalog held may end at the first box, which is answered
  // only once the harness has seen the catalog's mutex go; and the shell's
  // own error box ("Error", under code page 932 "エラー"), which the shell
  // shows when the catalog cannot be started, is closed: the program itself
  // goes on past it, as a user would make it. A box is answered again only
  // while that same window is still open after a generous while.
  const std::string boxShown = m_root + "/box-shown";
  const std::string catalogReleased = m_root + "/catalog-released";
  unlink(boxShown.c_str());
  unlink(catalogReleased.c_str());
  std::ostringstream script;
  script << "cd " << Quote(options.currentDir.empty() ? InstallDir() : options.currentDir)
         << " || exit 126\n"
         << "wine " << Quote(m_root + "/program/quorvane.exe") << " >/dev/null 2>&1 &\n"
         << "program=$!\n"
         << "boxes=" << options.stdinLines.size() << "\n"
         << "release=" << (options.releaseCatalogAtFirstBox ? 1 : 0) << "\n"
         << "box() { xdotool search --name '^MessageBox$' 2>/dev/null | head -n 1; }\n"
         << "showing() { xdotool search --name '^MessageBox$' 2>/dev/null | grep -qx \"$1\"; }\n"
         << "answer() {\n"
         << "  while showing \"$1\"; do\n"
         << "    xdotool key --window \"$1\" Return >/dev/null 2>&1\n"
         << "    i=0\n"
         << "    while [ $i -lt 200 ] && showing \"$1\"; do sleep 0.1; i=$((i + 1)); done\n"
         << "  done\n"
         << "}\n"
         << "while kill -0 $program 2>/dev/null; do\n"
         << "  id=$(box)\n"
         << "  if [ -n \"$id\" ] && [ $release = 1 ]; then\n"
         << "    : >" << Quote(boxShown) << "\n"
         << "    release=0\n"
         << "    while [ ! -e " << Quote(catalogReleased) << " ] && kill -0 $program 2>/dev/null; do sleep 0.1; done\n"
         << "  fi\n"
         << "  if [ -n \"$id\" ] && [ $boxes -gt 0 ]; then answer \"$id\"; boxes=$((boxes - 1)); fi\n"
         << "  xdotool search --name '^(Error|エラー)$' key Return >/dev/null 2>&1\n"
         << "  sleep 0.2\n"
         << "done\n"
         << "wait $program\n";
  const pid_t pid = Start(AsWineUser(script.str()));
  if (pid < 0) abort();

  bool released = false;
  bool watched = !options.whileRunning;
  auto step = [&] {
    if (!watched) watched = options.whileRunning();
    if (!released && access(boxShown.c_str(), F_OK) == 0) {
      if (options.atFirstBox) options.atFirstBox();
      ReleaseCatalog();
      std::ofstream{catalogReleased};
      released = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  AwaitRun(pid, std::max(options.timeoutSeconds, 180), step, result);
  return result;
}

// What the program started (the catalog) is re-parented to this process, a
// child subreaper, once the program ends: the run is over when the program
// and all of those have ended. Under Wine the session outlives the run, so
// `wineserver -w` would wait for ever.
void Scenario::AwaitRun(pid_t pid, int seconds, const std::function<void()>& step, RunResult& result) {
  m_runningPrograms[pid] = -1;
  AwaitProgram(pid, seconds, step, result);
  m_runningPrograms.erase(pid);
}

void Scenario::AwaitProgram(pid_t pid, int seconds, const std::function<void()>& step, RunResult& result) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool programDone = false;
  for (;;) {
    step();
    int status;
    pid_t reaped;
    // Whichever run's program ends, its status is kept for that run.
    while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
      if (m_runningPrograms.count(reaped))
        m_runningPrograms[reaped] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (m_runningPrograms[pid] >= 0) {
      programDone = true;
      result.exitStatus = m_runningPrograms[pid];
    }
    std::set<pid_t> rest = Children();
    ForgetOwnProcesses(rest);
    for (const auto& [other, ended] : m_runningPrograms)
      if (other != pid) rest.erase(other);
    if (programDone && rest.empty()) {
      result.finished = true;
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      if (!programDone) kill(-pid, SIGKILL);
      for (pid_t child : rest) kill(child, SIGKILL);
      for (pid_t child : rest) waitpid(child, nullptr, 0);
      if (!programDone) waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "the program or a process it started ran past " << seconds << " s";
      return;
    }
  }
}

void Scenario::HoldCatalog() {
  std::string held = InstallDir() + "/vorex.held";
  if (CurrentRunner() == Runner::Wine) {
    if (!PrepareWine()) return;
    m_holderPid = Start(AsWineUser("cd " + Quote(InstallDir()) + " && exec wine vorex.exe --hold"));
  } else {
    m_holderPid = fork();
    if (m_holderPid == 0) {
      setpgid(0, 0);
      if (chdir(InstallDir().c_str()) != 0) _exit(126);
      setenv("QUORVANE_PREFIX", (m_root + "/prefix").c_str(), 1);
      execl("./vorex.exe", "vorex.exe", "--hold", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  m_holding = true;
  // A start under emulated Wine may take most of a minute.
  for (int i = 0; i < 3600 && access(held.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(0, access(held.c_str(), F_OK)) << "the catalog stand-in did not take the mutex within 180 s";
  unlink(held.c_str());
}

void Scenario::ReleaseCatalog() {
  if (!m_holding) return;
  m_holding = false;
  Put(InstallDir(), "vorex.release", "");
  // The stand-in closes its mutex before it ends: once it has ended, the
  // catalog counts as closed.
  if (m_holderPid > 0 && !WaitForExit(m_holderPid, 180)) {
    kill(-m_holderPid, SIGKILL);
    waitpid(m_holderPid, nullptr, 0);
    ADD_FAILURE() << "the catalog stand-in did not end within 180 s of its release";
  }
  m_holderPid = -1;
  unlink((InstallDir() + "/vorex.release").c_str());
}

void Scenario::ForgetOwnProcesses(std::set<int>& pids) const {
  pids.erase(m_holderPid);
  for (int pid : m_filePids) pids.erase(pid);
}

namespace {

const char* ShareWord(HoldShare shares) {
  return shares == HoldShare::None ? "none" : shares == HoldShare::Read ? "read" : "all";
}

const char* AccessWord(HoldAccess asks) { return asks == HoldAccess::Read ? "read" : "write"; }

}  // namespace

void Scenario::HoldFile(const std::string& hostPath, HoldShare shares, HoldAccess asks) {
  // The DOS path on D: or Q:, as both runners map them.
  std::string dosPath;
  for (const auto& [drive, base] : {std::pair<std::string, std::string>{"D:", DriveD()}, {"Q:", DriveQ()}})
    if (hostPath.rfind(base + "/", 0) == 0) dosPath = drive + hostPath.substr(base.size());
  ASSERT_FALSE(dosPath.empty()) << hostPath << " is on neither drive";
  std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
  // Each holder in a folder of its own: it signs there, and is released there.
  std::string folder = m_root + "/holder" + std::to_string(m_filePids.size());
  MakeFolders(folder);
  if (CurrentRunner() == Runner::Wine) {
    std::string holder = VorexPath().substr(0, VorexPath().rfind('/') + 1) + "qvhold.exe";
    ASSERT_EQ(0, access(holder.c_str(), R_OK)) << "no " << holder;
    if (!PrepareWine()) return;
    m_filePids.push_back(Start(AsWineUser("cd " + Quote(folder) + " && exec wine " + Quote(holder) + " " +
                                          Quote(dosPath) + " " + ShareWord(shares) + " " + AccessWord(asks))));
  } else {
    std::string holder = std::string(QV_NATIVE_BUILD_DIR) + "/tools/qvhold";
    ASSERT_EQ(0, access(holder.c_str(), X_OK)) << "no " << holder;
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("QUORVANE_PREFIX", (m_root + "/prefix").c_str(), 1);
      setenv("LC_ALL", Locale().c_str(), 1);
      execl(holder.c_str(), "qvhold", dosPath.c_str(), ShareWord(shares), AccessWord(asks),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    m_filePids.push_back(pid);
  }
  // A Wine start may take half a minute or more where i386 code is emulated.
  for (int i = 0; i < 3600 && access((folder + "/qvhold.held").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(0, access((folder + "/qvhold.held").c_str(), F_OK)) << "qvhold did not hold " << dosPath;
}

void Scenario::ReleaseFiles() {
  for (size_t i = 0; i < m_filePids.size(); ++i) {
    std::string folder = m_root + "/holder" + std::to_string(i);
    Put(folder, "qvhold.release", "");
    if (!WaitForExit(m_filePids[i], 180)) {
      kill(-m_filePids[i], SIGKILL);
      waitpid(m_filePids[i], nullptr, 0);
      ADD_FAILURE() << "qvhold did not end within 180 s of its release";
    }
    // The folder may serve a later holder, which must not find it released.
    unlink((folder + "/qvhold.release").c_str());
  }
  m_filePids.clear();
}

std::string DescribeDifference(const Tree& before, const Tree& after) {
  std::string text;
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    if (it == after.end()) text += "  removed: " + path + "\n";
    else if (!(it->second == state)) text += "  changed: " + path + "\n";
  }
  for (const auto& [path, state] : after)
    if (!before.count(path)) text += "  added: " + path + "\n";
  return text;
}

RunResult RunTestBuild(Scenario& s, const std::string& faults, const std::string& trace, RunOptions options) {
  options.native = true;
  options.program = Env("QV_FAULT_PROGRAM", std::string(QV_NATIVE_BUILD_DIR) + "/quorvane_faults");
  options.environment = {"QV_FAULTS=" + faults, "QV_FAULT_TRACE=" + trace};
  return s.Run(options);
}

}  // namespace qv
