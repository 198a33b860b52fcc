// The catalog's main program vorex.exe: whether it runs, and starting it.
#include "Catalog.h"

BOOL IsCatalogIdle(CString strMutexName) {
  HANDLE hMutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, strMutexName);
  if (hMutex != nullptr) {
    // Closed at once: the probe must not keep the mutex alive after the
    // catalog ends.
    CloseHandle(hMutex);
    return FALSE;
  }
  return TRUE;
}

BOOL LaunchCatalog(const char* pszParameters) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = "vorex.exe";
  info.lpParameters = pszParameters;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  BOOL bStarted = ShellExecuteExA(&info);
  // Nothing waits for the catalog: the handle the shell gave is let go.
  if (info.hProcess != nullptr) {
    CloseHandle(info.hProcess);
  }
  return bStarted;
}
