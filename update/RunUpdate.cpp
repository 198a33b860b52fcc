// The update: wait for the catalog, back up, copy the medium into the
// installation and the mirror, log the outcome, start the catalog again.
#include "Catalog.h"
#include "FileTree.h"
#include "Translations.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"
#include "resource.h"

// "プログラム更新が失敗しました。" in Shift-JIS.
static const char kFailureJapanese[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x8d\x58\x90\x56\x82\xaa\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "プログラム更新が成功しました。" in Shift-JIS.
static const char kSuccessJapanese[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x8d\x58\x90\x56\x82\xaa\x90\xac\x8c\xf7"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
static const char kFailureEnglish[] = "An update of a program was failed.";
static const char kSuccessEnglish[] = "An update of a program succeeded.";

// The path up to and including its last "\", as MakeSureDirectoryPathExists
// wants it.
static CString DirectoryOf(const CString& strPath) {
  return strPath.Left(strPath.ReverseFind('\\') + 1);
}

void CUpdaterDlg::RunUpdate() {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  const CString& strSourceDir = m_pApp->m_strSourceDir;
  const CString& strBackupDir = m_pApp->m_strBackupDir;
  CString strFailure = m_pApp->m_nPkgKbn != 0 ? kFailureEnglish : kFailureJapanese;
  CString strSuccess = m_pApp->m_nPkgKbn != 0 ? kSuccessEnglish : kSuccessJapanese;

  // Step 0: no file may be replaced while the catalog runs. Each OK of the
  // box probes once more; a box that cannot be shown leaves the dialog open.
  while (!IsCatalogIdle("vorex")) {
    SetDlgItemText(IDC_GUIDANCE, Translate("MB922001"));
    if (MessageBox(Translate("MB922001"), "MessageBox", MB_ICONERROR | MB_OK) != IDOK) {
      return;
    }
  }

  // Step 1: announce.
  WriteLog(m_pApp->m_strLocalVersion + " -> " + m_pApp->m_strNewVersion, 1);
  SetDlgItemText(IDC_GUIDANCE, Translate("MG922001"));

  // Step 2: list the medium.
  CStringArray files;
  ListFilesRecursive(strSourceDir, files);
  int n = files.GetSize();

  // The medium's VERSION.INI goes last. The installed release line then stays
  // old until every other file is in place, so an update cut short at any
  // point is due again, and applied again, at the next start.
  CStringArray order;
  CString strVersionFile;
  for (int i = 0; i < n; i++) {
    CString strRelative = files[i];
    strRelative.Replace(strSourceDir, "");
    strRelative.MakeLower();
    if (strRelative == "version.ini") {
      strVersionFile = files[i];
    } else {
      order.Add(files[i]);
    }
  }
  if (!strVersionFile.IsEmpty()) {
    order.Add(strVersionFile);
  }

  // Step 3: an empty backup directory, so that it holds this run's backups only.
  DeleteTreeContents(strBackupDir);
  MakeSureDirectoryPathExists(strBackupDir);

  // Step 4: the mirror.
  CString strMirrorDir = strInstallDir;
  strMirrorDir.Replace("APLI", "QRBDATA\\APLI");
  MakeSureDirectoryPathExists(strMirrorDir + "translations" + "\\");

  // Step 5: copy.
  CStringArray newFiles;
  for (int i = 0; i < n; i++) {
    CString f = order[i];
    CString strRelative = f;
    strRelative.Replace(strSourceDir, "");
    CString strBackupPath = strBackupDir + strRelative;
    CString strTargetPath = strInstallDir + strRelative;

    ClearReadOnly(strTargetPath);
    // An installed file is overwritten only once its backup is safe: without
    // it a later failure could not give the file back.
    BOOL bCopied;
    if (GetFileAttributesA(strTargetPath) != INVALID_FILE_ATTRIBUTES) {
      MakeSureDirectoryPathExists(DirectoryOf(strBackupPath));
      bCopied = CopyFileA(strTargetPath, strBackupPath, TRUE);
    } else {
      MakeSureDirectoryPathExists(DirectoryOf(strTargetPath));
      newFiles.Add(strTargetPath);
      bCopied = TRUE;
    }

    CString strMirrorPath = strMirrorDir + strRelative;
    // A release may bring subdirectories the mirror does not have yet.
    MakeSureDirectoryPathExists(DirectoryOf(strMirrorPath));
    if (bCopied) {
      bCopied = CopyFileA(f, strTargetPath, FALSE);
    }
    if (bCopied) {
      bCopied = CopyFileA(f, strMirrorPath, FALSE);
    }
    if (!bCopied) {
      WriteLog(strFailure, 1);
      WriteLog(strRelative, 0);
      RollBack(newFiles);
      LaunchCatalog("-v");
      CDialog::OnOK();
      return;
    }

    // The copies take over the medium's attributes, read-only included.
    ClearReadOnly(strTargetPath);
    ClearReadOnly(strMirrorPath);
  }

  // Step 6: the medium's VERSION.INI into the backup directory.
  CString strSource = strSourceDir + "VERSION.INI";
  CString strDestination = strBackupDir + "VERSION.INI";
  ClearReadOnly(strDestination);
  if (!CopyFileA(strSource, strDestination, FALSE)) {
    WriteLog(strFailure, 1);
    WriteLog("VERSION.INI", 1);
    RollBack(newFiles);
    LaunchCatalog("-v");
    CDialog::OnOK();
    return;
  }
  ClearReadOnly(strDestination);

  // A release line of exactly 20 bytes is kept in the backup with its 20th
  // byte set to "9", alone, without a line end; other lengths stay as copied.
  CStdioFile file;
  if (file.Open(strDestination, CFile::modeRead, nullptr)) {
    CString strLine;
    file.ReadString(strLine);
    file.Close();
    if (strLine.GetLength() == 20) {
      strLine.SetAt(19, '9');
      if (file.Open(strDestination, CFile::modeCreate | CFile::modeWrite, nullptr)) {
        file.WriteString(strLine);
        file.Close();
      }
    }
  }

  WriteLog(strSuccess, 1);
  LaunchCatalog(nullptr);
  CDialog::OnOK();
}
