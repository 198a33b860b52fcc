// Walking, listing and emptying directory trees.
#pragma once

#include "Afx.h"

#include <vector>

// Each listed file's size in bytes, in the order of the list.
typedef std::vector<ULONGLONG> CFileSizes;
// Each listed file's last write, in the order of the list.
typedef std::vector<FILETIME> CFileTimes;
// Each listed file's read-only, hidden and system bits, in the order of the
// list: the attributes a copy of it takes over.
typedef std::vector<DWORD> CFileAttributes;

// One file of the medium as the walk saw it: its path relative to the
// folder walked, its size, its last write and the attributes a copy takes
// over. A copy made from it carries the size and the last write.
struct CMediumFile {
  CString strRelative;
  ULONGLONG nSize;
  FILETIME ftLastWrite;
  DWORD dwAttributes;
};
// The medium's files in the order the walk met them.
typedef std::vector<CMediumFile> CMediumFiles;

// Appends the path of every file below `dir` to `list`, depth first, in the
// file system's order. A folder whose files cannot be listed (it cannot be
// enumerated, or it is a link, which may lead back to an ancestor) adds
// nothing; the first such folder is put into `strUnlisted`, which is left as
// it was when every folder was listed. FALSE when `dir` itself cannot be
// enumerated. With `pSizes`, `pTimes` and `pAttributes`, each file's size,
// last write and attributes as the walk found them, appended as its path is
// to `list`.
BOOL ListFilesRecursive(CString dir, CStringArray& list, CString& strUnlisted, CFileSizes* pSizes = nullptr,
                        CFileTimes* pTimes = nullptr, CFileAttributes* pAttributes = nullptr);
// The files below `strSourceDir` as ListFilesRecursive lists them, made
// relative to it; `strUnlisted` as it leaves it.
void ListMediumFiles(const CString& strSourceDir, CMediumFiles& files, CString& strUnlisted);
// The release line, VERSION.INI in the medium's own folder, in any letter
// case: the update's last change, never one of its copies.
BOOL IsVersionFile(CString strRelative);
// A listed path made relative to the folder it was listed from: every
// occurrence of the folder is removed (CString::Replace), not only the
// leading one. The folder begins with a drive and ends in "\", so in a path
// listed below it, it occurs only at the front.
CString RelativePath(const CString& strPath, const CString& strDir);
// Deletes everything below `dir`, read-only files included, waiting a moment
// for a file another program holds; `dir` stays. A linked folder below it is
// never followed.
void DeleteTreeContents(const CString& dir);
// Clears a file's read-only bit, leaving it with the archive bit alone;
// anything else, a missing path included, is left as it is.
void ClearReadOnlyAttribute(const CString& path);
// Puts every byte written to the file on the disk (FlushFileBuffers through
// a handle opened for writing, so never of a read-only file), waiting while
// another program holds it. FALSE when it could not be opened or flushed.
BOOL FlushToDisk(const CString& path);
