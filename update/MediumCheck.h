// Whether a medium can be installed whole, decided before the update changes
// anything: a file that cannot be installed would otherwise fail the update
// in the middle of its copies, and every later start the same way.
#pragma once

#include "Afx.h"
#include "FileTree.h"

// The folders an update reads and writes, each ending in "\".
struct CUpdateFolders {
  CString strSource;
  CString strInstall;
  CString strBackup;
  CString strMirror;
};

// What of the medium cannot be installed, named as a failed file is named:
// the first of the medium's `files` that cannot be, or the folder `strUnlisted` that could not be listed; empty when all of it can.
CString FindUninstallable(const CMediumFiles& files, const CString& strUnlisted,
                          const CUpdateFolders& folders);
