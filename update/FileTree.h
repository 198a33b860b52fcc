// Walking, listing and emptying directory trees.
#pragma once

#include "Afx.h"

BOOL ListFilesRecursive(CString dir, CStringArray& list);
void DeleteTreeContents(const CString& dir);
