// The twin's side effects, reached through one table: every operation that
// changes a file, the start of another program, and the passing of time.
//
// Each of them calls through g_sideEffects, whose entries are the real
// operations by default. The shipped program never touches the table; a
// test build of it replaces entries from a static initialiser to fail a
// chosen call or to end the process at a chosen moment, as a full disk, a
// held file or a power loss would.
//
// CreateFileA goes through the table for every open: one for reading
// changes nothing, but a test that holds a file as another program would
// counts the opens that holder refuses. CloseHandle goes through it only
// for a file handle opened for writing or creating: closing after a read
// changes nothing.
#pragma once

#include "WinApi.h"

struct PosixSideEffects {
  // CopyFileA is CopyFileExA without a progress routine: one entry for both.
  BOOL (*CopyFileExA)(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                      BOOL* cancel, DWORD flags);
  BOOL (*DeleteFileA)(LPCSTR path);
  BOOL (*MoveFileExA)(LPCSTR existingPath, LPCSTR newPath, DWORD flags);
  BOOL (*SetFileAttributesA)(LPCSTR path, DWORD attributes);
  BOOL (*MakeSureDirectoryPathExists)(LPCSTR path);
  BOOL (*CreateDirectoryA)(LPCSTR path, void* security);
  BOOL (*RemoveDirectoryA)(LPCSTR path);
  HANDLE (*CreateFileA)(LPCSTR path, DWORD access, DWORD share, void* security,
                        DWORD disposition, DWORD flags, HANDLE templateFile);
  BOOL (*WriteFile)(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                    void* overlapped);
  BOOL (*FlushFileBuffers)(HANDLE file);
  BOOL (*SetEndOfFile)(HANDLE file);
  BOOL (*SetFileTime)(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                      const FILETIME* lastWriteTime);
  BOOL (*CloseHandle)(HANDLE handle);
  BOOL (*ShellExecuteExA)(LPSHELLEXECUTEINFOA info);
  // Time, so that a test build can count the program's waits without
  // spending them: a wait for a file held for good is 10 s of the bound.
  void (*Sleep)(DWORD milliseconds);
  DWORD (*GetTickCount)();
};

// The real operations.
extern const PosixSideEffects kPosixSideEffects;
// The table every call goes through; a copy of kPosixSideEffects at start.
extern PosixSideEffects g_sideEffects;
