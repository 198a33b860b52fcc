// The table of file-changing operations (see FileOps.h) and the Windows
// operations that call through it.
#include "FileOps.h"
#include "TwinInternal.h"

constexpr PosixFileOps kPosixFileOps = {
    PosixCopyFileEx,     PosixDeleteFile, PosixSetFileAttributes, PosixMakeSureDirectoryPathExists,
    PosixCreateDirectory, PosixRemoveDirectory, PosixCreateFile,  PosixWriteFile,
    PosixCloseHandle,    PosixShellExecuteEx, PosixCopyFileData,
};

// Constant-initialised, so a replacement made by another source's static
// initialiser is never overwritten afterwards.
PosixFileOps g_fileOps = kPosixFileOps;

BOOL CopyFileA(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
  return g_fileOps.CopyFileExA(existingPath, newPath, nullptr, nullptr, nullptr,
                               failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

BOOL CopyFileExA(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data,
                 BOOL* cancel, DWORD flags) {
  return g_fileOps.CopyFileExA(existingPath, newPath, progress, data, cancel, flags);
}

BOOL DeleteFileA(LPCSTR path) { return g_fileOps.DeleteFileA(path); }

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  return g_fileOps.SetFileAttributesA(path, attributes);
}

BOOL MakeSureDirectoryPathExists(LPCSTR path) { return g_fileOps.MakeSureDirectoryPathExists(path); }

BOOL CreateDirectoryA(LPCSTR path, void* security) { return g_fileOps.CreateDirectoryA(path, security); }

BOOL RemoveDirectoryA(LPCSTR path) { return g_fileOps.RemoveDirectoryA(path); }

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  bool changes = (access & GENERIC_WRITE) || disposition == CREATE_NEW ||
                 disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS ||
                 disposition == TRUNCATE_EXISTING;
  auto open = changes ? g_fileOps.CreateFileA : PosixCreateFile;
  return open(path, access, share, security, disposition, flags, templateFile);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped) {
  return g_fileOps.WriteFile(file, buffer, toWrite, written, overlapped);
}

BOOL CloseHandle(HANDLE handle) {
  return IsWritingFileHandle(handle) ? g_fileOps.CloseHandle(handle) : PosixCloseHandle(handle);
}

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) { return g_fileOps.ShellExecuteExA(info); }
