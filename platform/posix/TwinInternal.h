// What the twin's operations share: the prefix, the mapping of DOS paths to
// host paths and back, the code page conversion of names, errno to Windows
// error codes, and the handle records. Private to platform/posix.
#pragma once

#include "DosPaths.h"
#include "SideEffects.h"
#include "WinApi.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// --- prefix and drives ------------------------------------------------------

// QUORVANE_PREFIX, else ~/.quorvane; read on every call.
std::string PrefixDir();

// The host path that a DOS path names: "Q:\a\\b/c" becomes Q's folder plus
// "/a/b/c", each component matched case-insensitively where the exact case
// does not exist. "." and ".." are resolved lexically first, as Windows does.
// FALSE with the last error set: ERROR_FILENAME_EXCED_RANGE for a path of
// MAX_PATH bytes or more, ERROR_PATH_NOT_FOUND without a drive letter or on
// an unmapped drive, ERROR_INVALID_NAME when a name holds a character that
// no file name may hold ("?" among them, which also stands for a character
// the code page cannot spell) or has no host spelling. The last name loses
// its trailing dots and blanks, as on Windows ("DOT.DAT." is DOT.DAT); a
// last name that is a device's (AUX.DAT, con.txt, NUL) is
// ERROR_ACCESS_DENIED. Differs from Windows: no device is ever opened, and
// only the last name is trimmed (Windows also drops one trailing dot of a
// folder's name); Wine 8 gives 5 for most devices, 6 for CON, 2 for LPT9,
// and opens NUL.
BOOL HostPathOf(LPCSTR dosPath, std::string* hostPath);

// HostPathOf, and then what stat() says of that host path: *exists false,
// with errno set, when nothing is there. One stat for a path that exists as
// written, where HostPathOf and a stat of its own would take two.
BOOL HostPathStatus(LPCSTR dosPath, std::string* hostPath, struct stat* status, bool* exists);

// The DOS form of an absolute host path: the drive whose folder is the
// longest prefix of it, else Z: (which is "/" unless dosdevices/z: exists).
// A path under no drive at all is given as "\\?\unix" plus the host path.
std::string DosPathOf(const std::string& hostPath);

// Windows' answer to a buffer of `size` bytes for `text`: the length without
// the NUL when it fits, else the size needed including the NUL (buffer
// untouched), as GetCurrentDirectoryA and GetFullPathNameA answer.
DWORD CopyOutPath(const std::string& text, DWORD size, LPSTR buffer);

// --- code page --------------------------------------------------------------

// Host names are UTF-8, DOS names are in the ANSI code page, as under Wine.
// FALSE when the name has no spelling in the other encoding.
BOOL AnsiToHostName(const std::string& ansi, std::string* host);
// Characters without an ANSI spelling become "?", one for each UTF-16 unit
// they take, as Windows converts them.
std::string HostToAnsiName(const std::string& host);
// Text in UTF-16 little-endian, in the ANSI code page as HostToAnsiName
// converts; "" when it is no UTF-16.
std::string Utf16ToAnsi(const std::string& utf16);
// ASCII letters compared without case; double-byte characters byte for byte.
bool EqualNoCase(const std::string& a, const std::string& b);

// --- errors -----------------------------------------------------------------

// The Windows error for a failed host call on `hostPath`. ENOENT gives
// ERROR_FILE_NOT_FOUND when the folder holding the path exists, else
// ERROR_PATH_NOT_FOUND.
DWORD ErrorFromErrno(int error, const std::string& hostPath);
// Sets the last error from errno and returns FALSE.
BOOL FailFromErrno(const std::string& hostPath);
BOOL Fail(DWORD error);

// Read-only on the twin: no write permission bit at all.
bool IsReadOnlyMode(mode_t mode);

// The extended attribute that keeps the hidden and system bits, where Wine
// keeps them too.
constexpr char kDosAttributeName[] = "user.DOSATTRIB";

// The process's umask, which the standard calls can only read by setting it.
mode_t CurrentUmask();

// The attributes GetFileAttributesA reports for a host path of that status.
DWORD AttributesOf(const std::string& hostPath, const struct stat& info);

// A host file time as Windows counts it: 100-nanosecond intervals since
// 1601-01-01.
FILETIME FileTimeOf(const struct timespec& time);
// A Windows file time as a host one.
struct timespec TimeSpecOf(const FILETIME& time);

// --- share modes (Sharing.cpp) ----------------------------------------------

