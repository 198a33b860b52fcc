// The update's context over a sandbox laid out as the unit tests lay it out:
// the medium in PGM\, the installation in CAT\APLI\ with its mirror beside
// it, the backups in `backup` (below `dir`), the log in CAT\LOG\, from
// REL 4.20 to REL 4.30.
#pragma once

#include "Update.h"

inline CUpdateContext ExampleContext(const CString& dir, const char* backup) {
  CUpdateContext context;
  CString strInstallDir = dir + "CAT\\APLI\\";
  context.folders = {dir + "PGM\\", strInstallDir, dir + backup, MirrorDirectoryOf(strInstallDir)};
  context.strLocalVersion = "REL 4.20";
  context.strNewVersion = "REL 4.30";
  context.strLogPath = dir + "CAT\\LOG\\Lintrosk.log";
  context.nPkgKbn = 1;
  return context;
}
