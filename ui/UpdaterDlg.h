// The update dialog: shows the two versions and hosts the update itself.
#pragma once

#include "Afx.h"
#include "FileTree.h"
#include "UpdateRecord.h"

class CUpdaterApp;

// What the update's thread tells the dialog, by posted messages: how far the
// copies have come (wParam: the bar's position), and that the update has
// ended; then what the catalog's starter tells it: that the catalog start
// has returned.
#define WM_QV_PROGRESS (WM_APP + 1)
#define WM_QV_UPDATE_ENDED (WM_APP + 2)
#define WM_QV_CATALOG_STARTED (WM_APP + 3)

class CUpdaterDlg : public CDialog {
 public:
  explicit CUpdaterDlg(CWnd* pParent = nullptr);

  // The update procedure, the dialog's OnOK, and the operations it is made
  // of. They are members because they reach the update context through
  // m_pApp, but they live in update/, not beside the dialog's own code.
  // RunUpdate waits for the catalog and announces the update, then leaves
  // the files to UpdateFiles on a thread of their own, so that the dialog
  // keeps answering; OnUpdateEnded then starts the catalog on a thread of
  // its own, and the dialog ends in OnCatalogStarted.
  void RunUpdate();
  // Lists the medium, backs up, copies and writes the outcome to the log:
  // TRUE when the update succeeded, FALSE when it failed and was rolled back.
  BOOL UpdateFiles();
  // CopyFileExA with the progress bar advancing through the copy; nSize
  // bytes count as done once it returns.
  BOOL CopyWithProgress(const CString& strFrom, const CString& strTo, ULONGLONG nSize);
  // Posts the bar's position for nCopied of m_nBytesToCopy, when it moved,
  // at most once in kProgressInterval, and always once it is full.
  void ReportProgress(ULONGLONG nCopied);
  // Undoes what the record names; TRUE when every file is back as it was.
  BOOL RollBack(const CUpdateRecord& record);
  // The relative path of the last file the record names whose change has
  // begun; empty when none has.
  CString LastChanged(const CUpdateRecord& record);
  void ClearReadOnly(CString path);
  void WriteLog(CString strMessage, int nTimeStamp);

  // The dialog run modally; once the update has started, it returns only
  // after the update has ended and the catalog was started.
  INT_PTR DoModal() override;

  CUpdaterApp* m_pApp;
  HICON m_hIcon;

  // The bar's range: its position counts thousandths of the bytes to copy.
  static const int kProgressSteps = 1000;
  // What one flush of a copy counts for on the bar, as bytes copied would:
  // a pass over thousands of small files takes a share of the update that
  // the user sees, and the bar must move through it to its end.
  static const ULONGLONG kFlushWeight = 16384;
  // Milliseconds between two positions posted: each is a repaint of the bar.
  static const DWORD kProgressInterval = 500;
  // Files whose originals are saved, and noted in the record, before the
  // first of them is overwritten: one flush of the record for so many. The
  // test build of the fault passes makes batches of a few files, so that
  // its small medium is written to the record several times.
#ifndef QV_FILES_PER_BATCH
#define QV_FILES_PER_BATCH 64
#endif
  static const int kFilesPerBatch = QV_FILES_PER_BATCH;
  // The update thread's own: what its copies move in all and their flushes
  // count for, how much of that is done, the position last posted and when
  // (GetTickCount).
  ULONGLONG m_nBytesToCopy;
  ULONGLONG m_nBytesCopied;
  int m_nProgressPosted;
  DWORD m_dwProgressPostedAt;
  // The mirror copies this start made, in order: a failed update, which
  // leaves them, flushes them too.
  CStringArray m_mirrorCopies;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // Steps of RunUpdate, in update/RunUpdate.cpp.
  BOOL SaveOriginal(const CString& strRelative, BOOL bResumed, CUpdateRecord& record);
  BOOL BackUpInstalledFile(const CString& strRelative, DWORD dwAttributes, BOOL bResumed);
  BOOL CopyFromMedium(const CString& strSource, const CString& strDestination, const CListedFile& listed);
  BOOL InstallFromMedium(const CString& strSource, const CString& strTarget, const CString& strMirror,
                         const CListedFile& listed);
  BOOL PutReleaseIntoBackup(const CString& strSource, const CListedFile& listed);
  BOOL ReplaceReleaseLine(const CString& strSource, const CListedFile& listed);
  CString FlushCopies(const CStringArray& relatives, const CString& strMirrorDir);
  void EndFailedUpdate(const CString& strFailed, int nTimeStamp, CUpdateRecord& record);
  CString NameReached(const CUpdateRecord& record);

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam);
  LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateEnded(WPARAM wParam, LPARAM lParam);
  LRESULT OnCatalogStarted(WPARAM wParam, LPARAM lParam);
  void WaitForUpdateThread();
  void EndUpdate();
  void BlockSessionEnd();
  void AllowSessionEnd();

  void ShowProgress();
  void HideProgress();

  DECLARE_MESSAGE_MAP()

 private:
  static DWORD WINAPI UpdateThread(LPVOID pParam);
  static DWORD WINAPI CatalogThread(LPVOID pParam);

  // Set from the moment RunUpdate starts, and cleared only when it gives up
  // waiting for the catalog: the update is started once.
  BOOL m_bStarted;
  // From the first click until the update has ended and the catalog was
  // started (or until the wait for the catalog gives up): nothing ends the
  // dialog meanwhile.
  BOOL m_bUpdating;
  // From the moment the update thread starts, the first change, until the
  // catalog was started: no log-off or shut-down may end the program.
  BOOL m_bChangingFiles;
  // What the update thread's UpdateFiles answered; read once it has ended.
  BOOL m_bSucceeded;
  HANDLE m_hUpdateThread;
  // Set once the catalog's start has begun, on its thread or here: the
  // catalog is started once.
  BOOL m_bCatalogStarting;
  HANDLE m_hCatalogThread;
  HWND m_hProgress;
  // The window the update's and the catalog's threads post to, taken before
  // the first of them starts.
  HWND m_hNotify;
  // The About box while it is open: the update's end closes it too.
  CDialog* m_pAboutDlg;
};
