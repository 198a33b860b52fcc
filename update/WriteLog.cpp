// The update log: one line appended per call, beside the installation.
#include "HeldFiles.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"

void CUpdaterDlg::WriteLog(CString strMessage, int nTimeStamp) {
  CString strPath = m_pApp->m_strInstallDir + "Lintrosk.log";
  strPath.Replace("\\APLI\\", "\\LOG\\");

  // The log directory is never created: without it the line is dropped. A
  // viewer or a log collector may be reading the log: it is shared for
  // reading, and one that holds it otherwise is waited for a moment, so that
  // the outcome of an update is not lost to it.
  CFileStatus status;
  CStdioFile file;
  BOOL bOpened;
  if (CFile::GetStatus(strPath, status)) {
    bOpened = OpenWaiting(file, strPath, CFile::modeWrite | CFile::shareDenyWrite);
  } else {
    bOpened = OpenWaiting(file, strPath, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
  }
  if (!bOpened) {
    return;
  }

  // Both prefixes are 20 characters wide, so messages line up in column 21.
  CString strPrefix;
  if (nTimeStamp == 1) {
    SYSTEMTIME time;
    GetLocalTime(&time);
    strPrefix.Format("%04d/%02d/%02d %02d:%02d:%02d ", time.wYear, time.wMonth, time.wDay,
                     time.wHour, time.wMinute, time.wSecond);
  } else {
    strPrefix.Format("%20s", " ");
  }
  CString strLine = strPrefix + strMessage + "\n";

  // Each line on the disk as it is written: a power cut must not turn the
  // record of what happened into zeros.
  file.Seek(0, CFile::end);
  file.WriteString(strLine);
  file.Flush();
  file.Close();
}
