// CFileFind: enumeration of one directory over FindFirstFileA/FindNextFileA.
//
// FindFile starts the enumeration; each FindNextFile makes the next entry
// current and answers whether a further entry follows, so the entry made
// current by the call that answers FALSE is still to be processed.
#pragma once

#include "String.h"

class CFileFind {
 public:
  CFileFind();
  ~CFileFind();
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  BOOL FindFile(const char* pattern = nullptr, DWORD unused = 0);
  BOOL FindNextFile();
  void Close();

  BOOL IsDots() const;
  BOOL IsDirectory() const;
  BOOL MatchesMask(DWORD mask) const;
  CString GetFileName() const;
  // The current entry's size in bytes.
  ULONGLONG GetLength() const;
  // The current entry's last write; FALSE without a current entry.
  BOOL GetLastWriteTime(FILETIME* pTime) const;
  // The root, a "\" unless the root ends in "\" or "/", and the entry's name.
  CString GetFilePath() const;

 private:
  HANDLE m_hFind;
  WIN32_FIND_DATAA m_found;
  WIN32_FIND_DATAA m_next;
  BOOL m_hasFound;
  BOOL m_hasNext;
  CString m_strRoot;
};
