// The twin's file-changing operations, reached through one table.
//
// Every operation that changes a file or starts a program calls through
// g_fileOps, whose entries are the real operations by default. The shipped
// program never touches the table; a test build of it replaces entries from
// a static initialiser to fail a chosen call or to end the process at a
// chosen moment, as a full disk, a held file or a power loss would.
//
// CreateFileA goes through the table only when it opens for writing or
// creates or truncates a file, and CloseHandle only for a file handle that
// was opened that way: reading and probing change nothing.
#pragma once

#include "WinApi.h"

// What a copy reports while its bytes move: CopyFileExA's progress routine
// (null for none) with its data and cancel flag, and the source's size.
struct PosixCopyProgress {
  LPPROGRESS_ROUTINE routine;
  LPVOID data;
  BOOL* cancel;
  LONGLONG fileSize;
};

struct PosixFileOps {
  // CopyFileA is CopyFileExA without a progress routine: one entry for both.
  BOOL (*CopyFileExA)(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                      BOOL* cancel, DWORD flags);
  BOOL (*DeleteFileA)(LPCSTR path);
  BOOL (*SetFileAttributesA)(LPCSTR path, DWORD attributes);
  BOOL (*MakeSureDirectoryPathExists)(LPCSTR path);
  BOOL (*CreateDirectoryA)(LPCSTR path, void* security);
  BOOL (*RemoveDirectoryA)(LPCSTR path);
  HANDLE (*CreateFileA)(LPCSTR path, DWORD access, DWORD share, void* security,
                        DWORD disposition, DWORD flags, HANDLE templateFile);
  BOOL (*WriteFile)(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                    void* overlapped);
  BOOL (*CloseHandle)(HANDLE handle);
  BOOL (*ShellExecuteExA)(LPSHELLEXECUTEINFOA info);
  // The step of a copy that moves the bytes: every byte of descriptor
  // `from`, from its position, into the temporary file `to` beside the
  // target, reporting each chunk to `progress`. A copy cut off here leaves
  // that temporary file, never a partial target. FALSE with errno set
  // (ECANCELED when the progress routine or the cancel flag ended it).
  bool (*CopyFileData)(int from, int to, PosixCopyProgress* progress);
};

// The real operations.
extern const PosixFileOps kPosixFileOps;
// The table every call goes through; a copy of kPosixFileOps at start.
extern PosixFileOps g_fileOps;
