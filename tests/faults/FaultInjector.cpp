// The fault injector of the test build quorvane_faults: replaces the twin's
// side effects (platform/posix/SideEffects.h) from a static initialiser, as
// the test describes in the environment. The shipped program is built
// without this file.
//
//   QV_FAULTS       comma-separated directives, each about the N-th call
//                   (counted from 1 over every entry of the table,
//                   FlushFileBuffers included):
//                     fail:N:ERROR        the call fails with that Windows
//                                         error; it does nothing, except a
//                                         CopyFileA failing with an error of
//                                         writing (see below)
//                     crash:N             the call is made, then the process
//                                         is killed at once (SIGKILL: no
//                                         clean-up; what it wrote stays, as
//                                         the system's cache keeps it)
//                     crash-in-copy:N:B   call N is a CopyFileA; it copies in
//                                         place as Windows does (see below)
//                                         and the process is killed once B
//                                         bytes of the source are in the
//                                         target; or it is a WriteFile, and
//                                         the process is killed once the
//                                         first B bytes are written
//                     power:N             the call is made, then the power
//                                         is cut (see below)
//                     power-in-copy:N:B   as crash-in-copy, then the power is
//                                         cut
//                     hold:N:SHARE:K      right before call N, the file it
//                                         changes (a copy's or a rename's
//                                         target, else its path) is opened
//                                         for reading with the share mode
//                                         SHARE (FILE_SHARE_* bits), as a
//                                         virus scanner or a viewer holds a
//                                         file, and let go right before call
//                                         N + K; an update that tries a
//                                         refused call again makes one call
//                                         of each try
//   QV_FAULT_TRACE  a file that receives one line per call, before the call
//                   is made: "N OPERATION ARGUMENTS" (paths as the program
//                   passed them, a handle as the path it was opened with;
//                   an open for reading, which changes nothing but counts
//                   among the calls a hold lasts, with "for-reading" after
//                   its path)
//
// A copy that fails or is cut short leaves what Windows' CopyFile leaves, as
// the twin's own copy does: the target written in place, created (or an
// existing one truncated) with the source's attributes, read-only included,
// and left as far as it got. (Wine gives a target that existed before the
// source's read-only bit only once the copy ends; Windows, the twin and the
// injector give it at once.) The injector makes a copy it cuts by itself, so
// as to stop it at the byte a directive names. Access denied (5), a sharing
// violation (32) and a path not found (3) are failures of opening the source
// or the target, so a copy failed with them writes nothing; any other error
// comes while the bytes are written, and the copy stops half-way: the target
// holds the first half of the source's bytes.
//
// Sleep passes at once and shows in the trace as "- Sleep MS", without a
// number: the waits are counted, not spent (see SleepCounted).
//
// SetEndOfFile changes the file's size, and SetFileTime its times, which a
// power cut keeps like the other records of the file system.
//
// A failed CloseHandle still closes the handle, as close(2) does: what it
// reports is that the data may not all have reached the disk. A failed
// FlushFileBuffers flushes nothing.
//
// A power cut loses every byte written since its file's last flush: those
// bytes read back as zeros and the file keeps its size. Creations, renames,
// deletions and attribute changes are kept, in their order, as a journal
// keeps a file system's own records; then the process is killed. What is
// unflushed is kept per file (device and inode), not per name, for
// MoveFileExA renames files and replaces the file of the new name: a copy,
// written in place, keeps its target's inode and leaves the whole target
// unflushed, whether it ends or fails once it has written; WriteFile leaves
// the range it wrote, a truncating CreateFileA (CREATE_ALWAYS,
// TRUNCATE_EXISTING) the whole file; FlushFileBuffers, through any handle of
// the file, clears it all.
#include "TwinInternal.h"
#include "SideEffects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Directive {
  enum Kind { kFail, kCrash, kCrashInCopy, kPower, kPowerInCopy, kHold } kind;
  long call;
  long value;  // the error of kFail, the bytes of kCrashInCopy and kPowerInCopy, the share of kHold
  long calls;  // kHold: the calls the hold lasts
};

std::vector<Directive> g_directives;
long g_calls = 0;
int g_trace = -1;
std::map<HANDLE, std::string> g_openedAs;

// --- what a power cut would lose ----------------------------------------------

// A file is known by its device and inode, whatever its name is by the cut.
using Identity = std::pair<dev_t, ino_t>;

// The end of a file, however long it grows.
constexpr off_t kToTheEnd = LLONG_MAX;

// The bytes of one file written and not flushed since, as ranges [first,
// last). The record holds the file by a descriptor that only names it
// (O_PATH), so the file is found wherever a rename has taken it, and its
// inode number cannot be given to another file while the record lives.
struct Unflushed {
  int file;
  std::vector<std::pair<off_t, off_t>> ranges;
};

