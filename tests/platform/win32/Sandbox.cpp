// The sandbox on Windows: the test's folder is qvsbx-PID\tN\ below the
// temporary directory.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_root;         // "...\Temp\qvsbx-PID\"
int g_counter = 0;
std::string g_testFolder;   // "tN" while a test has a folder, else empty

void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(dir.c_str());
}

void MakeRoot() {
  if (!g_root.empty()) return;
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) abort();
  g_root = std::string(temp) + "qvsbx-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(g_root.c_str(), nullptr);
}

class SandboxListener : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { MakeRoot(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_testFolder.empty()) return;
    RemoveTree(g_root + g_testFolder);
    g_testFolder.clear();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    RemoveTree(g_root.substr(0, g_root.size() - 1));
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
  CreateDirectoryA((g_root + g_testFolder).c_str(), nullptr);
}

}  // namespace

CString SandboxDir() {
  MakeTestFolder();
  return CString((g_root + g_testFolder + "\\").c_str());
}

std::string SandboxHostDir() {
  MakeTestFolder();
  return g_root + g_testFolder;
}

CString HolderProgram() {
  char path[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length < MAX_PATH ? length : 0);
  return CString((text.substr(0, text.find_last_of('\\') + 1) + "qvhold.exe").c_str());
}

std::string NoSessionReason(Session where) {
  if (where == Session::kThis) return "";
  if (where == Session::kOfAnotherMachine) return "a test of Windows has no second machine";
  if (RunningUnderWine())
    return "Wine 8 emulates no sessions: every process of one WINEPREFIX is in its one session";
  return "a test cannot start a program in another session of Windows";
}

BOOL StartHolder(Session where, const std::vector<std::string>& arguments, const CString& dir,
                 HANDLE* process) {
  *process = nullptr;
  if (!NoSessionReason(where).empty()) return FALSE;
  std::string commandLine = "qvhold.exe";
  for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(HolderProgram(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir,
                      &startup, &started))
    return FALSE;
  CloseHandle(started.hThread);
  *process = started.hProcess;
  return TRUE;
}

BOOL RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") ? TRUE : FALSE;
}
