// The update: wait for the catalog, back up, copy the medium into the
// installation and the mirror, log the outcome, start the catalog again.
#include "Catalog.h"
#include "FileTree.h"
#include "Translations.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"
#include "resource.h"

#include <set>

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

// A listed path made relative: every occurrence of the folder is removed
// (CString::Replace), not only the leading one. The folder begins with a
// drive and ends in "\", so in a path listed below it, it occurs only at
// the front.
static CString RelativePath(const CString& strPath, const CString& strDir) {
  CString strRelative = strPath;
  strRelative.Replace(strDir, "");
  return strRelative;
}

// A name Windows cannot hold as a file: a device (CON, PRN, AUX, NUL, COM1
// to COM9, LPT1 to LPT9, with any extension), which opens the device, or a
// name ending in a dot or a blank, which loses them and names another file.
// A medium on a host file system or a share can carry such names.
static BOOL IsDeviceOrTrimmedName(CString strName) {
  if (strName.Right(1) == "." || strName.Right(1) == " ") {
    return TRUE;
  }
  // The device is named by what comes before the first dot, blanks after
  // it ignored: "aux.dat" and "COM1 .txt" are devices.
  int nDot = strName.Find('.');
  CString strBase = nDot < 0 ? strName : strName.Left(nDot);
  while (strBase.Right(1) == " ") {
    strBase = strBase.Left(strBase.GetLength() - 1);
  }
  strBase.MakeLower();
  if (strBase == "con" || strBase == "prn" || strBase == "aux" || strBase == "nul") {
    return TRUE;
  }
  return strBase.GetLength() == 4 && (strBase.Left(3) == "com" || strBase.Left(3) == "lpt") &&
         strBase[3] >= '1' && strBase[3] <= '9';
}

// A component that does not name a file of its own below the folder: an
// empty, "." or ".." component would lead out of the installation and
// the mirror, or name a folder as a file: a host file system can hold a
// name such as "..\..\EVIL.DLL". A device name or one ending in a dot or a
// blank would not be the file it names (IsDeviceOrTrimmedName).
static BOOL HasUnfitComponent(const CString& strRelative) {
  int nStart = 0;
  for (;;) {
    int nEnd = strRelative.Find('\\', nStart);
    CString strComponent =
        nEnd < 0 ? strRelative.Mid(nStart) : strRelative.Mid(nStart, nEnd - nStart);
    if (strComponent.IsEmpty() || strComponent == "." || strComponent == ".." ||
        IsDeviceOrTrimmedName(strComponent)) {
      return TRUE;
    }
    if (nEnd < 0) {
      return FALSE;
    }
    nStart = nEnd + 1;
  }
}

static BOOL IsVersionFile(CString strRelative) {
  strRelative.MakeLower();
  return strRelative == "version.ini";
}

// The name the release line is copied to before it is renamed over the
// installed one: a medium file of that name would be taken by that copy.
static BOOL IsIncomingReleaseLine(CString strRelative) {
  strRelative.MakeLower();
  return strRelative == "version.ini.qvnew";
}

// What of the medium cannot be installed, named as a failed file is named;
// empty when all of it can. A folder that could not be listed would be
// missing after a "succeeded"; a case-insensitive installation cannot hold
// two names that differ only in letter case (the second is named), nor the
// medium's two release lines; nor a file of the name the program gives the
// incoming release line.
static CString FindUninstallable(const CStringArray& files, const CString& strUnlisted,
                                 const CString& strSourceDir) {
  if (!strUnlisted.IsEmpty()) {
    CString strFolder = RelativePath(strUnlisted, strSourceDir);
    // The medium's own folder has no relative path: it is named in full.
    return strFolder.IsEmpty() ? strSourceDir : strFolder;
  }
  std::set<CString> seen;
  for (int i = 0; i < files.GetSize(); i++) {
    CString strRelative = RelativePath(files[i], strSourceDir);
    CString strLower = strRelative;
    strLower.MakeLower();
    if (HasUnfitComponent(strRelative) || IsIncomingReleaseLine(strRelative) ||
        !seen.insert(strLower).second) {
      return strRelative;
    }
  }
  return CString();
}

