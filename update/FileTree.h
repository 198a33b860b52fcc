// Walking, listing and emptying directory trees.
#pragma once

#include "Afx.h"

// Appends the path of every file below `dir` to `list`, depth first, in the
// file system's order. A folder whose files cannot be listed (it cannot be
// enumerated, or it is a link, which may lead back to an ancestor) adds
// nothing; the first such folder is put into `strUnlisted`, which is left as
// it was when every folder was listed. FALSE when `dir` itself cannot be
// enumerated.
BOOL ListFilesRecursive(CString dir, CStringArray& list, CString& strUnlisted);
// Deletes everything below `dir`, read-only files included; `dir` stays.
void DeleteTreeContents(const CString& dir);
// Clears a file's read-only bit, leaving it with the archive bit alone;
// anything else, a missing path included, is left as it is.
void ClearReadOnlyAttribute(const CString& path);
