// The translation table: every text of the update dialog, by key.
#pragma once

#include "Afx.h"

// Loads the translation file of the language selector. FALSE only when the
// file is there and another program holds it past the wait: the dialog
// would have no texts. A missing file loads nothing and is TRUE.
BOOL LoadTranslations(int nPkgKbn, const CString& strInstallDir);
CString Translate(const CString& strKey);
CString FormatTitle(const CString& strVersion);

// The caption built from a format text that the program does not control:
// the first plain "%s" (with the width, precision and '-' it carries, as
// printf applies them to a string) becomes the version, "%%" becomes "%",
// and everything else, other directives included, is copied unchanged.
CString FormatWithVersion(const CString& strFormat, const CString& strVersion);