// The kinds of access that share modes are about, with FILE_SHARE_*'s values.
constexpr DWORD kReadAccess = FILE_SHARE_READ;
constexpr DWORD kWriteAccess = FILE_SHARE_WRITE;
constexpr DWORD kDeleteAccess = FILE_SHARE_DELETE;
constexpr DWORD kAllAccess = kReadAccess | kWriteAccess | kDeleteAccess;

// Claims the kinds of `access` for the open file `fd` (opened for reading),
// sharing the kinds of `share` (FILE_SHARE_* bits), until `fd` is closed.
// FALSE with ERROR_SHARING_VIOLATION, nothing claimed, when a handle open on
// the same file in any process does not share a kind that `access` asks, or
// has a kind that `share` does not share. No kind asked: TRUE, nothing kept.
BOOL ClaimShareAccess(int fd, DWORD access, DWORD share);
// A handle other than `fd`'s has the file open for reading, writing or
// deleting.
bool IsOpenElsewhere(int fd);
// A descriptor on the regular file `host` (of status `info`) to claim share
// access through, for an operation that opens the file implicitly; -1 for
// anything else, or when it cannot be opened: nothing then to share.
int OpenToShare(const std::string& host, const struct stat& info);

// --- handles ----------------------------------------------------------------

// Every HANDLE the twin gives out points to one of these; CloseHandle and the
// other operations check that a handle is live and of the right kind.
struct PosixHandle {
  enum Kind { kFile, kFind, kMutex, kThread, kEvent } kind;
  int fd;                 // -1 when the handle holds no descriptor
  void* find;             // the find state, for kFind; the event's, for kEvent
  bool reading;           // a file opened for reading
  bool writing;           // a file opened for writing, creating or truncating
};
HANDLE NewHandle(PosixHandle::Kind kind, int fd, void* find);
// NULL (last error ERROR_INVALID_HANDLE) unless `handle` is live and of `kind`.
PosixHandle* LookUpHandle(HANDLE handle, PosixHandle::Kind kind);
void ForgetHandle(PosixHandle* handle);
// A live file handle that CreateFileA opened for writing.
bool IsWritingFileHandle(HANDLE handle);

// --- the real side effects: changing files, starting a program -------------

// The Windows operations of the same names call these through g_sideEffects
// (SideEffects.h); each one's contract is at its definition.
// What a copy reports while its bytes move: CopyFileExA's progress routine
// (null for none) with its data and cancel flag, and the source's size.
struct PosixCopyProgress {
  LPPROGRESS_ROUTINE routine;
  LPVOID data;
  BOOL* cancel;
  LONGLONG fileSize;
};

BOOL PosixCopyFileEx(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                     BOOL* cancel, DWORD flags);
// Every byte of `from` from its position into `to`, each chunk reported to
// `progress`; FALSE with errno set.
bool PosixCopyFileData(int from, int to, PosixCopyProgress* progress);
// Tells the copy's progress routine that `transferred` bytes are in place
// (`reason` as CopyFileExA's); false, with errno ECANCELED, when the routine
// or the cancel flag ends the copy.
bool PosixReportCopyProgress(PosixCopyProgress* progress, LONGLONG transferred, DWORD reason);
BOOL PosixDeleteFile(LPCSTR path);
BOOL PosixMoveFileEx(LPCSTR existingPath, LPCSTR newPath, DWORD flags);
BOOL PosixSetFileAttributes(LPCSTR path, DWORD attributes);
BOOL PosixMakeSureDirectoryPathExists(LPCSTR path);
BOOL PosixCreateDirectory(LPCSTR path, void* security);
BOOL PosixRemoveDirectory(LPCSTR path);
HANDLE PosixCreateFile(LPCSTR path, DWORD access, DWORD share, void* security,
                       DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL PosixWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL PosixFlushFileBuffers(HANDLE file);
BOOL PosixSetEndOfFile(HANDLE file);
BOOL PosixCloseHandle(HANDLE handle);
BOOL PosixShellExecuteEx(LPSHELLEXECUTEINFOA info);
void PosixSleep(DWORD milliseconds);
DWORD PosixGetTickCount();
// Defined in Find.cpp: frees a find state when its handle is closed.
void DeleteFindState(void* find);
// Defined in Thread.cpp: lets go of a thread when its handle is closed.
void ForgetThread(PosixHandle* handle);
// Defined in Sync.cpp: frees an event when its handle is closed, and waits
// for one as WaitForSingleObject does.
void DeleteEventState(void* event);
DWORD WaitForEvent(PosixHandle* handle, DWORD milliseconds);
BOOL PosixSetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                      const FILETIME* lastWriteTime);
