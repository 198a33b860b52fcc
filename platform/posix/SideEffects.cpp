// The table of the twin's side effects (see SideEffects.h) and the Windows
// operations that call through it.
#include "SideEffects.h"
#include "TwinInternal.h"

constexpr PosixSideEffects kPosixSideEffects = {
    PosixCopyFileEx,     PosixDeleteFile, PosixMoveFileEx, PosixSetFileAttributes, PosixMakeSureDirectoryPathExists,
    PosixCreateDirectory, PosixRemoveDirectory, PosixCreateFile,  PosixWriteFile,
    PosixFlushFileBuffers, PosixSetEndOfFile,   PosixSetFileTime, PosixCloseHandle,    PosixShellExecuteEx,
    PosixSleep,            PosixGetTickCount,
};

// Constant-initialised, so a replacement made by another source's static
// initialiser is never overwritten afterwards.
PosixSideEffects g_sideEffects = kPosixSideEffects;

BOOL CopyFileA(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
  return g_sideEffects.CopyFileExA(existingPath, newPath, nullptr, nullptr, nullptr,
                               failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

BOOL CopyFileExA(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                 BOOL* cancel, DWORD flags) {
  return g_sideEffects.CopyFileExA(existingPath, newPath, progress, data, cancel, flags);
}

BOOL DeleteFileA(LPCSTR path) { return g_sideEffects.DeleteFileA(path); }

BOOL MoveFileExA(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
  return g_sideEffects.MoveFileExA(existingPath, newPath, flags);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  return g_sideEffects.SetFileAttributesA(path, attributes);
}

BOOL MakeSureDirectoryPathExists(LPCSTR path) { return g_sideEffects.MakeSureDirectoryPathExists(path); }

BOOL CreateDirectoryA(LPCSTR path, void* security) { return g_sideEffects.CreateDirectoryA(path, security); }

BOOL RemoveDirectoryA(LPCSTR path) { return g_sideEffects.RemoveDirectoryA(path); }

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  return g_sideEffects.CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped) {
  return g_sideEffects.WriteFile(file, buffer, toWrite, written, overlapped);
}

BOOL FlushFileBuffers(HANDLE file) { return g_sideEffects.FlushFileBuffers(file); }

BOOL SetEndOfFile(HANDLE file) { return g_sideEffects.SetEndOfFile(file); }

BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
  return g_sideEffects.SetFileTime(file, creationTime, lastAccessTime, lastWriteTime);
}

BOOL CloseHandle(HANDLE handle) {
  return IsWritingFileHandle(handle) ? g_sideEffects.CloseHandle(handle) : PosixCloseHandle(handle);
}

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) { return g_sideEffects.ShellExecuteExA(info); }

void Sleep(DWORD milliseconds) { g_sideEffects.Sleep(milliseconds); }

DWORD GetTickCount() { return g_sideEffects.GetTickCount(); }
