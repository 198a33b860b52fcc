// The catalog's main program vorex.exe: whether it runs, and starting it.
#pragma once

#include "Afx.h"

// TRUE when no mutex of that name can be opened: the catalog is idle.
BOOL IsCatalogIdle(CString strMutexName);
// Starts vorex.exe from the current directory with "-v" or, for a null
// pointer, no parameters; the result of ShellExecuteExA.
BOOL LaunchCatalog(const char* pszParameters);
