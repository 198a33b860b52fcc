// The update dialog: shows the two versions and hosts the update itself.
#pragma once

#include "Afx.h"

class CUpdaterApp;

class CUpdaterDlg : public CDialog {
 public:
  explicit CUpdaterDlg(CWnd* pParent = nullptr);

  // The update procedure; the dialog's OnOK.
  void RunUpdate();
  void RollBack(const CStringArray& newFiles);
  void ClearReadOnly(CString path);
  void WriteLog(CString strMessage, int nTimeStamp);

  CUpdaterApp* m_pApp;
  HICON m_hIcon;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();

  DECLARE_MESSAGE_MAP()
};
