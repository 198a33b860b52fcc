// The update: announce, list the medium, back up, copy the medium into the
// installation and the mirror, replace the release line last, log the
// outcome; a failure rolls back what the record names.
#include "Update.h"

#include "DriveRoom.h"
#include "HeldFiles.h"
#include "ReleaseLine.h"
#include "UpdateLog.h"
#include "UpdateNames.h"

CString MirrorDirectoryOf(const CString& strInstallDir) {
  CString strMirrorDir = strInstallDir;
  strMirrorDir.Replace("APLI", "QRBDATA\\APLI");
  return strMirrorDir;
}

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
static BOOL IsAsListed(const CString& strCopy, const CMediumFile& listed) {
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

// A copy of a medium file written from what one read of it gave, as
// Windows' copy writes its target: created, or an existing file truncated,
// sharing nothing while it is written, then given the medium file's last
// write, and its last access with it: a file system that sets a file's
// times only both at once (a FUSE one of libfuse 2) drops a last write
// given alone. It gets the medium file's attributes but its read-only bit: a copy
// from a read-only medium ends with the archive bit alone, as one whose bit
// ClearReadOnlyAttribute cleared. A copy that fails once it has begun
// leaves what it wrote, as Windows' copy does.
static BOOL WriteCopy(const CMediumContent& content, const CString& strTarget) {
  DWORD dwAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!(content.dwAttributes & FILE_ATTRIBUTE_READONLY)) {
    dwAttributes |= content.dwAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  HANDLE hFile = CreateFileWaiting(strTarget, GENERIC_WRITE, 0, CREATE_ALWAYS, dwAttributes);
  if (hFile == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  DWORD dwWritten = 0;
  BOOL bWritten = (content.bytes.empty() ||
                   WriteFile(hFile, content.bytes.data(), (DWORD)content.bytes.size(), &dwWritten, nullptr)) &&
                  SetFileTime(hFile, nullptr, &content.ftLastAccess, &content.ftLastWrite);
  return CloseHandle(hFile) && bWritten;
}

CUpdate::CUpdate(const CUpdateContext& context, CUpdateProgress& progress)
    : m_context(context),
      m_folders(context.folders),
      m_progress(progress),
      m_bResumed(FALSE),
      m_bMirrorApart(context.folders.strMirror != context.folders.strInstall),
      m_reader(context.folders.strSource, m_files, CMediumReader::kReadAheadBytes),
      m_bReleaseLineRead(FALSE),
      m_nFailedTimeStamp(0),
      m_nFlushed(0),
      m_nBytesToCopy(0),
      m_nBytesCopied(0),
      m_nProgressPosted(0),
      m_dwProgressPostedAt(0),
      m_hThread(nullptr),
      m_bSucceeded(FALSE) {}

CUpdate::~CUpdate() { WaitForEnd(); }

// A medium of hundreds of megabytes takes minutes, a file another program
// holds is waited for, and whoever started the update must keep answering
// all the while: the update runs on a thread of its own.
void CUpdate::Start() {
  m_hThread = ::CreateThread(nullptr, 0, &CUpdate::UpdateThread, this, 0, nullptr);
  if (m_hThread == nullptr) {
    UpdateThread(this);
  }
}

DWORD WINAPI CUpdate::UpdateThread(LPVOID pParam) {
  CUpdate* pUpdate = static_cast<CUpdate*>(pParam);
  pUpdate->m_bSucceeded = pUpdate->Run();
  pUpdate->m_progress.UpdateEnded();
  return 0;
}

BOOL CUpdate::WaitForEnd() {
  if (m_hThread != nullptr) {
    ::WaitForSingleObject(m_hThread, INFINITE);
    ::CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  return m_bSucceeded;
}

BOOL CUpdate::Run() {
  // Step 1: announce. An update an earlier start left open is announced
  // again, whether this start completes it or undoes it.
  const CUpdateRecord& openUpdate = m_context.openUpdate;
  WriteLog(m_context.strLocalVersion + " -> " + (openUpdate.IsOpen() ? openUpdate.To() : m_context.strNewVersion), 1);

  if (!GoesOnWithThisMedium() || !ListMedium() || !PrepareBackupFolder()) {
    EndFailedUpdate();
    return FALSE;
  }
  PrepareMirror();
  if (!CopyFiles() || !InstallReleaseLine()) {
    EndFailedUpdate();
    return FALSE;
  }

  WriteLog(SuccessMessage(m_context.nPkgKbn), 1);
  // Only now is nothing left open; a record that stays names an update the
  // next start finds complete, and removes.
  m_record.Remove();
  return TRUE;
}

// An update that an earlier start left open goes on with the medium of its
// own release alone; with any other, or none, it is undone whole, and the
// log names the file it had reached.
BOOL CUpdate::GoesOnWithThisMedium() {
  m_record = m_context.openUpdate;
  m_bResumed = m_record.IsOpen();
  if (m_bResumed && m_record.To() != m_context.strNewVersion) {
    return FailedWhereReached();
  }
  return TRUE;
}

// Step 2: list the medium and make sure all of it can be installed, before
// anything is changed. The progress bar then counts every byte of the medium
// once into the installation and once more into a mirror apart, and each of
// those copies' flushes (FlushCopies).
BOOL CUpdate::ListMedium() {
  CString strUnlisted;
  ListMediumFiles(m_folders.strSource, m_files, strUnlisted);
  CString strUninstallable = FindUninstallable(m_files, strUnlisted, m_folders);
  if (!strUninstallable.IsEmpty()) {
    return Failed(strUninstallable, 0);
  }
  CString strNoRoom = FindFirstWithoutRoom(m_files, m_folders, m_record);
  if (!strNoRoom.IsEmpty()) {
    return Failed(strNoRoom, 0);
  }
  for (const CMediumFile& file : m_files) {
    m_nBytesToCopy += (m_bMirrorApart ? 2 : 1) * (file.nSize + kFlushWeight);
  }
  m_dwProgressPostedAt = ::GetTickCount();
  return TRUE;
}

// Step 3: an empty backup directory, so that it holds this update's backups
// only; an update left open keeps the originals it saved there. Without its
// folder (a file stands at its path) no original can be saved: the update
// fails before it changes anything.
BOOL CUpdate::PrepareBackupFolder() {
  if (!m_bResumed) {
    DeleteTreeContents(m_folders.strBackup);
    m_record.Begin(m_folders.strBackup, m_context.strLocalVersion, m_context.strNewVersion);
  }
  MakeSureDirectoryPathExists(m_folders.strBackup);
  DWORD dwBackupDir = GetFileAttributesA(m_folders.strBackup);
  if (dwBackupDir == INVALID_FILE_ATTRIBUTES || !(dwBackupDir & FILE_ATTRIBUTE_DIRECTORY)) {
    return FailedWhereReached();
  }
  return TRUE;
}

// Step 4: the mirror. Each file's own folder is made before its mirror copy;
// "translations" is still made here, at once, because the mirror has always
// had it after any update, even one that failed at its first file.
void CUpdate::PrepareMirror() {
  MakeSureDirectoryPathExists(m_folders.strMirror + "translations" + "\\");
}

// Step 5: every file but the release line, into the installation and the
// mirror, a batch of files at a time. No installed file is overwritten
// before its original is saved and on the disk, and the record says so, and
// says which files the batch adds: a flush for each original, one for the
// record of a whole batch. The medium is read ahead of all that, once, and
// while the update waits for the drive, its copies go to the disk.
BOOL CUpdate::CopyFiles() {
  m_reader.Start();
  for (size_t nFirst = 0; nFirst < m_files.size(); nFirst += kFilesPerBatch) {
    size_t nEnd = nFirst + kFilesPerBatch < m_files.size() ? nFirst + kFilesPerBatch : m_files.size();
    if (!SaveBatch(nFirst, nEnd) || !InstallBatch(nFirst, nEnd)) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CUpdate::SaveBatch(size_t nFirst, size_t nEnd) {
  for (size_t i = nFirst; i < nEnd; i++) {
    const CString& strRelative = m_files[i].strRelative;
    if (!IsVersionFile(strRelative) && !SaveOriginal(strRelative)) {
      return Failed(strRelative, 0);
    }
  }
  if (!m_record.Commit()) {
    return FailedWhereReached();
  }
  return TRUE;
}

BOOL CUpdate::InstallBatch(size_t nFirst, size_t nEnd) {
  for (size_t i = nFirst; i < nEnd; i++) {
    const CMediumFile& file = m_files[i];
    if (IsVersionFile(file.strRelative)) {
      continue;
    }
    CString strUnflushed = FlushWhileReading(i);
    if (!strUnflushed.IsEmpty()) {
      return Failed(strUnflushed, 0);
    }
    // A read-only original loses its bit now that the record keeps it.
    const CRecordedFile* pRecorded = m_record.Find(file.strRelative);
    if (pRecorded->bSaved && (pRecorded->dwAttributes & FILE_ATTRIBUTE_READONLY)) {
      ClearReadOnlyAttribute(m_folders.strInstall + file.strRelative);
    }
    if (!InstallFromMedium(i)) {
      return Failed(file.strRelative, 0);
    }
  }
  return TRUE;
}

// Step 6: the release line, as the very last change of the installation.
// Until it is replaced the installed line stays old, so an update cut short
// anywhere before is still open at the next start, which completes it (the
// mirror and the backup directory too) or undoes it. The installed
// VERSION.INI changes with that last replacement alone, so no rollback
// restores it, and its backup gives way to the medium's at once: it is never
// recorded as an original. Without a mirror apart, the replacement is its
// mirror copy too.
//
// Everything the update leaves must be on the disk before the installed
// release line turns new: after that no start copies again, and a power cut
// would leave files of the right size that read as zeros. Copies flushed
// while the update waited for the drive are there (FlushWhileReading); the
// others get one pass here, by when the system's cache has written many of
// them back: that costs less than a flush after each copy, which would slow
// the copies of a fast medium. A file that cannot be flushed fails the
// update as its copy would.
BOOL CUpdate::InstallReleaseLine() {
  CString strMirror = m_folders.strMirror + "VERSION.INI";
  size_t nVersion = ReleaseLineIndex();
  // A medium without one lists it as empty, which no copy of it matches.
  CMediumFile version = nVersion < m_files.size() ? m_files[nVersion] : CMediumFile{"VERSION.INI", 0, {0, 0}, 0};
  DWORD dwAttributes = GetFileAttributesA(m_folders.strInstall + "VERSION.INI");
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && !BackUpInstalledFile("VERSION.INI", dwAttributes)) {
    return Failed("VERSION.INI", 0);
  }
  m_bReleaseLineRead = nVersion < m_files.size() && m_reader.Take(nVersion, m_releaseLine);
  m_reader.Stop();
  if (m_bMirrorApart && !CopyReleaseLine(strMirror, version)) {
    return Failed("VERSION.INI", 0);
  }
  if (m_bMirrorApart) {
    m_mirrorCopies.Add(strMirror);
  }
  if (!PutReleaseIntoBackup(version)) {
    return Failed("VERSION.INI", 1);
  }
  CString strUnflushed = FlushCopies();
  if (!strUnflushed.IsEmpty()) {
    return Failed(strUnflushed, 0);
  }
  if (!FlushReleaseLineCopies()) {
    return Failed("VERSION.INI", 0);
  }
  if (!ReplaceReleaseLine(version)) {
    return Failed("VERSION.INI", 0);
  }
  return TRUE;
}

// Where the medium's VERSION.INI is in the listing; past its end when the
// medium has none.
size_t CUpdate::ReleaseLineIndex() const {
  size_t nVersion = m_files.size();
  for (size_t i = 0; i < m_files.size(); i++) {
    if (IsVersionFile(m_files[i].strRelative)) {
      nVersion = i;
    }
  }
  return nVersion;
}

// Saves the original of an installed file the update is about to replace,
// on the disk, and notes it; notes a file the installation lacks as new. A
// file an earlier start of this update reached is neither saved nor noted
// again: its original is saved already, or it had none, and what is
// installed there now is that start's. FALSE when the original could not be
// saved, or its state not known: the file must then not be overwritten.
BOOL CUpdate::SaveOriginal(const CString& strRelative) {
  CString strTargetPath = m_folders.strInstall + strRelative;
  const CRecordedFile* pRecorded = m_record.Find(strRelative);
  if (pRecorded != nullptr) {
    if (!pRecorded->bSaved) {
      MakeSureDirectoryPathExists(DirectoryOf(strTargetPath));
    } else {
      // A rollback cut short may have left an original beside the file,
      // on its way back; completed, the update has no use for it.
      DeleteFileWaiting(strTargetPath + kRestoringSuffix);
    }
    // A copy cut short leaves the medium's read-only bit behind.
    ClearReadOnlyAttribute(strTargetPath);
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
    m_record.NoteNew(strRelative);
    return TRUE;
  }
  if (!BackUpInstalledFile(strRelative, dwAttributes) || !FlushToDisk(m_folders.strBackup + strRelative)) {
    return FALSE;
  }
  m_record.NoteSaved(strRelative, dwAttributes);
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
BOOL CUpdate::BackUpInstalledFile(const CString& strRelative, DWORD dwAttributes) {
  CString strTargetPath = m_folders.strInstall + strRelative;
  CString strBackupPath = m_folders.strBackup + strRelative;
  MakeSureDirectoryPathExists(DirectoryOf(strBackupPath));
  if (m_bResumed) {
    ClearReadOnlyAttribute(strBackupPath);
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
BOOL CUpdate::CopyFromMedium(const CString& strSource, const CString& strDestination, const CMediumFile& listed) {
  ClearReadOnlyAttribute(strDestination);
  if (!CopyWithProgress(strSource, strDestination, listed.nSize)) {
    return FALSE;
  }
  ClearReadOnlyAttribute(strDestination);
  return IsAsListed(strDestination, listed);
}

// As CopyFromMedium, from what one read of the medium file gave.
BOOL CUpdate::WriteFromMedium(const CMediumContent& content, const CString& strDestination,
                              const CMediumFile& listed) {
  ClearReadOnlyAttribute(strDestination);
  BOOL bWritten = WriteCopy(content, strDestination);
  m_nBytesCopied += listed.nSize;
  ReportProgress(m_nBytesCopied);
  return bWritten && IsAsListed(strDestination, listed);
}

// The release line, read once with the other files, into the mirror or
// beside the installed one.
BOOL CUpdate::CopyReleaseLine(const CString& strDestination, const CMediumFile& listed) {
  return m_bReleaseLineRead && WriteFromMedium(m_releaseLine, strDestination, listed);
}

// The file into the installation, then into the mirror: the medium, an
// optical drive on a catalog PC and the slowest device of the update, is
// read once, and ahead (CMediumReader). Both copies are written from what
// was read, with the medium file's attributes but its read-only bit, as a
// copy whose bit is cleared at once has them. A file too large to be held
// is copied from the medium as it is, and into the mirror from the file
// just installed. A copy that fails is FALSE, as a read of the medium that
// fails, and so is a copy that is not the file the listing saw. A file
// copied onto itself fails: where the mirror is the installation, the
// installed copy is the mirror copy.
BOOL CUpdate::InstallFromMedium(size_t i) {
  const CMediumFile& file = m_files[i];
  CString strTarget = m_folders.strInstall + file.strRelative;
  CString strMirror = m_folders.strMirror + file.strRelative;
  MakeSureDirectoryPathExists(DirectoryOf(strMirror));
  if (CMediumReader::IsReadWhole(file)) {
    CMediumContent content;
    if (!m_reader.Take(i, content) || !WriteFromMedium(content, strTarget, file) ||
        (m_bMirrorApart && !WriteFromMedium(content, strMirror, file))) {
      return FALSE;
    }
  } else if (!CopyFromMedium(m_folders.strSource + file.strRelative, strTarget, file) ||
             (m_bMirrorApart && !CopyIntoMirror(strTarget, strMirror, file.nSize))) {
    return FALSE;
  }
  if (m_bMirrorApart) {
    m_mirrorCopies.Add(strMirror);
  }
  return TRUE;
}

// A copy of the file just installed; a read-only file someone else put into
// the mirror is overwritten as the installed one is.
BOOL CUpdate::CopyIntoMirror(const CString& strInstalled, const CString& strMirror, ULONGLONG nSize) {
  ClearReadOnlyAttribute(strMirror);
  return CopyWithProgress(strInstalled, strMirror, nSize);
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
BOOL CUpdate::ReplaceReleaseLine(const CMediumFile& listed) {
  CString strTarget = m_folders.strInstall + "VERSION.INI";
  CString strIncoming = m_folders.strInstall + kIncomingReleaseLine;
  if (!CopyReleaseLine(strIncoming, listed) || ReadFirstLine(strIncoming) != m_context.strNewVersion ||
      !FlushToDisk(strIncoming)) {
    ClearReadOnlyAttribute(strIncoming);
    DeleteFileWaiting(strIncoming);
    return FALSE;
  }
  // A read-only release line cannot be replaced; the bit comes back when the
  // replacement fails, for the old line stays.
  DWORD dwAttributes = GetFileAttributesA(strTarget);
  ClearReadOnlyAttribute(strTarget);
  if (!MoveFileExWaiting(strIncoming, strTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileWaiting(strIncoming);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesWaiting(strTarget, dwAttributes);
    }
    return FALSE;
  }
  // The renamed file keeps the attributes it had beside the target.
  ClearReadOnlyAttribute(strTarget);
  return TRUE;
}

// The medium's VERSION.INI into the backup directory. A release line of
// exactly 20 bytes is kept there with its 20th byte set to "9", alone,
// without a line end; other lengths stay as copied. Nothing in this program
// reads that patched copy, but the backup directory outlives the program,
// and what reads it afterwards may rely on it: it stays. FALSE only when the
// copy failed; the patch's own results are not examined.
BOOL CUpdate::PutReleaseIntoBackup(const CMediumFile& listed) {
  CString strDestination = m_folders.strBackup + "VERSION.INI";
  ClearReadOnlyAttribute(strDestination);
  if (!m_bReleaseLineRead || !WriteCopy(m_releaseLine, strDestination) || !IsAsListed(strDestination, listed)) {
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
// the installation and the mirror and has not flushed yet; the backups of
// the originals reached the disk before the originals were overwritten. The
// relative path of the first file that could not be flushed, named as a
// failed copy is; empty when all are on the disk.
CString CUpdate::FlushCopies() {
  for (; m_nFlushed < m_files.size(); m_nFlushed++) {
    if (!FlushCopiesOf(m_files[m_nFlushed])) {
      return m_files[m_nFlushed].strRelative;
    }
  }
  return CString();
}

// While the drive still reads files[i], the copies made before it go to the
// disk, in time the update would only have waited; a fast medium, read well
// ahead, leaves them to the pass of step 6. A file too large to be held is
// never read ahead: the update copies it itself and nothing waits. As
// FlushCopies, the file that could not be flushed, or empty.
CString CUpdate::FlushWhileReading(size_t i) {
  if (!CMediumReader::IsReadWhole(m_files[i])) {
    return CString();
  }
  for (; m_nFlushed < i && !m_reader.IsReadAhead(i); m_nFlushed++) {
    if (!FlushCopiesOf(m_files[m_nFlushed])) {
      return m_files[m_nFlushed].strRelative;
    }
  }
  return CString();
}

// A file's copies in the installation and the mirror; the release line's
// are flushed apart (FlushReleaseLineCopies).
BOOL CUpdate::FlushCopiesOf(const CMediumFile& file) {
  if (IsVersionFile(file.strRelative)) {
    return TRUE;
  }
  if (!FlushToDisk(m_folders.strInstall + file.strRelative) ||
      (m_bMirrorApart && !FlushToDisk(m_folders.strMirror + file.strRelative))) {
    return FALSE;
  }
  m_nBytesCopied += (m_bMirrorApart ? 2 : 1) * kFlushWeight;
  ReportProgress(m_nBytesCopied);
  return TRUE;
}

// The mirror's and the backup folder's release lines; the installed one is
// flushed as it comes.
BOOL CUpdate::FlushReleaseLineCopies() {
  if ((m_bMirrorApart && !FlushToDisk(m_folders.strMirror + "VERSION.INI")) ||
      !FlushToDisk(m_folders.strBackup + "VERSION.INI")) {
    return FALSE;
  }
  m_nBytesCopied += (m_bMirrorApart ? 2 : 1) * kFlushWeight;
  ReportProgress(m_nBytesCopied);
  return TRUE;
}

// What failed, for EndFailedUpdate to log.
BOOL CUpdate::Failed(const CString& strFailed, int nTimeStamp) {
  m_strFailed = strFailed;
  m_nFailedTimeStamp = nTimeStamp;
  return FALSE;
}

// A failure that is not a file's (no folder for the backups, a record that
// cannot be written, a medium of another release for an open update) names
// the last file whose change began, in this start or an earlier one, or the
// release line, the update's last change, when no file has changed yet.
BOOL CUpdate::FailedWhereReached() {
  CString strReached = LastChanged(m_folders, m_record);
  return Failed(strReached.IsEmpty() ? CString("VERSION.INI") : strReached, 0);
}

// The one ending of a failed update: the failure line, the line that names
// what failed, the mirror's copies flushed, the rollback. A rollback that
// put every file back closes the record; one that could not leaves it open,
// and the next start undoes or completes the update.
void CUpdate::EndFailedUpdate() {
  // Nothing of the medium is read any more: the rollback has the drive.
  m_reader.Stop();
  WriteLog(FailureMessage(m_context.nPkgKbn), 1);
  WriteLog(m_strFailed, m_nFailedTimeStamp);
  // The rollback leaves the mirror's copies, so they are put on the disk as
  // a completed update's are, first: a power cut in the rollback must not
  // turn them into zeros either.
  for (int i = 0; i < m_mirrorCopies.GetSize(); i++) {
    FlushToDisk(m_mirrorCopies[i]);
  }
  if (RollBackInstallation(m_folders, m_record)) {
    m_record.Remove();
  }
}

void CUpdate::WriteLog(const CString& strMessage, int nTimeStamp) {
  AppendToLog(m_context.strLogPath, strMessage, nTimeStamp);
}

DWORD CALLBACK CUpdate::CopyProgress(LARGE_INTEGER, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER,
                                     LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID lpData) {
  CUpdate* pUpdate = static_cast<CUpdate*>(lpData);
  pUpdate->ReportProgress(pUpdate->m_nBytesCopied + totalBytesTransferred.QuadPart);
  return PROGRESS_CONTINUE;
}

BOOL CUpdate::CopyWithProgress(const CString& strFrom, const CString& strTo, ULONGLONG nSize) {
  BOOL bCopied = CopyFileExWaiting(strFrom, strTo, &CopyProgress, this);
  m_nBytesCopied += nSize;
  ReportProgress(m_nBytesCopied);
  return bCopied;
}

// Each position shown is a repaint of the bar on the dialog's thread, and a
// release of many small files moves it with nearly every copy: shown each
// time, the repaints cost more than the copies where the system draws
// slowly. So a position that moved is shown twice a second at most, however
// many chunks and files the copies take, and the full bar always.
void CUpdate::ReportProgress(ULONGLONG nCopied) {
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
  m_progress.ShowPosition(nPosition);
}
