// The update dialog: shows the two versions and hosts the update itself.
#pragma once

#include "Afx.h"
#include "Update.h"
#include "UpdateRecord.h"

// What the update's thread tells the dialog, by posted messages: how far the
// copies have come (wParam: the bar's position), and that the update has
// ended; then what the catalog's starter tells it: that the catalog start
// has returned.
#define WM_QV_PROGRESS (WM_APP + 1)
#define WM_QV_UPDATE_ENDED (WM_APP + 2)
#define WM_QV_CATALOG_STARTED (WM_APP + 3)

class CUpdaterDlg : public CDialog, private CUpdateProgress {
 public:
  // The dialog of an update over `context`, which start-up built and which
  // outlives the dialog.
  explicit CUpdaterDlg(const CUpdateContext& context, CWnd* pParent = nullptr);

  // The update procedure, the dialog's OnOK: waits for the catalog and
  // announces the update, then leaves the files to the update on a thread
  // of its own, so that the dialog keeps answering; OnUpdateEnded then
  // starts the catalog on a thread of its own, and the dialog ends in
  // OnCatalogStarted.
  void RunUpdate();
  // The update's own operations, reached through the dialog that hosts it:
  // undoing what the record names (TRUE when every file is back as it was),
  // the read-only bit of one file, one line of the log.
  BOOL RollBack(const CUpdateRecord& record);
  void ClearReadOnly(CString path);
  void WriteLog(CString strMessage, int nTimeStamp);

  // The dialog run modally; once the update has started, it returns only
  // after the update has ended and the catalog was started.
  INT_PTR DoModal() override;

  HICON m_hIcon;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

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
  // The update's reports, on its thread: posted to the dialog's own.
  void ShowPosition(int nPosition) override;
  void UpdateEnded() override;
  static DWORD WINAPI CatalogThread(LPVOID pParam);

  const CUpdateContext& m_context;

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
  // What the update answered; read once it has ended.
  BOOL m_bSucceeded;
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
  // Last, so that it is gone first: it waits for its thread, which reports
  // to the members above.
  CUpdate m_update;
};
