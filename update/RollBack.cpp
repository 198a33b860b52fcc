// Undoing a failed update in the installation.
#include "FileTree.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"

void CUpdaterDlg::RollBack(const CStringArray& newFiles) {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  const CString& strBackupDir = m_pApp->m_strBackupDir;

  // An installed file still carries the medium's attributes when the update
  // stopped at its mirror copy; read-only, it would neither be deleted nor
  // replaced, so its bit is cleared first.
  for (int i = 0; i < newFiles.GetSize(); i++) {
    ClearReadOnly(newFiles[i]);
    DeleteFileA(newFiles[i]);
  }

  CStringArray backups;
  ListFilesRecursive(strBackupDir, backups);
  int nBackups = backups.GetSize();
  for (int i = 0; i < nBackups; i++) {
    CString strRelative = backups[i];
    strRelative.Replace(strBackupDir, "");
    ClearReadOnly(strBackupDir + strRelative);
    ClearReadOnly(strInstallDir + strRelative);
    CopyFileA(strBackupDir + strRelative, strInstallDir + strRelative, FALSE);
  }
}
