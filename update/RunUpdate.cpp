// The update: wait for the catalog, back up, copy the medium into the
// installation and the mirror, log the outcome, start the catalog again.
#include "Catalog.h"
#include "DriveRoom.h"
#include "FileTree.h"
#include "HeldFiles.h"
#include "MediumCheck.h"
#include "Translations.h"
#include "UpdateLog.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"
#include "UpdateNames.h"
#include "resource.h"

// The path up to and including its last "\", as MakeSureDirectoryPathExists
// wants it.
static CString DirectoryOf(const CString& strPath) {
  return strPath.Left(strPath.ReverseFind('\\') + 1);
}

// A copy carries the size and last write of the file it was made from. One
// that differs from what the listing saw was made from a file put onto the
// medium since: an administrator putting the next release into the medium's
// folder while PCs update from it. Installed, it would make a release that
// never existed. Times within 2 s are alike: a FAT drive keeps no finer.
static BOOL IsAsListed(const CString& strCopy, const CListedFile& listed) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(strCopy, GetFileExInfoStandard, &data)) {
    return FALSE;
  }
  ULONGLONG nSize = ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
  LONGLONG nCopied = (LONGLONG)(((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime);
  LONGLONG nListed = (LONGLONG)(((ULONGLONG)listed.ftLastWrite.dwHighDateTime << 32) | listed.ftLastWrite.dwLowDateTime);
  const LONGLONG kTwoSeconds = 2 * 10000000LL;
  return nSize == listed.nSize && nCopied - nListed <= kTwoSeconds && nListed - nCopied <= kTwoSeconds;
}

static BOOL IsVersionFile(CString strRelative) {
  strRelative.MakeLower();
  return strRelative == "version.ini";
}

void CUpdaterDlg::RunUpdate() {
  m_bStarted = TRUE;
  m_bUpdating = TRUE;

  // Step 0: no file may be replaced while the catalog runs. Each answer of
  // the box probes once more, however the user closed it: Windows' OK-only
  // box answers IDOK, Wine's answers IDCANCEL to Esc and its close button.
  // Only a box that could not be shown (0) leaves the dialog open.
  while (!IsCatalogIdle("vorex")) {
    SetDlgItemText(IDC_GUIDANCE, Translate("MB922001"));
    if (MessageBox(Translate("MB922001"), "MessageBox", MB_ICONERROR | MB_OK) == 0) {
      m_bStarted = FALSE;
      m_bUpdating = FALSE;
      return;
    }
  }

  // Step 1: announce; the log line is the update thread's first act.
  SetDlgItemText(IDC_GUIDANCE, Translate("MG922001"));

  // Steps 1 to 6 on a thread of their own: a medium of hundreds of
  // megabytes takes minutes, a file another program holds is waited for,
  // and the dialog must answer all the while. One thread at a time makes
  // file operations, in the same order as ever: this one waits for the
  // update thread's end before it starts the catalog. From here files
  // change, so a log-off or shut-down must wait for the catalog's start;
  // until here nothing had changed, and the next start would update.
  m_bChangingFiles = TRUE;
  BlockSessionEnd();
  ShowProgress();
  // Taken once, here: when a WM_QUIT ends the modal loop meanwhile, the
  // dialog's own handle is cleared while the threads still post to it, and
  // a post to no window at all would be a message to this thread.
  m_hNotify = m_hWnd;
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

  // Step 1: announce. An update an earlier start left open is announced
  // again, whether this start completes it or undoes it.
  const CUpdateRecord& openUpdate = m_pApp->m_openUpdate;
  WriteLog(m_pApp->m_strLocalVersion + " -> " + (openUpdate.IsOpen() ? openUpdate.To() : m_pApp->m_strNewVersion), 1);

  // An update that an earlier start left open goes on with the medium of
  // its own release alone; with any other, or none, it is undone whole, and
  // the log names the file it had reached.
  CUpdateRecord record = m_pApp->m_openUpdate;
  BOOL bResumed = record.IsOpen();
  if (bResumed && record.To() != m_pApp->m_strNewVersion) {
    EndFailedUpdate(NameReached(record), 0, record);
    return FALSE;
  }

  // The mirror: the installation's folder with "APLI" made "QRBDATA\APLI".
  // Without an "APLI" in it, it is the installation itself, and each
  // installed copy is its own mirror copy.
  CString strMirrorDir = strInstallDir;
  strMirrorDir.Replace("APLI", "QRBDATA\\APLI");
  BOOL bMirrorApart = strMirrorDir != strInstallDir;

  // Step 2: list the medium and make sure all of it can be installed, before
  // anything is changed.
  CStringArray files;
  CString strUnlisted;
  CFileSizes sizes;
  CFileTimes times;
  ListFilesRecursive(strSourceDir, files, strUnlisted, &sizes, &times);
  int n = files.GetSize();
  CStringArray relatives;
  for (int i = 0; i < n; i++) {
    relatives.Add(RelativePath(files[i], strSourceDir));
  }
  CUpdateFolders folders = {strSourceDir, strInstallDir, strBackupDir, strMirrorDir};
  CString strUninstallable = FindUninstallable(relatives, strUnlisted, folders);
  if (!strUninstallable.IsEmpty()) {
    EndFailedUpdate(strUninstallable, 0, record);
    return FALSE;
  }
  CString strNoRoom = FindFirstWithoutRoom(relatives, sizes, folders, record);
  if (!strNoRoom.IsEmpty()) {
    EndFailedUpdate(strNoRoom, 0, record);
    return FALSE;
  }

  // The progress bar counts every byte of the medium once into the
  // installation and once more into a mirror apart, and each of those
  // copies' flushes (FlushCopies).
  m_nBytesToCopy = 0;
  for (int i = 0; i < n; i++) {
    m_nBytesToCopy += (bMirrorApart ? 2 : 1) * (sizes[i] + kFlushWeight);
  }
  m_nBytesCopied = 0;
  m_nProgressPosted = 0;
  m_dwProgressPostedAt = ::GetTickCount();

  // Step 3: an empty backup directory, so that it holds this update's
  // backups only; an update left open keeps the originals it saved there.
  if (!bResumed) {
    DeleteTreeContents(strBackupDir);
    record.Begin(strBackupDir, m_pApp->m_strLocalVersion, m_pApp->m_strNewVersion);
  }
  MakeSureDirectoryPathExists(strBackupDir);
  // Without its folder (a file stands at its path) no original can be saved:
  // the update fails before it changes anything.
  DWORD dwBackupDir = GetFileAttributesA(strBackupDir);
  if (dwBackupDir == INVALID_FILE_ATTRIBUTES || !(dwBackupDir & FILE_ATTRIBUTE_DIRECTORY)) {
    EndFailedUpdate(NameReached(record), 0, record);
    return FALSE;
  }

  // Step 4: the mirror. Each file's own folder is made before its mirror
  // copy; "translations" is still made here, at once, because the mirror has
  // always had it after any update, even one that failed at its first file.
  MakeSureDirectoryPathExists(strMirrorDir + "translations" + "\\");

  // Step 5: every file but the release line, into the installation and the
  // mirror, a batch of files at a time. No installed file is overwritten
  // before its original is saved and on the disk, and the record says so,
  // and says which files the batch adds: a flush for each original, one
  // for the record of a whole batch.
  for (int nFirst = 0; nFirst < n; nFirst += kFilesPerBatch) {
    int nEnd = nFirst + kFilesPerBatch < n ? nFirst + kFilesPerBatch : n;
    for (int i = nFirst; i < nEnd; i++) {
      if (!IsVersionFile(relatives[i]) && !SaveOriginal(relatives[i], bResumed, record)) {
        EndFailedUpdate(relatives[i], 0, record);
        return FALSE;
      }
    }
    if (!record.Commit()) {
      EndFailedUpdate(NameReached(record), 0, record);
      return FALSE;
    }
    for (int i = nFirst; i < nEnd; i++) {
      if (IsVersionFile(relatives[i])) {
        continue;
      }
      // A read-only original loses its bit now that the record keeps it.
      const CRecordedFile* pRecorded = record.Find(relatives[i]);
      if (pRecorded->bSaved && (pRecorded->dwAttributes & FILE_ATTRIBUTE_READONLY)) {
        ClearReadOnly(strInstallDir + relatives[i]);
      }
      CString strMirrorPath = strMirrorDir + relatives[i];
      MakeSureDirectoryPathExists(DirectoryOf(strMirrorPath));
      CListedFile listed = {sizes[i], times[i]};
      if (!InstallFromMedium(files[i], strInstallDir + relatives[i], strMirrorPath, listed)) {
        EndFailedUpdate(relatives[i], 0, record);
        return FALSE;
      }
    }
  }

  // Step 6: the release line, as the very last change of the installation.
  // Until it is replaced the installed line stays old, so an update cut short
  // anywhere before is still open at the next start, which completes it (the
  // mirror and the backup directory too) or undoes it. The installed
  // VERSION.INI changes with that last replacement alone, so no rollback
  // restores it, and its backup gives way to the medium's at once: it is
  // never recorded as an original.
  CString strVersionSource = strSourceDir + "VERSION.INI";
  CListedFile version = {0, {0, 0}};
  for (int i = 0; i < n; i++) {
    if (IsVersionFile(relatives[i])) {
      version = CListedFile{sizes[i], times[i]};
    }
  }
  // Without a mirror apart, the replacement is its mirror copy too.
  DWORD dwVersionAttributes = GetFileAttributesA(strInstallDir + "VERSION.INI");
  if ((dwVersionAttributes != INVALID_FILE_ATTRIBUTES &&
       !BackUpInstalledFile("VERSION.INI", dwVersionAttributes, bResumed)) ||
      (bMirrorApart && !CopyFromMedium(strVersionSource, strMirrorDir + "VERSION.INI", version))) {
    EndFailedUpdate("VERSION.INI", 0, record);
    return FALSE;
  }
  if (bMirrorApart) {
    m_mirrorCopies.Add(strMirrorDir + "VERSION.INI");
  }
  if (!PutReleaseIntoBackup(strVersionSource, version)) {
    EndFailedUpdate("VERSION.INI", 1, record);
    return FALSE;
  }

  // Everything the update leaves must be on the disk before the installed
  // release line turns new: after that no start copies again, and a power
  // cut would leave files of the right size that read as zeros. The system's
  // cache has written most of them back by now, so one pass over them costs
  // far less than a flush after each copy. A file that cannot be flushed
  // fails the update as its copy would.
  CString strUnflushed = FlushCopies(relatives, strMirrorDir);
  if (!strUnflushed.IsEmpty()) {
    EndFailedUpdate(strUnflushed, 0, record);
    return FALSE;
  }
  if (!ReplaceReleaseLine(strVersionSource, version)) {
    EndFailedUpdate("VERSION.INI", 0, record);
    return FALSE;
  }

  WriteLog(SuccessMessage(m_pApp->m_nPkgKbn), 1);
  // Only now is nothing left open; a record that stays names an update the
  // next start finds complete, and removes.
  record.Remove();
  return TRUE;
}

// Saves the original of an installed file the update is about to replace,
// on the disk, and notes it; notes a file the installation lacks as new. A
// file an earlier start of this update reached is neither saved nor noted
// again: its original is saved already, or it had none, and what is
// installed there now is that start's. FALSE when the original could not be
// saved, or its state not known: the file must then not be overwritten.
BOOL CUpdaterDlg::SaveOriginal(const CString& strRelative, BOOL bResumed, CUpdateRecord& record) {
  CString strTargetPath = m_pApp->m_strInstallDir + strRelative;
  const CRecordedFile* pRecorded = record.Find(strRelative);
  if (pRecorded != nullptr) {
    if (!pRecorded->bSaved) {
      MakeSureDirectoryPathExists(DirectoryOf(strTargetPath));
    } else {
      // A rollback cut short may have left an original beside the file,
      // on its way back; completed, the update has no use for it.
      DeleteFileWaiting(strTargetPath + kRestoringSuffix);
    }
    // A copy cut short leaves the medium's read-only bit behind.
    ClearReadOnly(strTargetPath);
    return TRUE;
  }
  // A missing name costs a search of its folder: a new file is looked up once.
  DWORD dwAttributes = GetFileAttributesA(strTargetPath);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
    DWORD dwError = GetLastError();
    if (dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND) {
      return FALSE;
    }
    MakeSureDirectoryPathExists(DirectoryOf(strTargetPath));
    record.NoteNew(strRelative);
    return TRUE;
  }
  if (!BackUpInstalledFile(strRelative, dwAttributes, bResumed) ||
      !FlushToDisk(m_pApp->m_strBackupDir + strRelative)) {
    return FALSE;
  }
  record.NoteSaved(strRelative, dwAttributes);
  return TRUE;
}