std::map<Identity, Unflushed> g_unflushed;

Identity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// A record that cannot be kept, or a loss that cannot be made, ends the
// process: a cut that lost nothing would let a test pass for nothing.
[[noreturn]] void GiveUp(const char* message) {
  (void)!write(2, message, strlen(message));
  _exit(3);
}

// Notes [first, last) of the file that `path` names (a host path, or a
// descriptor's /proc/self/fd/N) as written and not flushed.
void NoteUnflushed(const std::string& path, off_t first, off_t last) {
  int file = open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat info;
  if (file < 0 || fstat(file, &info) != 0) GiveUp("power cut: cannot keep a record of a file written\n");
  auto [it, isNew] = g_unflushed.try_emplace(IdentityOf(info), Unflushed{file, {}});
  if (!isNew) close(file);
  it->second.ranges.push_back({first, last});
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int DescriptorOf(HANDLE handle) {
  PosixHandle* record = LookUpHandle(handle, PosixHandle::kFile);
  return record ? record->fd : -1;
}

void Forget(const Identity& identity) {
  auto it = g_unflushed.find(identity);
  if (it == g_unflushed.end()) return;
  close(it->second.file);
  g_unflushed.erase(it);
}

// The status of what a DOS path names now, when it names something.
bool StatusAt(LPCSTR path, struct stat* info) {
  std::string host;
  bool exists;
  return HostPathStatus(path, &host, info, &exists) && exists;
}

// What a DOS path names now, when it names a file.
bool IdentityAt(LPCSTR path, Identity* identity) {
  struct stat info;
  if (!StatusAt(path, &info)) return false;
  *identity = IdentityOf(info);
  return true;
}

// The file that a DOS path named before a call that succeeded: gone, or
// replaced by another one, its record goes with it.
void ForgetIfGone(bool existed, const Identity& before, LPCSTR path) {
  Identity now;
  if (existed && !(IdentityAt(path, &now) && now == before)) Forget(before);
}

void WriteZeros(int fd, off_t first, off_t last) {
  static const char zeros[65536] = {};
  while (first < last) {
    size_t n = (size_t)std::min<off_t>(last - first, sizeof zeros);
    ssize_t written = pwrite(fd, zeros, n, first);
    if (written <= 0) GiveUp("power cut: cannot write zeros\n");
    first += written;
  }
}

// Every file that still has a name gets zeros over what it was not flushed,
// clipped to its size; its size, permissions and times stay. A read-only
// file is made writable for the moment it takes, root or not.
void LoseUnflushed() {
  for (auto& [identity, record] : g_unflushed) {
    struct stat info;
    if (fstat(record.file, &info) != 0) GiveUp("power cut: a file's record is lost\n");
    if (info.st_nlink == 0) continue;
    std::string self = DescriptorPath(record.file);
    chmod(self.c_str(), (info.st_mode & 07777) | S_IWUSR);
    int fd = open(self.c_str(), O_WRONLY | O_CLOEXEC);
    chmod(self.c_str(), info.st_mode & 07777);
    if (fd < 0) GiveUp("power cut: cannot open a file for its zeros\n");
    for (const auto& [first, last] : record.ranges) WriteZeros(fd, first, std::min(last, info.st_size));
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(fd, times);
    close(fd);
  }
}

[[noreturn]] void Die() {
  kill(getpid(), SIGKILL);
  _exit(137);
}

[[noreturn]] void CutPower() {
  LoseUnflushed();
  Die();
}

// --- the calls ----------------------------------------------------------------

// --- another program holding a file ------------------------------------------

// The handle of a hold, opened by the twin's own CreateFileA, and the call
// before which it is let go.
HANDLE g_held = INVALID_HANDLE_VALUE;
long g_heldUntil = 0;

// Holds `path` as `hold` says; a file that is not there, or that this open
// is refused, is not held.
void Hold(const Directive& hold, LPCSTR path) {
  if (!path) return;
  g_held = PosixCreateFile(path, GENERIC_READ, (DWORD)hold.value, nullptr, OPEN_EXISTING, 0, nullptr);
  g_heldUntil = hold.call + hold.calls;
}

void LetGoIfDue(long index) {
  if (g_held == INVALID_HANDLE_VALUE || index < g_heldUntil) return;
  PosixCloseHandle(g_held);
  g_held = INVALID_HANDLE_VALUE;
}

// Counts the call, traces it, holds or lets go of the file `changed` (the
// path the call changes) as a hold says, and gives the directive that
// concerns the call.
const Directive* Begin(const char* operation, const std::string& arguments, LPCSTR changed = nullptr) {
  long index = ++g_calls;
  if (g_trace >= 0) {
    std::string line = std::to_string(index) + " " + operation + " " + arguments + "\n";
    (void)!write(g_trace, line.data(), line.size());
  }
  LetGoIfDue(index);
  for (const Directive& directive : g_directives)
    if (directive.call == index && directive.kind == Directive::kHold) Hold(directive, changed);
  for (const Directive& directive : g_directives)
    if (directive.call == index && directive.kind != Directive::kHold) return &directive;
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
  if (directive && directive->kind == Directive::kPower) CutPower();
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
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_PATH_NOT_FOUND;
}

// How a copy made in place ends once it is cut.
enum class CopyEnd { kFails, kKilled, kPowerCut };

// The copy as Windows makes it, cut after `bytes` bytes of the source: the
// target created, or an existing one truncated, with the source's
// permission bits (read-only when the source is), then written in place.
// Then the process is killed, or the power cut, or the call fails with
// `error`. A target that Windows could not open either (fail-if-exists over
// an existing file, a read-only file, a missing folder) is left alone and
// the call fails.
BOOL CopyInPlaceAndCut(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists, long bytes, CopyEnd end,
                       DWORD error) {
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
    // Truncated and written: none of it is on the disk yet.
    NoteUnflushed(DescriptorPath(to), 0, kToTheEnd);
    close(to);
  }
  if (from >= 0) close(from);
  if (end == CopyEnd::kKilled) Die();
  if (end == CopyEnd::kPowerCut) CutPower();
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
// as CopyFileA whichever the program called. The twin's copy writes its
// target in place: the same file, now unflushed whole, as it is after a
// copy that failed once it had begun to write (a new target, or one of
// another size). A refused copy, or a cancelled one that deleted its target,
// leaves nothing more to lose.
BOOL CopyFileFaulty(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                    BOOL* cancel, DWORD flags) {
  BOOL failIfExists = (flags & COPY_FILE_FAIL_IF_EXISTS) != 0;
  const Directive* d = Begin("CopyFileA", Text(existingPath) + " " + Text(newPath), newPath);
  if (d && d->kind == Directive::kCrashInCopy)
    return CopyInPlaceAndCut(existingPath, newPath, failIfExists, d->value, CopyEnd::kKilled, 0);
  if (d && d->kind == Directive::kPowerInCopy)
    return CopyInPlaceAndCut(existingPath, newPath, failIfExists, d->value, CopyEnd::kPowerCut, 0);
  if (d && d->kind == Directive::kFail && !IsErrorOfOpening(d->value))
    return CopyInPlaceAndCut(existingPath, newPath, failIfExists, HalfTheSize(existingPath), CopyEnd::kFails,
                             (DWORD)d->value);
  if (Fails(d)) return FALSE;
  struct stat before, after;
  bool existed = StatusAt(newPath, &before);
  BOOL copied = kPosixSideEffects.CopyFileExA(existingPath, newPath, progress, data, cancel, flags);
  DWORD error = GetLastError();
  bool exists = StatusAt(newPath, &after);
  if (existed && !(exists && IdentityOf(after) == IdentityOf(before))) Forget(IdentityOf(before));
  bool written = copied || (exists && (!existed || after.st_size != before.st_size));
  std::string target;
  if (written && HostPathOf(newPath, &target)) NoteUnflushed(target, 0, kToTheEnd);
  SetLastError(error);
  return After(d, copied);
}

BOOL DeleteFileFaulty(LPCSTR path) {
  const Directive* d = Begin("DeleteFileA", Text(path), path);
  if (Fails(d)) return FALSE;
  Identity before;
  bool existed = IdentityAt(path, &before);
  BOOL deleted = kPosixSideEffects.DeleteFileA(path);
  if (deleted) ForgetIfGone(existed, before, path);
  return After(d, deleted);
}

// A rename on one drive happens whole or not at all, on Windows as here: a
// failed one changes nothing. A file it replaces is gone; the renamed one
// keeps what it had not flushed.
BOOL MoveFileExFaulty(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
  const Directive* d = Begin("MoveFileExA", Text(existingPath) + " " + Text(newPath), newPath);
  if (Fails(d)) return FALSE;
  Identity before;
  bool existed = IdentityAt(newPath, &before);
  BOOL moved = kPosixSideEffects.MoveFileExA(existingPath, newPath, flags);
  if (moved) ForgetIfGone(existed, before, newPath);
  return After(d, moved);
}
BOOL SetFileAttributesFaulty(LPCSTR path, DWORD attributes) {
  const Directive* d = Begin("SetFileAttributesA", Text(path), path);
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

// An open for reading is traced with "for-reading" after its path: it changes
// nothing, but it is refused while another program holds the file, and a
// hold lasts a number of calls.
HANDLE CreateFileFaulty(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                        DWORD flags, HANDLE templateFile) {
  bool changes = (access & GENERIC_WRITE) || disposition != OPEN_EXISTING;
  const Directive* d = Begin("CreateFileA", Text(path) + (changes ? "" : " for-reading"), path);
  if (Fails(d)) return INVALID_HANDLE_VALUE;
  HANDLE handle =
      kPosixSideEffects.CreateFileA(path, access, share, security, disposition, flags, templateFile);
  if (handle != INVALID_HANDLE_VALUE) {
    g_openedAs[handle] = Text(path);
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)
      NoteUnflushed(DescriptorPath(DescriptorOf(handle)), 0, kToTheEnd);
  }
  return After(d, handle);
}

// A write cut short has written its first bytes, as one that the system
// had begun to carry out when the process died.
BOOL WriteFileFaulty(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                     void* overlapped) {
  const Directive* d = Begin("WriteFile", OpenedAs(file));
  if (Fails(d)) {
    if (written) *written = 0;
    return FALSE;
  }
  bool cut = d && (d->kind == Directive::kCrashInCopy || d->kind == Directive::kPowerInCopy);
  if (cut && (DWORD)d->value < toWrite) toWrite = (DWORD)d->value;
  int fd = DescriptorOf(file);
  off_t first = fd >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
  BOOL wrote = kPosixSideEffects.WriteFile(file, buffer, toWrite, written, overlapped);
  off_t last = first >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
  if (last > first) NoteUnflushed(DescriptorPath(fd), first, last);
  if (cut && d->kind == Directive::kCrashInCopy) Die();
  if (cut) CutPower();
  return After(d, wrote);
}

BOOL FlushFileBuffersFaulty(HANDLE file) {
  const Directive* d = Begin("FlushFileBuffers", OpenedAs(file));
  if (Fails(d)) return FALSE;
  BOOL flushed = kPosixSideEffects.FlushFileBuffers(file);
  struct stat info;
  if (flushed && fstat(DescriptorOf(file), &info) == 0) Forget(IdentityOf(info));
  return After(d, flushed);
}
// Cutting a file short changes its size, which a power cut keeps, as it
// keeps every other record of the file system; what was not flushed before
// the new end still reads as zeros.
BOOL SetEndOfFileFaulty(HANDLE file) {
  const Directive* d = Begin("SetEndOfFile", OpenedAs(file));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.SetEndOfFile(file));
}

