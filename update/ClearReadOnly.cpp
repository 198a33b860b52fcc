// Clearing the read-only attribute of one file before it is copied over.
#include "FileTree.h"
#include "UpdaterDlg.h"

void CUpdaterDlg::ClearReadOnly(CString path) { ClearReadOnlyAttribute(path); }
