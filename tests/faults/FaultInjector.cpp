// The fault injector of the test build quorvane_faults: replaces the twin's
// side effects (platform/posix/SideEffects.h) from a static initialiser, as
// the test describes in the environment. The shipped program
// is built without this file.
//
//   QV_FAULTS       comma-separated directives, each about the N-th call
//                   (counted from 1 over every entry of the table):
//                     fail:N:ERROR        the call does nothing and fails with
//                                         that Windows error
//                     crash:N             the call is made, then the process
//                                         is killed at once (SIGKILL: no
//                                         clean-up, nothing flushed)
//                     crash-in-copy:N:B   call N is a CopyFileA; the process is
//                                         killed after B bytes of its data
//                                         reached the copy's temporary file
//   QV_FAULT_TRACE  a file that receives one line per call, before the call
//                   is made: "N OPERATION ARGUMENTS" (paths as the program
//                   passed them, a handle as the path it was opened with)
//
// A failed CloseHandle still closes the handle, as close(2) does: what it
// reports is that the data may not all have reached the disk.
#include "SideEffects.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Directive {
  enum Kind { kFail, kCrash, kCrashInCopy } kind;
  long call;
  long value;  // the error of kFail, the bytes of kCrashInCopy
};

std::vector<Directive> g_directives;
long g_calls = 0;
int g_trace = -1;
std::map<HANDLE, std::string> g_openedAs;
long g_cutAfterBytes = -1;  // armed by crash-in-copy for the running copy

[[noreturn]] void Die() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

// Counts the call, traces it and gives the directive that concerns it.
const Directive* Begin(const char* operation, const std::string& arguments) {
  long index = ++g_calls;
  if (g_trace >= 0) {
    std::string line = std::to_string(index) + " " + operation + " " + arguments + "\n";
    (void)!write(g_trace, line.data(), line.size());
  }
  for (const Directive& directive : g_directives)
    if (directive.call == index) return &directive;
  return nullptr;
}

bool Fails(const Directive* directive) {
  if (!directive || directive->kind != Directive::kFail) return false;
  SetLastError((DWORD)directive->value);
  return true;
}

template <typename Result>
Result After(const Directive* directive, Result result) {
  if (directive && directive->kind == Directive::kCrash) Die();
  return result;
}

std::string Text(LPCSTR text) { return text ? text : "(null)"; }

std::string OpenedAs(HANDLE handle) {
  auto it = g_openedAs.find(handle);
  return it == g_openedAs.end() ? "(handle)" : it->second;
}

BOOL CopyFileFaulty(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
  const Directive* d = Begin("CopyFileA", Text(existingPath) + " " + Text(newPath));
  if (Fails(d)) return FALSE;
  if (d && d->kind == Directive::kCrashInCopy) g_cutAfterBytes = d->value;
  return After(d, kPosixSideEffects.CopyFileA(existingPath, newPath, failIfExists));
}

// Cuts the armed copy after the chosen number of bytes: what reached the
// temporary file stays there, as after a power loss.
bool CopyFileDataFaulty(int from, int to) {
  if (g_cutAfterBytes < 0) return kPosixSideEffects.CopyFileData(from, to);
  char buffer[4096];
  long left = g_cutAfterBytes;
  while (left > 0) {
    ssize_t n = read(from, buffer, left < (long)sizeof buffer ? left : sizeof buffer);
    if (n <= 0 || write(to, buffer, n) != n) break;
    left -= n;
  }
  Die();
}

BOOL DeleteFileFaulty(LPCSTR path) {
  const Directive* d = Begin("DeleteFileA", Text(path));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.DeleteFileA(path));
}

BOOL SetFileAttributesFaulty(LPCSTR path, DWORD attributes) {
  const Directive* d = Begin("SetFileAttributesA", Text(path));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.SetFileAttributesA(path, attributes));
}

BOOL MakeSureDirectoryPathExistsFaulty(LPCSTR path) {
  const Directive* d = Begin("MakeSureDirectoryPathExists", Text(path));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.MakeSureDirectoryPathExists(path));
}

BOOL CreateDirectoryFaulty(LPCSTR path, void* security) {
  const Directive* d = Begin("CreateDirectoryA", Text(path));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.CreateDirectoryA(path, security));
}