// Copies the installed file (of the attributes given) into the backup
// directory, which keeps no read-only backup. Never over an existing
// backup: an update that begins empties the directory, so what stands there
// is a leftover someone holds, and no leftover may ever be installed. An
// update that goes on from an earlier start removes a copy that start made
// and never noted: the record has no use for it. The installed file keeps
// its read-only bit until the record holds it, so that a failure or a cut
// before then gives nothing to give back.
BOOL CUpdaterDlg::BackUpInstalledFile(const CString& strRelative, DWORD dwAttributes, BOOL bResumed) {
  CString strTargetPath = m_pApp->m_strInstallDir + strRelative;
  CString strBackupPath = m_pApp->m_strBackupDir + strRelative;
  MakeSureDirectoryPathExists(DirectoryOf(strBackupPath));
  if (bResumed) {
    ClearReadOnly(strBackupPath);
    DeleteFileWaiting(strBackupPath);
  }
  if (!CopyFileWaiting(strTargetPath, strBackupPath, TRUE)) {
    return FALSE;
  }
  // The copy took the read-only bit over; it goes as ClearReadOnly takes it.
  if (dwAttributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesWaiting(strBackupPath, FILE_ATTRIBUTE_ARCHIVE);
  }
  return TRUE;
}

// A copy takes over the medium's attributes, read-only included. The bit is
// cleared before the copy too: a copy cut short (killed, or Windows' CopyFile
// failing midway) leaves a read-only file behind, which must not block every
// later update. A read-only file someone else put into the mirror is
// overwritten the same way: the program cannot tell it from its own.
BOOL CUpdaterDlg::CopyFromMedium(const CString& strSource, const CString& strDestination,
                                 const CListedFile& listed) {
  ClearReadOnly(strDestination);
  if (!CopyWithProgress(strSource, strDestination, listed.nSize)) {
    return FALSE;
  }
  ClearReadOnly(strDestination);
  return IsAsListed(strDestination, listed);
}

