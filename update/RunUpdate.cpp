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
  m_bStarted = TRUE;

  // Step 0: no file may be replaced while the catalog runs. Each OK of the
  // box probes once more; a box that cannot be shown leaves the dialog open.
  while (!IsCatalogIdle("vorex")) {
    SetDlgItemText(IDC_GUIDANCE, Translate("MB922001"));
    if (MessageBox(Translate("MB922001"), "MessageBox", MB_ICONERROR | MB_OK) != IDOK) {
      m_bStarted = FALSE;
      return;
    }
  }

  // Step 1: announce.
  WriteLog(m_pApp->m_strLocalVersion + " -> " + m_pApp->m_strNewVersion, 1);
  SetDlgItemText(IDC_GUIDANCE, Translate("MG922001"));

  // Steps 2 to 6 on a thread of their own: a medium of hundreds of megabytes
  // takes minutes, and the dialog must answer all the while. One thread at a
  // time makes file operations, in the same order as ever: this one waits
  // for the update thread's end before it starts the catalog.
  m_bUpdating = TRUE;
  ShowProgress();
  m_hUpdateThread = ::CreateThread(nullptr, 0, &CUpdaterDlg::UpdateThread, this, 0, nullptr);
  if (m_hUpdateThread == nullptr) {
    // Without a thread the update still runs, here, unanswering till its end.
    UpdateThread(this);
  }
}

BOOL CUpdaterDlg::UpdateFiles() {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  const CString& strSourceDir = m_pApp->m_strSourceDir;
  const CString& strBackupDir = m_pApp->m_strBackupDir;
  CString strFailure = m_pApp->m_nPkgKbn != 0 ? kFailureEnglish : kFailureJapanese;
  CString strSuccess = m_pApp->m_nPkgKbn != 0 ? kSuccessEnglish : kSuccessJapanese;

  // Step 2: list the medium.
  CStringArray files;
  CFileSizes sizes;
  ListFilesRecursive(strSourceDir, files, &sizes);
  int n = files.GetSize();

  // Every byte of the medium is copied twice: into the installation and
  // into the mirror.
  m_nBytesToCopy = 0;
  for (int i = 0; i < n; i++) {
    m_nBytesToCopy += 2 * sizes[files[i]];
  }
  m_nBytesCopied = 0;
  m_nProgressPosted = 0;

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
      bCopied = CopyWithProgress(f, strTargetPath, sizes[f]);
    }
    if (bCopied) {
      bCopied = CopyWithProgress(f, strMirrorPath, sizes[f]);
    }
    if (!bCopied) {
      WriteLog(strFailure, 1);
      WriteLog(strRelative, 0);
      RollBack(newFiles);
      return FALSE;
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
    return FALSE;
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
  return TRUE;
}

// Called by CopyFileExA on the update thread as the copy goes on.
static DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER,
                                   LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID lpData) {
  CUpdaterDlg* pDlg = static_cast<CUpdaterDlg*>(lpData);
  pDlg->ReportProgress(pDlg->m_nBytesCopied + totalBytesTransferred.QuadPart);
  return PROGRESS_CONTINUE;
}

BOOL CUpdaterDlg::CopyWithProgress(const CString& strFrom, const CString& strTo, ULONGLONG nSize) {
  BOOL bCopied = CopyFileExA(strFrom, strTo, &CopyProgress, this, nullptr, 0);
  m_nBytesCopied += nSize;
  ReportProgress(m_nBytesCopied);
  return bCopied;
}

// Only a position that moved is posted: a few hundred messages for the
// whole update, however many chunks and files it copies.
void CUpdaterDlg::ReportProgress(ULONGLONG nCopied) {
  int nPosition = kProgressSteps;
  if (nCopied < m_nBytesToCopy) {
    nPosition = (int)(nCopied * kProgressSteps / m_nBytesToCopy);
  }
  if (nPosition == m_nProgressPosted) {
    return;
  }
  m_nProgressPosted = nPosition;
  PostMessage(WM_QV_PROGRESS, nPosition, 0);
}
