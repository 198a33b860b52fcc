// Waiting for files other programs hold.
#include "HeldFiles.h"

// A refusal that passes once the holder lets go: a sharing or lock
// violation, or access denied where a held or deletion-pending file gives
// it. Access denied by a read-only file or a folder, or for a file that is
// not there (a read-only folder refusing a new file), will not pass.
BOOL IsHoldersRefusal(DWORD dwError, const CString& strPath) {
  if (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION) {
    return TRUE;
  }
  if (dwError != ERROR_ACCESS_DENIED) {
    return FALSE;
  }
  DWORD dwAttributes = GetFileAttributesA(strPath);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
    // A file whose deletion is pending can no longer be looked at.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  return (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

CHeldFileWait::CHeldFileWait() : m_dwWaited(0), m_dwNextWait(kFirstWait) {}

BOOL CHeldFileWait::Again(const CString& strPath) {
  DWORD dwError = GetLastError();
  if (m_dwWaited >= kBound || !IsHoldersRefusal(dwError, strPath)) {
    SetLastError(dwError);
    return FALSE;
  }
  DWORD dwWait = m_dwNextWait < kBound - m_dwWaited ? m_dwNextWait : kBound - m_dwWaited;
  Sleep(dwWait);
  m_dwWaited += dwWait;
  m_dwNextWait *= 2;
  return TRUE;
}

namespace {

// Makes the operation until it succeeds or the wait for `path` gives up.
template <typename Operation>
BOOL Waiting(LPCSTR path, Operation operation) {
  CHeldFileWait wait;
  while (!operation()) {
    if (!wait.Again(path)) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

BOOL CopyFileWaiting(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
  return Waiting(newPath, [&] { return CopyFileA(existingPath, newPath, failIfExists); });
}

BOOL CopyFileExWaiting(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data) {
  return Waiting(newPath, [&] { return CopyFileExA(existingPath, newPath, progress, data, nullptr, 0); });
}

BOOL DeleteFileWaiting(LPCSTR path) {
  return Waiting(path, [&] { return DeleteFileA(path); });
}

BOOL MoveFileExWaiting(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
  return Waiting(newPath, [&] { return MoveFileExA(existingPath, newPath, flags); });
}

BOOL SetFileAttributesWaiting(LPCSTR path, DWORD attributes) {
  return Waiting(path, [&] { return SetFileAttributesA(path, attributes); });
}

HANDLE CreateFileWaiting(LPCSTR path, DWORD access, DWORD share, DWORD disposition, DWORD dwAttributes) {
  HANDLE hFile = INVALID_HANDLE_VALUE;
  Waiting(path, [&] {
    hFile = CreateFileA(path, access, share, nullptr, disposition, dwAttributes, nullptr);
    return hFile != INVALID_HANDLE_VALUE;
  });
  return hFile;
}

BOOL OpenWaiting(CStdioFile& file, LPCSTR path, UINT flags) {
  return Waiting(path, [&] { return file.Open(path, flags, nullptr); });
}
