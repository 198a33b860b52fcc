// Walking, listing and emptying directory trees.
#pragma once

#include "Afx.h"

#include <map>

// Each listed file's size in bytes, by its path as listed.
typedef std::map<CString, ULONGLONG> CFileSizes;

BOOL ListFilesRecursive(CString dir, CStringArray& list);
// The same listing, with each file's size as the walk found it.
BOOL ListFilesRecursive(CString dir, CStringArray& list, CFileSizes* pSizes);
void DeleteTreeContents(const CString& dir);
