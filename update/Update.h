// The update itself, without a window: back up, copy the medium into the
// installation and the mirror, roll back a failed copy, log the outcome.
// Start-up builds its context once; the dialog starts it, shows its
// progress and, once it has ended, starts the catalog.
#pragma once

#include "Afx.h"
#include "FileTree.h"
#include "MediumCheck.h"
#include "MediumReader.h"
#include "UpdateRecord.h"

#include <cstdint>

// What start-up learned, which the update reads and never changes.
struct CUpdateContext {
  // The medium's program folder, the installation, the backup folder and
  // the mirror.
  CUpdateFolders folders;
  // The first lines of the installed and of the medium's VERSION.INI.
  CString strLocalVersion;
  CString strNewVersion;
  // The update an earlier start left open, as start-up found it: the update
  // completes it with the medium of its release, or undoes it.
  CUpdateRecord openUpdate;
  CString strLogPath;
  // The PkgKBN setting: chooses the log's language.
  int32_t nPkgKbn;
};

// The installation's folder with every "APLI" made "QRBDATA\APLI". Without
// an "APLI" in it, it is the installation itself, and each installed copy
// is its own mirror copy.
CString MirrorDirectoryOf(const CString& strInstallDir);

// What the update tells the one who started it, on the update's thread. The
// update never holds more of its starter than this.
class CUpdateProgress {
 public:
  // The bar's position, in CUpdate::kProgressSteps of the whole update.
  virtual void ShowPosition(int nPosition) = 0;
  // The update's last act: nothing changes any more.
  virtual void UpdateEnded() = 0;

 protected:
  ~CUpdateProgress() {}
};

class CUpdate {
 public:
  CUpdate(const CUpdateContext& context, CUpdateProgress& progress);
  ~CUpdate();

  // Runs the update on a thread of its own (without one, here, to its end);
  // it tells UpdateEnded when it has ended.
  void Start();
  // Waits for the update started to end: TRUE when it succeeded, FALSE when
  // it failed and was rolled back, or was never started.
  BOOL WaitForEnd();
  // The update on the calling thread: TRUE when it succeeded, FALSE when it
  // failed and was rolled back.
  BOOL Run();

  // The bar's range: its position counts thousandths of the bytes to copy.
  static constexpr int kProgressSteps = 1000;
  // What one flush of a copy counts for on the bar, as bytes copied would:
  // a pass over thousands of small files takes a share of the update that
  // the user sees, and the bar must move through it to its end.
  static constexpr ULONGLONG kFlushWeight = 16384;
  // Milliseconds between two positions shown: each is a repaint of the bar.
  static constexpr DWORD kProgressInterval = 500;
  // Files whose originals are saved, and noted in the record, before the
  // first of them is overwritten: one flush of the record for so many. The
  // test build of the fault passes makes batches of a few files, so that
  // its small medium is written to the record several times.
#ifndef QV_FILES_PER_BATCH
#define QV_FILES_PER_BATCH 64
#endif
  static constexpr int kFilesPerBatch = QV_FILES_PER_BATCH;

 private:
  static DWORD WINAPI UpdateThread(LPVOID pParam);
  // Called by CopyFileExA on the update's thread as a copy goes on.
  static DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER,
                                     LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID lpData);
  // Shows the bar's position for nCopied of m_nBytesToCopy, when it moved,
  // at most once in kProgressInterval, and always once it is full.
  void ReportProgress(ULONGLONG nCopied);

  // The steps of Run, in their order. Each that fails says so through
  // Failed and answers FALSE.
  BOOL GoesOnWithThisMedium();
  BOOL ListMedium();
  BOOL PrepareBackupFolder();
  void PrepareMirror();
  BOOL CopyFiles();
  BOOL InstallReleaseLine();

  // Parts of the steps.
  BOOL SaveBatch(size_t nFirst, size_t nEnd);
  BOOL InstallBatch(size_t nFirst, size_t nEnd);
  BOOL SaveOriginal(const CString& strRelative);
  BOOL BackUpInstalledFile(const CString& strRelative, DWORD dwAttributes);
  BOOL CopyFromMedium(const CString& strSource, const CString& strDestination, const CMediumFile& listed);
  BOOL WriteFromMedium(const CMediumContent& content, const CString& strDestination, const CMediumFile& listed);
  BOOL InstallFromMedium(size_t i);
  BOOL CopyIntoMirror(const CString& strInstalled, const CString& strMirror, ULONGLONG nSize);
  BOOL CopyReleaseLine(const CString& strDestination, const CMediumFile& listed);
  BOOL PutReleaseIntoBackup(const CMediumFile& listed);
  BOOL ReplaceReleaseLine(const CMediumFile& listed);
  CString FlushCopies();
  CString FlushWhileReading(size_t i);
  BOOL FlushCopiesOf(const CMediumFile& file);
  BOOL FlushReleaseLineCopies();
  BOOL CopyWithProgress(const CString& strFrom, const CString& strTo, ULONGLONG nSize);
  size_t ReleaseLineIndex() const;

  BOOL Failed(const CString& strFailed, int nTimeStamp);
  BOOL FailedWhereReached();
  void EndFailedUpdate();
  void WriteLog(const CString& strMessage, int nTimeStamp);

  const CUpdateContext& m_context;
  const CUpdateFolders& m_folders;
  CUpdateProgress& m_progress;
  // The record of this update: the open one it goes on with, or its own.
  CUpdateRecord m_record;
  // The update goes on from an earlier start.
  BOOL m_bResumed;
  BOOL m_bMirrorApart;
  CMediumFiles m_files;
  // Reads m_files ahead of the copies, from the first batch on.
  CMediumReader m_reader;
  // The medium's release line, read in its turn and installed last, and
  // whether it could be read.
  CMediumContent m_releaseLine;
  BOOL m_bReleaseLineRead;
  // What failed, as the log names it, and whether that line has a time stamp.
  CString m_strFailed;
  int m_nFailedTimeStamp;
  // The mirror copies this start made, in order: a failed update, which
  // leaves them, flushes them too.
  CStringArray m_mirrorCopies;
  // The files before this one in m_files have their copies on the disk.
  size_t m_nFlushed;
  // What the copies move in all and their flushes count for, how much of
  // that is done, the position last shown and when (GetTickCount).
  ULONGLONG m_nBytesToCopy;
  ULONGLONG m_nBytesCopied;
  int m_nProgressPosted;
  DWORD m_dwProgressPostedAt;
  HANDLE m_hThread;
  BOOL m_bSucceeded;
};

// Undoes what the record names in the installation; TRUE when every file is
// back as it was.
BOOL RollBackInstallation(const CUpdateFolders& folders, const CUpdateRecord& record);
// The relative path of the last file the record names whose change has
// begun; empty when none has.
CString LastChanged(const CUpdateFolders& folders, const CUpdateRecord& record);
