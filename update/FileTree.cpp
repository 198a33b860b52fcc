// Listing and emptying directory trees.
#include "FileTree.h"

BOOL ListFilesRecursive(CString dir, CStringArray& list) {
  return ListFilesRecursive(dir, list, nullptr);
}

BOOL ListFilesRecursive(CString dir, CStringArray& list, CFileSizes* pSizes) {
  CFileFind finder;
  // Callers pass directories ending in "\", so the top-level pattern holds a
  // doubled separator; CFileFind's root drops it again, and every listed path
  // is therefore the passed directory followed by the relative path.
  if (!finder.FindFile(dir + "\\*.*")) {
    return FALSE;
  }

  // The entry made current by the call that answers "no more" is still ours.
  BOOL bMore;
  do {
    bMore = finder.FindNextFile();
    if (finder.IsDots()) {
      continue;
    }
    if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
      ListFilesRecursive(finder.GetFilePath(), list, pSizes);
      continue;
    }
    // The updater cannot replace its own running file: any path naming it,
    // in any letter case, stays out of the list.
    CString strLower = finder.GetFilePath();
    strLower.MakeLower();
    if (strLower.Find("quorvane.exe") >= 0) {
      continue;
    }
    list.Add(finder.GetFilePath());
    if (pSizes != nullptr) {
      (*pSizes)[finder.GetFilePath()] = finder.GetLength();
    }
  } while (bMore);

  return TRUE;
}

void DeleteTreeContents(const CString& dir) {
  CFileFind finder;
  if (!finder.FindFile(dir + "\\*.*")) {
    return;
  }

  BOOL bMore;
  do {
    bMore = finder.FindNextFile();
    if (finder.IsDots()) {
      continue;
    }
    if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
      DeleteTreeContents(finder.GetFilePath());
      RemoveDirectoryA(finder.GetFilePath());
    } else {
      DeleteFileA(finder.GetFilePath());
    }
  } while (bMore);
}