void CUpdaterDlg::RunUpdate() {
  m_bStarted = TRUE;
  m_bUpdating = TRUE;
  BlockSessionEnd();

  // Step 0: no file may be replaced while the catalog runs. Each OK of the
  // box probes once more; a box that cannot be shown leaves the dialog open.
  while (!IsCatalogIdle("vorex")) {
    SetDlgItemText(IDC_GUIDANCE, Translate("MB922001"));
    if (MessageBox(Translate("MB922001"), "MessageBox", MB_ICONERROR | MB_OK) != IDOK) {
      m_bStarted = FALSE;
      m_bUpdating = FALSE;
      AllowSessionEnd();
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
  const CStringArray noFiles;

  // Step 2: list the medium and make sure all of it can be installed, before
  // anything is changed.
  CStringArray files;
  CString strUnlisted;
  CFileSizes sizes;
  ListFilesRecursive(strSourceDir, files, strUnlisted, &sizes);
  int n = files.GetSize();
  CString strUninstallable = FindUninstallable(files, strUnlisted, strSourceDir);
  if (!strUninstallable.IsEmpty()) {
    EndFailedUpdate(strUninstallable, 0, noFiles, noFiles);
    return FALSE;
  }

  // The mirror: the installation's folder with "APLI" made "QRBDATA\APLI".
  // Without an "APLI" in it, it is the installation itself, and each
  // installed copy is its own mirror copy.
  CString strMirrorDir = strInstallDir;
  strMirrorDir.Replace("APLI", "QRBDATA\\APLI");
  BOOL bMirrorApart = strMirrorDir != strInstallDir;

  // The progress bar counts every byte of the medium once into the
  // installation and once more into a mirror apart.
  m_nBytesToCopy = 0;
  for (int i = 0; i < n; i++) {
    m_nBytesToCopy += (bMirrorApart ? 2 : 1) * sizes[files[i]];
  }
  m_nBytesCopied = 0;
  m_nProgressPosted = 0;
  m_dwProgressPostedAt = ::GetTickCount();

  // Step 3: an empty backup directory, so that it holds this run's backups only.
  DeleteTreeContents(strBackupDir);
  MakeSureDirectoryPathExists(strBackupDir);

  // Step 4: the mirror. Each file's own folder is made before its mirror
  // copy; "translations" is still made here, at once, because the mirror has
  // always had it after any update, even one that failed at its first file.
  MakeSureDirectoryPathExists(strMirrorDir + "translations" + "\\");

  // Step 5: every file but the release line, into the installation and the
  // mirror. An installed file is overwritten only once its backup is safe.
  CStringArray newFiles;
  CStringArray replacedFiles;
  for (int i = 0; i < n; i++) {
    CString strRelative = RelativePath(files[i], strSourceDir);
    if (IsVersionFile(strRelative)) {
      continue;
    }
    CString strMirrorPath = strMirrorDir + strRelative;
    MakeSureDirectoryPathExists(DirectoryOf(strMirrorPath));
    if (!BackUpInstalledFile(strRelative, newFiles, replacedFiles) ||
        !InstallFromMedium(files[i], strInstallDir + strRelative, strMirrorPath, sizes[files[i]])) {
      EndFailedUpdate(strRelative, 0, newFiles, replacedFiles);
      return FALSE;
    }
  }

  // Step 6: the release line, as the very last change of the installation.
  // Until it is replaced the installed line stays old, so an update cut short
  // anywhere before is due again at the next start and completes the mirror
  // and the backup directory too. The installed VERSION.INI changes with
  // that last replacement alone, and by then its backup has given way to the
  // medium's: no rollback may restore it, so its backup joins no list, and
  // the replacement itself must never leave it torn.
  CString strVersionSource = strSourceDir + "VERSION.INI";
  ULONGLONG nVersionSize = sizes[strVersionSource];
  // Without a mirror apart, the replacement is its mirror copy too.
  CStringArray versionBackup;
  if (!BackUpInstalledFile("VERSION.INI", newFiles, versionBackup) ||
      (bMirrorApart && !CopyFromMedium(strVersionSource, strMirrorDir + "VERSION.INI", nVersionSize))) {
    EndFailedUpdate("VERSION.INI", 0, newFiles, replacedFiles);
    return FALSE;
  }
  if (!PutReleaseIntoBackup(strVersionSource)) {
    EndFailedUpdate("VERSION.INI", 1, newFiles, replacedFiles);
    return FALSE;
  }

  // Everything the update leaves must be on the disk before the installed
  // release line turns new: after that no start copies again, and a power
  // cut would leave files of the right size that read as zeros, the backups
  // of the replaced files among them. The system's cache has written most
  // of them back by now, so one pass over them costs far less than a flush
  // after each copy. A file that cannot be flushed fails the update as its
  // copy would.
  CString strUnflushed = FlushCopies(files, replacedFiles, strMirrorDir);
  if (!strUnflushed.IsEmpty()) {
    EndFailedUpdate(strUnflushed, 0, newFiles, replacedFiles);
    return FALSE;
  }
  if (!ReplaceReleaseLine(strVersionSource, nVersionSize)) {
    EndFailedUpdate("VERSION.INI", 0, newFiles, replacedFiles);
    return FALSE;
  }

  WriteLog(m_pApp->m_nPkgKbn != 0 ? kSuccessEnglish : kSuccessJapanese, 1);
  return TRUE;
}

// Clears the installed file's read-only bit and backs it up when it exists
// (its relative path joins `replacedFiles`); otherwise makes its folder and
// notes it as new. FALSE when the backup failed: the file must then not be
// overwritten, as a later failure could not give it back. A new file is
// looked up once: a name that is missing costs a search of its folder.
BOOL CUpdaterDlg::BackUpInstalledFile(const CString& strRelative, CStringArray& newFiles,
                                      CStringArray& replacedFiles) {
  CString strTargetPath = m_pApp->m_strInstallDir + strRelative;
  CString strBackupPath = m_pApp->m_strBackupDir + strRelative;

  if (GetFileAttributesA(strTargetPath) == INVALID_FILE_ATTRIBUTES) {
    MakeSureDirectoryPathExists(DirectoryOf(strTargetPath));
    newFiles.Add(strTargetPath);
    return TRUE;
  }
  ClearReadOnly(strTargetPath);
  MakeSureDirectoryPathExists(DirectoryOf(strBackupPath));
  if (!CopyFileA(strTargetPath, strBackupPath, TRUE)) {
    return FALSE;
  }
  replacedFiles.Add(strRelative);
  return TRUE;
}

// A copy takes over the medium's attributes, read-only included. The bit is
// cleared before the copy too: a copy cut short (killed, or Windows' CopyFile
// failing midway) leaves a read-only file behind, which must not block every
// later update. A read-only file someone else put into the mirror is
// overwritten the same way: the program cannot tell it from its own.
BOOL CUpdaterDlg::CopyFromMedium(const CString& strSource, const CString& strDestination,
                                 ULONGLONG nSize) {
  ClearReadOnly(strDestination);
  if (!CopyWithProgress(strSource, strDestination, nSize)) {
    return FALSE;
  }
  ClearReadOnly(strDestination);
  return TRUE;
}

// The file into the installation, then into the mirror from the file just
// installed: the medium, an optical drive on a catalog PC and the slowest
// device of the update, is read once. The installed copy takes over the
// medium's attributes, read-only included, so its bit is cleared at once;
// the mirror copy then gets the medium's other attributes from it, and no
// read-only bit to clear. The installed file's bit was cleared with its
// backup. A copy that fails is FALSE, as a copy from the medium was.
BOOL CUpdaterDlg::InstallFromMedium(const CString& strSource, const CString& strTarget,
                                    const CString& strMirror, ULONGLONG nSize) {
  if (!CopyWithProgress(strSource, strTarget, nSize)) {
    return FALSE;
  }
  ClearReadOnly(strTarget);
  // A file copied onto itself fails: where the mirror is the installation,
  // the installed copy is the mirror copy.
  if (strMirror == strTarget) {
    return TRUE;
  }
  ClearReadOnly(strMirror);
  return CopyWithProgress(strTarget, strMirror, nSize);
}

// The installed VERSION.INI replaced whole or not at all: the medium's is
// copied beside it first and then renamed over it in one step. A copy in
// place that failed or was cut short half-way would leave a torn release
// line (an empty one stops every later start before it starts the catalog),
// and its old content exists nowhere else by now. What a failed attempt
// leaves beside it is removed; one left by a crash is copied over by the
// next start, which runs the update again.
//
// The new line is on the disk before the rename, and the rename is written
// through: once the success line is logged, a power cut can no longer take
// either back.
BOOL CUpdaterDlg::ReplaceReleaseLine(const CString& strSource, ULONGLONG nSize) {
  CString strTarget = m_pApp->m_strInstallDir + "VERSION.INI";
  CString strIncoming = strTarget + ".qvnew";
  if (!CopyFromMedium(strSource, strIncoming, nSize) || !FlushToDisk(strIncoming)) {
    ClearReadOnly(strIncoming);
    DeleteFileA(strIncoming);
    return FALSE;
  }
  ClearReadOnly(strTarget);
  if (!MoveFileExA(strIncoming, strTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(strIncoming);
    return FALSE;
  }
  // The renamed file keeps the attributes it had beside the target.
  ClearReadOnly(strTarget);
  return TRUE;
}

// The medium's VERSION.INI into the backup directory. A release line of
// exactly 20 bytes is kept there with its 20th byte set to "9", alone,
// without a line end; other lengths stay as copied. Nothing in this program
// reads that patched copy, but the backup directory outlives the program,
// and what reads it afterwards may rely on it: it stays. FALSE only when the
// copy failed; the patch's own results are not examined.
BOOL CUpdaterDlg::PutReleaseIntoBackup(const CString& strSource) {
  CString strDestination = m_pApp->m_strBackupDir + "VERSION.INI";
  ClearReadOnly(strDestination);
  if (!CopyFileA(strSource, strDestination, FALSE)) {
    return FALSE;
  }
  ClearReadOnly(strDestination);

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
  return TRUE;
}

// Flushes the backups of the replaced files, then, in the order they were
// copied, every file the update copied into the installation and the
// mirror, then the mirror's and the backup directory's release lines; the
// installed one is flushed as it comes. The relative path of the first file
// that could not be flushed, named as a failed copy is; empty when all are
// on the disk.
CString CUpdaterDlg::FlushCopies(const CStringArray& files, const CStringArray& replacedFiles,
                                 const CString& strMirrorDir) {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  for (int i = 0; i < replacedFiles.GetSize(); i++) {
    if (!FlushToDisk(m_pApp->m_strBackupDir + replacedFiles[i])) {
      return replacedFiles[i];
    }
  }
  for (int i = 0; i < files.GetSize(); i++) {
    CString strRelative = RelativePath(files[i], m_pApp->m_strSourceDir);
    if (IsVersionFile(strRelative)) {
      continue;
    }
    if (!FlushToDisk(strInstallDir + strRelative) ||
        (strMirrorDir != strInstallDir && !FlushToDisk(strMirrorDir + strRelative))) {
      return strRelative;
    }
  }
  if ((strMirrorDir != strInstallDir && !FlushToDisk(strMirrorDir + "VERSION.INI")) ||
      !FlushToDisk(m_pApp->m_strBackupDir + "VERSION.INI")) {
    return "VERSION.INI";
  }
  return CString();
}

// The one ending of a failed update on the update thread: the failure line,
// the line that names what failed, the rollback. The catalog then starts
// with "-v" (OnUpdateEnded) and the dialog closes (OnCatalogStarted).
void CUpdaterDlg::EndFailedUpdate(const CString& strFailed, int nTimeStamp,
                                  const CStringArray& newFiles,
                                  const CStringArray& replacedFiles) {
  WriteLog(m_pApp->m_nPkgKbn != 0 ? kFailureEnglish : kFailureJapanese, 1);
  WriteLog(strFailed, nTimeStamp);
  RollBack(newFiles, replacedFiles);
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

// Each position posted is a repaint of the bar on the dialog's thread, and a
// release of many small files moves it with nearly every copy: posted each
// time, the repaints cost more than the copies where the system draws
// slowly. So a position that moved is posted twice a second at most,
// however many chunks and files the copies take, and the full bar always.
void CUpdaterDlg::ReportProgress(ULONGLONG nCopied) {
  int nPosition = kProgressSteps;
  if (nCopied < m_nBytesToCopy) {
    nPosition = (int)(nCopied * kProgressSteps / m_nBytesToCopy);
  }
  if (nPosition == m_nProgressPosted) {
    return;
  }
  DWORD dwNow = ::GetTickCount();
  if (nPosition < kProgressSteps && dwNow - m_dwProgressPostedAt < kProgressInterval) {
    return;
  }
  m_nProgressPosted = nPosition;
  m_dwProgressPostedAt = dwNow;
  PostMessage(WM_QV_PROGRESS, nPosition, 0);
}