BOOL RemoveDirectoryFaulty(LPCSTR path) {
  const Directive* d = Begin("RemoveDirectoryA", Text(path));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.RemoveDirectoryA(path));
}

HANDLE CreateFileFaulty(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                        DWORD flags, HANDLE templateFile) {
  const Directive* d = Begin("CreateFileA", Text(path));
  if (Fails(d)) return INVALID_HANDLE_VALUE;
  HANDLE handle =
      kPosixSideEffects.CreateFileA(path, access, share, security, disposition, flags, templateFile);
  if (handle != INVALID_HANDLE_VALUE) g_openedAs[handle] = Text(path);
  return After(d, handle);
}

BOOL WriteFileFaulty(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                     void* overlapped) {
  const Directive* d = Begin("WriteFile", OpenedAs(file));
  if (Fails(d)) {
    if (written) *written = 0;
    return FALSE;
  }
  return After(d, kPosixSideEffects.WriteFile(file, buffer, toWrite, written, overlapped));
}

BOOL CloseHandleFaulty(HANDLE handle) {
  const Directive* d = Begin("CloseHandle", OpenedAs(handle));
  g_openedAs.erase(handle);
  BOOL closed = kPosixSideEffects.CloseHandle(handle);
  if (Fails(d)) return FALSE;
  return After(d, closed);
}

BOOL ShellExecuteExFaulty(LPSHELLEXECUTEINFOA info) {
  const Directive* d = Begin("ShellExecuteExA", Text(info->lpFile) + " " + Text(info->lpParameters));
  if (Fails(d)) {
    info->hInstApp = (HINSTANCE)(UINT_PTR)2;
    info->hProcess = nullptr;
    return FALSE;
  }
  return After(d, kPosixSideEffects.ShellExecuteExA(info));
}

// "fail:N:E", "crash:N", "crash-in-copy:N:B"; FALSE for anything else.
bool Parse(const std::string& text, Directive* directive) {
  std::vector<long> numbers;
  std::string::size_type colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  while (!rest.empty()) {
    char* end = nullptr;
    numbers.push_back(strtol(rest.c_str(), &end, 10));
    if (end == rest.c_str() || (*end && *end != ':')) return false;
    rest = *end ? std::string(end + 1) : std::string();
  }
  if (kind == "fail" && numbers.size() == 2) *directive = {Directive::kFail, numbers[0], numbers[1]};
  else if (kind == "crash" && numbers.size() == 1) *directive = {Directive::kCrash, numbers[0], 0};
  else if (kind == "crash-in-copy" && numbers.size() == 2)
    *directive = {Directive::kCrashInCopy, numbers[0], numbers[1]};
  else return false;
  return directive->call > 0;
}

bool Install() {
  const char* faults = getenv("QV_FAULTS");
  const char* trace = getenv("QV_FAULT_TRACE");
  if (!(faults && *faults) && !(trace && *trace)) return false;
  std::string list = faults ? faults : "";
  for (std::string::size_type start = 0; start < list.size();) {
    std::string::size_type comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() : comma + 1;
    Directive directive;
    if (item.empty() || item == "count") continue;
    if (!Parse(item, &directive)) {
      // A test that asks for a fault it does not get would pass for nothing.
      static const char message[] = "QV_FAULTS: cannot read the fault description\n";
      (void)!write(2, message, sizeof message - 1);
      _exit(2);
    }
    g_directives.push_back(directive);
  }
  if (trace && *trace) g_trace = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  g_sideEffects.CopyFileA = CopyFileFaulty;
  g_sideEffects.DeleteFileA = DeleteFileFaulty;
  g_sideEffects.SetFileAttributesA = SetFileAttributesFaulty;
  g_sideEffects.MakeSureDirectoryPathExists = MakeSureDirectoryPathExistsFaulty;
  g_sideEffects.CreateDirectoryA = CreateDirectoryFaulty;
  g_sideEffects.RemoveDirectoryA = RemoveDirectoryFaulty;
  g_sideEffects.CreateFileA = CreateFileFaulty;
  g_sideEffects.WriteFile = WriteFileFaulty;
  g_sideEffects.CloseHandle = CloseHandleFaulty;
  g_sideEffects.ShellExecuteExA = ShellExecuteExFaulty;
  g_sideEffects.CopyFileData = CopyFileDataFaulty;
  return true;
}

const bool g_installed = Install();

}  // namespace
