// Listing and emptying directory trees, and the read-only bit.
#include "FileTree.h"

#include "HeldFiles.h"

// Only the first folder that could not be listed is named.
static void NoteUnlisted(const CString& dir, CString& strUnlisted) {
  if (strUnlisted.IsEmpty()) {
    strUnlisted = dir;
  }
}

// The bits of a found file that a copy of it takes over.
static DWORD CopiedAttributesOf(const CFileFind& finder) {
  DWORD dwAttributes = 0;
  for (DWORD dwBit : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    if (finder.MatchesMask(dwBit)) {
      dwAttributes |= dwBit;
    }
  }
  return dwAttributes;
}

BOOL ListFilesRecursive(CString dir, CStringArray& list, CString& strUnlisted, CFileSizes* pSizes,
                        CFileTimes* pTimes, CFileAttributes* pAttributes) {
  CFileFind finder;
  // Callers pass directories ending in "\", so the top-level pattern holds a
  // doubled separator; CFileFind's root drops it again, and every listed path
  // is therefore the passed directory followed by the relative path.
  if (!finder.FindFile(dir + "\\*.*")) {
    NoteUnlisted(dir, strUnlisted);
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
      // A linked folder may lead back to one of its ancestors, and following
      // it would list the same files again and again until the path limit.
      if (finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT)) {
        NoteUnlisted(finder.GetFilePath(), strUnlisted);
      } else {
        ListFilesRecursive(finder.GetFilePath(), list, strUnlisted, pSizes, pTimes, pAttributes);
      }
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
      pSizes->push_back(finder.GetLength());
    }
    if (pTimes != nullptr) {
      FILETIME ftLastWrite = {0, 0};
      finder.GetLastWriteTime(&ftLastWrite);
      pTimes->push_back(ftLastWrite);
    }
    if (pAttributes != nullptr) {
      pAttributes->push_back(CopiedAttributesOf(finder));
    }
  } while (bMore);

  return TRUE;
}

CString RelativePath(const CString& strPath, const CString& strDir) {
  CString strRelative = strPath;
  strRelative.Replace(strDir, "");
  return strRelative;
}

void ListMediumFiles(const CString& strSourceDir, CMediumFiles& files, CString& strUnlisted) {
  CStringArray paths;
  CFileSizes sizes;
  CFileTimes times;
  CFileAttributes attributes;
  ListFilesRecursive(strSourceDir, paths, strUnlisted, &sizes, &times, &attributes);
  for (int i = 0; i < paths.GetSize(); i++) {
    files.push_back(CMediumFile{RelativePath(paths[i], strSourceDir), sizes[i], times[i], attributes[i]});
  }
}

BOOL IsVersionFile(CString strRelative) {
  strRelative.MakeLower();
  return strRelative == "version.ini";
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
      // What a linked folder holds lies elsewhere and is not this tree's to
      // delete: only the link itself goes, where the system lets it.
      if (!finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteTreeContents(finder.GetFilePath());
      }
      RemoveDirectoryA(finder.GetFilePath());
    } else {
      // A read-only leftover would otherwise stay, and with it every later
      // backup of a file at its path would fail.
      ClearReadOnlyAttribute(finder.GetFilePath());
      DeleteFileWaiting(finder.GetFilePath());
    }
  } while (bMore);
}

void ClearReadOnlyAttribute(const CString& path) {
  DWORD dwAttributes = GetFileAttributesA(path);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
    // Archive alone is the new attribute set: hidden and system go as well.
    SetFileAttributesWaiting(path, FILE_ATTRIBUTE_ARCHIVE);
  }
}

// The handle shares reading, writing and deleting: a scanner or a viewer
// that has the file open, sharing all three as they do, must not fail a
// copy that was made whole. One that shares less is waited for.
BOOL FlushToDisk(const CString& path) {
  HANDLE hFile =
      CreateFileWaiting(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (hFile == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  BOOL bFlushed = FlushFileBuffers(hFile);
  CloseHandle(hFile);
  return bFlushed;
}
