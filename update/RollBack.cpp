// Undoing a failed update in the installation.
#include "FileTree.h"
#include "HeldFiles.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"

// Something of that name is there, or may be: only a name that is certainly
// missing is not.
static BOOL IsThere(const CString& strPath) {
  if (GetFileAttributesA(strPath) != INVALID_FILE_ATTRIBUTES) {
    return TRUE;
  }
  DWORD dwError = GetLastError();
  return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND;
}

// The attributes a restored file gets back: the restoring copy gives it its
// backup's, and the backup was made with the read-only bit cleared.
static const DWORD kGivenBack = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Every file the record names as new is deleted, and the incoming release
// line an update cut short may have left beside the installed one; then
// every original the record names is put back from the backup directory
// with the attributes it had, whichever start of the update reached it.
// What the record names is what it has on the disk: a file noted since its
// last commit has not been touched, and is left alone. Only originals the record
// names go back: the backup directory may still hold a leftover of an older
// run that emptying it could not remove, and that must never be installed.
// TRUE when the installation is whole again.
BOOL CUpdaterDlg::RollBack(const CUpdateRecord& record) {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  const CString& strBackupDir = m_pApp->m_strBackupDir;
  BOOL bWhole = TRUE;

  // An installed copy that failed half-way may carry the medium's
  // attributes; read-only, it would neither be deleted nor replaced, so its
  // bit is cleared first. A new file that is not there (its copy never
  // began, or its folder was never made) is as the rollback wants it.
  CStringArray added;
  for (int i = 0; i < record.GetCommittedSize(); i++) {
    if (!record.GetAt(i).bSaved) {
      added.Add(strInstallDir + record.GetAt(i).strRelative);
    }
  }
  added.Add(strInstallDir + "VERSION.INI.qvnew");
  for (int i = 0; i < added.GetSize(); i++) {
    ClearReadOnly(added[i]);
    if (!DeleteFileWaiting(added[i]) && IsThere(added[i])) {
      bWhole = FALSE;
    }
  }

  // The catalog runs on what comes back, so it is put on the disk: a power
  // cut must not leave it reading as zeros, nor the record closed before it.
  for (int i = 0; i < record.GetCommittedSize(); i++) {
    const CRecordedFile& original = record.GetAt(i);
    if (!original.bSaved) {
      continue;
    }
    CString strBackupPath = strBackupDir + original.strRelative;
    CString strTargetPath = strInstallDir + original.strRelative;
    ClearReadOnly(strBackupPath);
    ClearReadOnly(strTargetPath);
    if (!CopyFileWaiting(strBackupPath, strTargetPath, FALSE) || !FlushToDisk(strTargetPath)) {
      bWhole = FALSE;
      continue;
    }
    if ((original.dwAttributes & kGivenBack) != 0 &&
        !SetFileAttributesWaiting(strTargetPath, original.dwAttributes & (kGivenBack | FILE_ATTRIBUTE_ARCHIVE))) {
      bWhole = FALSE;
    }
  }
  return bWhole;
}
