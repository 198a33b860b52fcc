// The update log, Lintrosk.log: one line appended for each thing the update
// reports, beside the installation. Start-up writes to it too, for an update
// that completed in an earlier start whose outcome never reached the disk.
#pragma once

#include "Afx.h"

// The installation's folder with "\APLI\" made "\LOG\".
CString UpdateLogPath(const CString& strInstallDir);

// The outcome lines, English for any language selector but 0, Japanese for
// 0.
CString SuccessMessage(int nPkgKbn);
CString FailureMessage(int nPkgKbn);

// Appends one line, with a time stamp (nTimeStamp 1) or 20 blanks in its
// place, and puts it on the disk. Without the log's folder, or with the log
// held by another program past the wait, the line is dropped.
void AppendToLog(const CString& strLogPath, const CString& strMessage, int nTimeStamp);

// The log's last line reports a success, in either language.
BOOL LogEndsWithSuccess(const CString& strLogPath);
