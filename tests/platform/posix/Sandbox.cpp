// The sandbox on the POSIX twin: a temporary prefix whose dosdevices/t: links
// to a temporary folder; the test's folder is T:\tN\.
#include "platform/Sandbox.h"

#include "common/RemoveTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string g_root;         // the temporary root: prefix/ and t/ below it
int g_counter = 0;
std::string g_testFolder;   // "tN" while a test has a folder, else empty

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
}

class SandboxListener : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { MakeRoot(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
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

CString HolderProgram() {
  std::string path = "Z:" + std::string(QV_HOLDER_PROGRAM);
  for (char& c : path)
    if (c == '/') c = '\\';
  return CString(path.c_str());
}
