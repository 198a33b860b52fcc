// Undoing a failed update in the installation.
#include "FileTree.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"

// `newFiles` holds installation paths, `replacedFiles` relative paths: the
// files this run created and the files whose backup this run made.
void CUpdaterDlg::RollBack(const CStringArray& newFiles, const CStringArray& replacedFiles) {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  const CString& strBackupDir = m_pApp->m_strBackupDir;

  // An installed copy that failed half-way may carry the medium's
  // attributes; read-only, it would neither be deleted nor replaced, so its
  // bit is cleared first.
  for (int i = 0; i < newFiles.GetSize(); i++) {
    ClearReadOnly(newFiles[i]);
    DeleteFileA(newFiles[i]);
  }

  // Only this run's own backups go back: the backup directory may still hold
  // a leftover of an older run that emptying it could not remove, and that
  // must never be installed. The catalog runs on what comes back, so it is
  // put on the disk: a power cut must not leave it reading as zeros.
  for (int i = 0; i < replacedFiles.GetSize(); i++) {
    CString strBackupPath = strBackupDir + replacedFiles[i];
    CString strTargetPath = strInstallDir + replacedFiles[i];
    ClearReadOnly(strBackupPath);
    ClearReadOnly(strTargetPath);
    if (CopyFileA(strBackupPath, strTargetPath, FALSE)) {
      FlushToDisk(strTargetPath);
    }
  }
}
