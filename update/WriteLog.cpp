// The update log, written by the update: one line appended per call.
#include "UpdateLog.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"

void CUpdaterDlg::WriteLog(CString strMessage, int nTimeStamp) {
  AppendToLog(UpdateLogPath(m_pApp->m_strInstallDir), strMessage, nTimeStamp);
}