// The file into the installation, then into the mirror from the file just
// installed: the medium, an optical drive on a catalog PC and the slowest
// device of the update, is read once. The installed copy takes over the
// medium's attributes, read-only included, so its bit is cleared at once;
// the mirror copy then gets the medium's other attributes from it, and no
// read-only bit to clear. The installed file's bit was cleared with its
// backup. A copy that fails is FALSE, as a copy from the medium was, and so
// is an installed copy that is not the file the listing saw.
BOOL CUpdaterDlg::InstallFromMedium(const CString& strSource, const CString& strTarget,
                                    const CString& strMirror, const CListedFile& listed) {
  if (!CopyWithProgress(strSource, strTarget, listed.nSize)) {
    return FALSE;
  }
  ClearReadOnly(strTarget);
  if (!IsAsListed(strTarget, listed)) {
    return FALSE;
  }
  // A file copied onto itself fails: where the mirror is the installation,
  // the installed copy is the mirror copy.
  if (strMirror == strTarget) {
    return TRUE;
  }
  ClearReadOnly(strMirror);
  if (!CopyWithProgress(strTarget, strMirror, listed.nSize)) {
    return FALSE;
  }
  m_mirrorCopies.Add(strMirror);
  return TRUE;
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
// either back. The line installed is the one the update announced, and the
// record names: a medium given a later release meanwhile fails the update.
BOOL CUpdaterDlg::ReplaceReleaseLine(const CString& strSource, const CListedFile& listed) {
  CString strTarget = m_pApp->m_strInstallDir + "VERSION.INI";
  CString strIncoming = m_pApp->m_strInstallDir + kIncomingReleaseLine;
  if (!CopyFromMedium(strSource, strIncoming, listed) || ReadFirstLine(strIncoming) != m_pApp->m_strNewVersion ||
      !FlushToDisk(strIncoming)) {
    ClearReadOnly(strIncoming);
    DeleteFileWaiting(strIncoming);
    return FALSE;
  }
  // A read-only release line cannot be replaced; the bit comes back when the
  // replacement fails, for the old line stays.
  DWORD dwAttributes = GetFileAttributesA(strTarget);
  ClearReadOnly(strTarget);
  if (!MoveFileExWaiting(strIncoming, strTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileWaiting(strIncoming);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesWaiting(strTarget, dwAttributes);
    }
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
BOOL CUpdaterDlg::PutReleaseIntoBackup(const CString& strSource, const CListedFile& listed) {
  CString strDestination = m_pApp->m_strBackupDir + "VERSION.INI";
  ClearReadOnly(strDestination);
  if (!CopyFileWaiting(strSource, strDestination, FALSE)) {
    return FALSE;
  }
  ClearReadOnly(strDestination);
  if (!IsAsListed(strDestination, listed)) {
    return FALSE;
  }

  // A scanner looks at the copy just made: the patch shares reading with it.
  CStdioFile file;
  if (OpenWaiting(file, strDestination, CFile::modeRead | CFile::shareDenyWrite)) {
    CString strLine;
    file.ReadString(strLine);
    file.Close();
    if (strLine.GetLength() == 20) {
      strLine.SetAt(19, '9');
      if (OpenWaiting(file, strDestination, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) {
        file.WriteString(strLine);
        file.Close();
      }
    }
  }
  return TRUE;
}

// Flushes, in the order they were copied, every file the update copied into
// the installation and the mirror, then the mirror's and the backup
// directory's release lines; the installed one is flushed as it comes. The
// backups of the originals reached the disk before the originals were
// overwritten. The relative path of the first file that could not be
// flushed, named as a failed copy is; empty when all are on the disk.
CString CUpdaterDlg::FlushCopies(const CStringArray& relatives, const CString& strMirrorDir) {
  const CString& strInstallDir = m_pApp->m_strInstallDir;
  BOOL bMirrorApart = strMirrorDir != strInstallDir;
  for (int i = 0; i < relatives.GetSize(); i++) {
    if (IsVersionFile(relatives[i])) {
      continue;
    }
    if (!FlushToDisk(strInstallDir + relatives[i]) ||
        (bMirrorApart && !FlushToDisk(strMirrorDir + relatives[i]))) {
      return relatives[i];
    }
    m_nBytesCopied += (bMirrorApart ? 2 : 1) * kFlushWeight;
    ReportProgress(m_nBytesCopied);
  }
  if ((bMirrorApart && !FlushToDisk(strMirrorDir + "VERSION.INI")) ||
      !FlushToDisk(m_pApp->m_strBackupDir + "VERSION.INI")) {
    return "VERSION.INI";
  }
  m_nBytesCopied += (bMirrorApart ? 2 : 1) * kFlushWeight;
  ReportProgress(m_nBytesCopied);
  return CString();
}

// The one ending of a failed update on the update thread: the failure line,
// the line that names what failed, the mirror's copies flushed, the rollback. A rollback that put every
// file back closes the record; one that could not leaves it open, and the
// next start undoes or completes the update. The catalog then starts with
// "-v" (OnUpdateEnded) and the dialog closes (OnCatalogStarted).
void CUpdaterDlg::EndFailedUpdate(const CString& strFailed, int nTimeStamp, CUpdateRecord& record) {
  WriteLog(FailureMessage(m_pApp->m_nPkgKbn), 1);
  WriteLog(strFailed, nTimeStamp);
  // The rollback leaves the mirror's copies, so they are put on the disk as
  // a completed update's are, first: a power cut in the rollback must not
  // turn them into zeros either.
  for (int i = 0; i < m_mirrorCopies.GetSize(); i++) {
    FlushToDisk(m_mirrorCopies[i]);
  }
  if (RollBack(record)) {
    record.Remove();
  }
}

// What a failure that is not a file's names: the last file whose change
// began, in this start or an earlier one, or the release line, the update's
// last change, when no file has changed yet.
CString CUpdaterDlg::NameReached(const CUpdateRecord& record) {
  CString strReached = LastChanged(record);
  return strReached.IsEmpty() ? CString("VERSION.INI") : strReached;
}

// Called by CopyFileExA on the update thread as the copy goes on.
static DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER,
                                   LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID lpData) {
  CUpdaterDlg* pDlg = static_cast<CUpdaterDlg*>(lpData);
  pDlg->ReportProgress(pDlg->m_nBytesCopied + totalBytesTransferred.QuadPart);
  return PROGRESS_CONTINUE;
}

BOOL CUpdaterDlg::CopyWithProgress(const CString& strFrom, const CString& strTo, ULONGLONG nSize) {
  BOOL bCopied = CopyFileExWaiting(strFrom, strTo, &CopyProgress, this);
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
  ::PostMessageA(m_hNotify, WM_QV_PROGRESS, nPosition, 0);
}
