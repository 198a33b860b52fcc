// The translation table: every text of the update dialog, by key.
#pragma once

#include "Afx.h"

void LoadTranslations(int nPkgKbn, const CString& strInstallDir);
CString Translate(const CString& strKey);
CString FormatTitle(const CString& strVersion);