// A file's times are records of the file system, which a power cut keeps.
BOOL SetFileTimeFaulty(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                       const FILETIME* lastWriteTime) {
  const Directive* d = Begin("SetFileTime", OpenedAs(file));
  if (Fails(d)) return FALSE;
  return After(d, kPosixSideEffects.SetFileTime(file, creationTime, lastAccessTime, lastWriteTime));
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

// --- time -----------------------------------------------------------------------

// The milliseconds the program has waited: a wait passes at once and is
// traced, not counted among the calls ("- Sleep MS"), and the tick count
// goes on by what was waited, so that a wait for a file held for good
// costs the passes no wall time.
DWORD g_slept = 0;

void SleepCounted(DWORD milliseconds) {
  g_slept += milliseconds;
  if (g_trace >= 0) {
    std::string line = "- Sleep " + std::to_string(milliseconds) + "\n";
    (void)!write(g_trace, line.data(), line.size());
  }
}

DWORD TickCountWithWaits() { return kPosixSideEffects.GetTickCount() + g_slept; }

// "fail:N:E", "crash:N", "crash-in-copy:N:B", "power:N", "power-in-copy:N:B",
// "hold:N:SHARE:K";
// FALSE for anything else.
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
  if (kind == "fail" && numbers.size() == 2) *directive = {Directive::kFail, numbers[0], numbers[1], 0};
  else if (kind == "crash" && numbers.size() == 1) *directive = {Directive::kCrash, numbers[0], 0, 0};
  else if (kind == "crash-in-copy" && numbers.size() == 2)
    *directive = {Directive::kCrashInCopy, numbers[0], numbers[1], 0};
  else if (kind == "power" && numbers.size() == 1) *directive = {Directive::kPower, numbers[0], 0, 0};
  else if (kind == "power-in-copy" && numbers.size() == 2)
    *directive = {Directive::kPowerInCopy, numbers[0], numbers[1], 0};
  else if (kind == "hold" && numbers.size() == 3)
    *directive = {Directive::kHold, numbers[0], numbers[1], numbers[2]};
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
  g_sideEffects.FlushFileBuffers = FlushFileBuffersFaulty;
  g_sideEffects.SetEndOfFile = SetEndOfFileFaulty;
  g_sideEffects.SetFileTime = SetFileTimeFaulty;
  g_sideEffects.CloseHandle = CloseHandleFaulty;
  g_sideEffects.ShellExecuteExA = ShellExecuteExFaulty;
  g_sideEffects.Sleep = SleepCounted;
  g_sideEffects.GetTickCount = TickCountWithWaits;
  return true;
}

const bool g_installed = Install();

}  // namespace
