// Clearing the read-only attribute of one file before it is copied over.
#include "UpdaterDlg.h"

void CUpdaterDlg::ClearReadOnly(CString path) {
  DWORD dwAttributes = GetFileAttributesA(path);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
    // Archive alone is the new attribute set: hidden and system go as well.
    SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
  }
}
