// The update dialog: shows the two versions and hosts the update itself.
#pragma once

#include "Afx.h"

class CUpdaterApp;

class CUpdaterDlg : public CDialog {
 public:
  explicit CUpdaterDlg(CWnd* pParent = nullptr);

  // The update procedure, the dialog's OnOK, and the operations it is made
  // of. They are members because they reach the update context through
  // m_pApp, but they live in update/, not beside the dialog's own code.
  void RunUpdate();
  void RollBack(const CStringArray& newFiles, const CStringArray& replacedFiles);
  void ClearReadOnly(CString path);
  void WriteLog(CString strMessage, int nTimeStamp);

  CUpdaterApp* m_pApp;
  HICON m_hIcon;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  // Steps of RunUpdate, in update/RunUpdate.cpp.
  BOOL BackUpInstalledFile(const CString& strRelative, CStringArray& newFiles,
                           CStringArray& replacedFiles);
  BOOL CopyFromMedium(const CString& strSource, const CString& strDestination);
  BOOL PutReleaseIntoBackup(const CString& strSource);
  void EndFailedUpdate(const CString& strFailed, int nTimeStamp, const CStringArray& newFiles,
                       const CStringArray& replacedFiles);

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();

  DECLARE_MESSAGE_MAP()
};
