// The sandbox on the POSIX twin: a temporary prefix whose dosdevices/t: links
// to a temporary folder, and a machine folder of its own (QUORVANE_GLOBAL);
// the test's folder is T:\tN\.
#include "platform/Sandbox.h"

#include "common/RemoveTree.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string g_root;         // the temporary root: prefix/, machine/ and t/ below it
int g_counter = 0;
std::string g_testFolder;   // "tN" while a test has a folder, else empty
std::vector<pid_t> g_holders;  // started by StartHolder within the test

// Every user's sessions of a machine make their global objects there.
void MakeMachineFolder(const std::string& folder) {
  mkdir(folder.c_str(), 0700);
  chmod(folder.c_str(), 01777);
}

void MakeRoot() {
  if (!g_root.empty()) return;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-sandbox-XXXXXX";
  if (!mkdtemp(&pattern[0])) abort();
  g_root = pattern;
  mkdir((g_root + "/prefix").c_str(), 0700);
  mkdir((g_root + "/prefix/dosdevices").c_str(), 0700);
  mkdir((g_root + "/t").c_str(), 0700);
  if (symlink((g_root + "/t").c_str(), (g_root + "/prefix/dosdevices/t:").c_str()) != 0) abort();
  setenv("QUORVANE_PREFIX", (g_root + "/prefix").c_str(), 1);
  MakeMachineFolder(g_root + "/machine");
  setenv("QUORVANE_GLOBAL", (g_root + "/machine").c_str(), 1);
}

class SandboxListener : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { MakeRoot(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (pid_t holder : g_holders) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    g_holders.clear();
    if (g_testFolder.empty()) return;
    qv::RemoveTree(g_root + "/t/" + g_testFolder);
    g_testFolder.clear();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    qv::RemoveTree(g_root);
    g_root.clear();
  }
};

const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SandboxListener);
  return true;
}();

void MakeTestFolder() {
  MakeRoot();
  if (!g_testFolder.empty()) return;
  g_testFolder = "t" + std::to_string(++g_counter);
  mkdir((g_root + "/t/" + g_testFolder).c_str(), 0700);
}

}  // namespace

CString SandboxDir() {
  MakeTestFolder();
  return CString(("T:\\" + g_testFolder + "\\").c_str());
}

std::string SandboxHostDir() {
  MakeTestFolder();
  return g_root + "/t/" + g_testFolder;
}

BOOL RunningUnderWine() { return FALSE; }

namespace {

// A session's prefix below the root, mapping T: as this one does.
std::string SessionPrefix(const std::string& name) {
  std::string prefix = g_root + "/" + name;
  mkdir(prefix.c_str(), 0755);
  mkdir((prefix + "/dosdevices").c_str(), 0755);
  symlink((g_root + "/t").c_str(), (prefix + "/dosdevices/t:").c_str());
  return prefix;
}

// The host folder of a DOS path below T:.
std::string HostFolderOf(const CString& dir) {
  std::string path = g_root + "/t/" + std::string(dir.GetString()).substr(3);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The user whose sessions stand for another user's; NULL when this process
// cannot act as someone else.
const passwd* OtherUser() { return geteuid() == 0 ? getpwnam("nobody") : nullptr; }

}  // namespace

std::string NoSessionReason(Session where) {
  if (where == Session::kOtherUserOfThisMachine && !OtherUser())
    return "another user's session needs root, to start a process as the user nobody";
  return "";
}

BOOL StartHolder(Session where, const std::vector<std::string>& arguments, const CString& dir,
                 HANDLE* process) {
  *process = nullptr;
  if (!NoSessionReason(where).empty()) return FALSE;
  MakeRoot();
  std::string prefix = g_root + "/prefix", machine = g_root + "/machine";
  if (where == Session::kOtherOfThisMachine) prefix = SessionPrefix("prefix-other");
  if (where == Session::kOtherUserOfThisMachine) prefix = SessionPrefix("prefix-user");
  if (where == Session::kOfAnotherMachine) {
    prefix = SessionPrefix("prefix-far");
    machine = g_root + "/machine-far";
    MakeMachineFolder(machine);
  }
  std::string folder = HostFolderOf(dir);
  const passwd* user = where == Session::kOtherUserOfThisMachine ? OtherUser() : nullptr;
  if (user) {
    // Another user passes through to its folder, signs there, and owns its
    // session.
    for (const std::string& above : {g_root, g_root + "/t", SandboxHostDir()}) chmod(above.c_str(), 0711);
    chmod(folder.c_str(), 0777);
    if (chown(prefix.c_str(), user->pw_uid, user->pw_gid) != 0) return FALSE;
  }
  std::vector<std::string> argv{QV_HOLDER_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("QUORVANE_PREFIX", prefix.c_str(), 1);
    setenv("QUORVANE_GLOBAL", machine.c_str(), 1);
    if (user && (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) _exit(126);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  if (child < 0) return FALSE;
  g_holders.push_back(child);
  return TRUE;
}

CString HolderProgram() {
  std::string path = "Z:" + std::string(QV_HOLDER_PROGRAM);
  for (char& c : path)
    if (c == '/') c = '\\';
  return CString(path.c_str());
}
