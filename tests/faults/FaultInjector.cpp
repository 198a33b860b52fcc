// The fault injector of the test build quorvane_faults: replaces the twin's
// side effects (platform/posix/SideEffects.h) from a static initialiser, as
// the test describes in the environment. The shipped program is built
// without this file.
//
//   QV_FAULTS       comma-separated directives, each about the N-th call
//                   (counted from 1 over every entry of the table):
//                     fail:N:ERROR        the call fails with that Windows
//                                         error; it does nothing, except a
//                                         CopyFileA failing with an error of
//                                         writing (see below)
//                     crash:N             the call is made, then the process
//                                         is killed at once (SIGKILL: no
//                                         clean-up, nothing flushed)
//                     crash-in-copy:N:B   call N is a CopyFileA; it copies in
//                                         place as Windows does (see below)
//                                         and the process is killed once B
//                                         bytes of the source are in the
//                                         target
//   QV_FAULT_TRACE  a file that receives one line per call, before the call
//                   is made: "N OPERATION ARGUMENTS" (paths as the program
//                   passed them, a handle as the path it was opened with)
//
// A copy that fails or is cut short leaves what Windows' CopyFile leaves,
// not what the twin's would: Windows writes the target in place, created (or
// an existing one truncated) with the source's attributes, read-only
// included, and leaves it as far as it got. (Wine gives a target that
// existed before the source's read-only bit only once the copy ends; the
// injector gives it at once, the harsher of the two.) The twin's own copy,
// which renames a finished temporary file over the target, stays the
// shipped program's. Access denied (5) and a sharing violation (32) are failures of
// opening the source or the target, so a copy failed with them writes
// nothing; any other error comes while the bytes are written, and the copy
// stops half-way: the target holds the first half of the source's bytes.
//
// A failed CloseHandle still closes the handle, as close(2) does: what it
// reports is that the data may not all have reached the disk.
#include "TwinInternal.h"
#include "SideEffects.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Windows' errors of opening a file; any other error of a copy comes while
// its bytes are written.
bool IsErrorOfOpening(long error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// The copy as Windows makes it, cut after `bytes` bytes of the source: the
// target created, or an existing one truncated, with the source's
// permission bits (read-only when the source is), then written in place.
// With `die` the process is killed there; otherwise FALSE with `error`. A
// target that Windows could not open either (fail-if-exists over an existing
// file, a read-only file, a missing folder) is left alone and the call fails.
BOOL CopyInPlaceAndCut(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists, long bytes,
                       bool die, DWORD error) {
  std::string source, target;
  struct stat targetInfo;
  bool targetExists;
  int from = -1, to = -1;
  struct stat sourceInfo;
  if (HostPathOf(existingPath, &source) &&
      HostPathStatus(newPath, &target, &targetInfo, &targetExists) &&
      !(targetExists && (failIfExists || IsReadOnlyMode(targetInfo.st_mode))) &&
      (from = open(source.c_str(), O_RDONLY | O_CLOEXEC)) >= 0 && fstat(from, &sourceInfo) == 0)
    to = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sourceInfo.st_mode & 07777);
  if (to >= 0) {
    fchmod(to, sourceInfo.st_mode & 07777);
    char buffer[4096];
    long left = bytes;
    while (left > 0) {
      ssize_t n = read(from, buffer, left < (long)sizeof buffer ? left : sizeof buffer);
      if (n <= 0 || write(to, buffer, n) != n) break;
      left -= n;
    }
    close(to);
  }
  if (from >= 0) close(from);
  if (die) Die();
  SetLastError(error);
  return FALSE;
}

// Half the bytes of the file a DOS path names; 0 when it cannot be read.
long HalfTheSize(LPCSTR path) {
  std::string host;
  struct stat info;
  bool exists;
  if (!HostPathStatus(path, &host, &info, &exists) || !exists) return 0;
  return (long)(info.st_size / 2);
}

// CopyFileA and CopyFileExA are one operation of the table, a copy, traced
// as CopyFileA whichever the program called.
BOOL CopyFileFaulty(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                    BOOL* cancel, DWORD flags) {
  BOOL failIfExists = (flags & COPY_FILE_FAIL_IF_EXISTS) != 0;
  const Directive* d = Begin("CopyFileA", Text(existingPath) + " " + Text(newPath));
  if (d && d->kind == Directive::kCrashInCopy)
    return CopyInPlaceAndCut(existingPath, newPath, failIfExists, d->value, true, 0);
  if (d && d->kind == Directive::kFail && !IsErrorOfOpening(d->value))
    return CopyInPlaceAndCut(existingPath, newPath, failIfExists, HalfTheSize(existingPath), false,
                             (DWORD)d->value);
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.CopyFileExA(existingPath, newPath, progress, data, cancel, flags));
}

BOOL DeleteFileFaulty(LPCSTR path) {
  const Directive* d = Begin("DeleteFileA", Text(path));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.DeleteFileA(path));
}

// A rename on one drive happens whole or not at all, on Windows as here: a
// failed one changes nothing.
BOOL MoveFileExFaulty(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
  const Directive* d = Begin("MoveFileExA", Text(existingPath) + " " + Text(newPath));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.MoveFileExA(existingPath, newPath, flags));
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
  g_sideEffects.CopyFileExA = CopyFileFaulty;
  g_sideEffects.DeleteFileA = DeleteFileFaulty;
  g_sideEffects.MoveFileExA = MoveFileExFaulty;
  g_sideEffects.SetFileAttributesA = SetFileAttributesFaulty;
  g_sideEffects.MakeSureDirectoryPathExists = MakeSureDirectoryPathExistsFaulty;
  g_sideEffects.CreateDirectoryA = CreateDirectoryFaulty;
  g_sideEffects.RemoveDirectoryA = RemoveDirectoryFaulty;
  g_sideEffects.CreateFileA = CreateFileFaulty;
  g_sideEffects.WriteFile = WriteFileFaulty;
  g_sideEffects.CloseHandle = CloseHandleFaulty;
  g_sideEffects.ShellExecuteExA = ShellExecuteExFaulty;
  return true;
}

const bool g_installed = Install();

}  // namespace
