// Files other programs hold for a moment: a virus scanner opens each new
// file right after it is written, an indexer or a backup agent reads what
// changed, a support person's viewer has a file open. An operation such a
// holder refuses is tried again with growing waits, for a bounded time,
// before it fails as it would have at once; an error that will not pass (no
// such path, a full disk, a read-only folder) fails at once.
#pragma once

#include "Afx.h"

// The waits for one operation on one file: 50 ms, then twice as long each
// time, until 10 s have been waited in all. A scan of a file ends within a
// second, a copying or indexing program lets go within a few; a file still
// held after 10 s is held for good, and the update should not keep its user
// waiting longer before it fails and says so.
class CHeldFileWait {
 public:
  CHeldFileWait();

  // After an operation on `strPath` failed with the last error: TRUE, once
  // it has waited, when the refusal is one a holder gives and the bound is
  // not reached, so the operation is tried again; FALSE otherwise, with the
  // last error as the operation left it.
  BOOL Again(const CString& strPath);

  static const DWORD kFirstWait = 50;
  static const DWORD kBound = 10000;

 private:
  DWORD m_dwWaited;
  DWORD m_dwNextWait;
};

// The last error of an operation on `strPath` is one that a holder gives,
// which passes once it lets go: after the wait gave up, the file is held,
// not missing.
BOOL IsHoldersRefusal(DWORD dwError, const CString& strPath);

// Windows' file operations, each tried again while another program holds
// the file it changes (the target of a copy or a rename).
BOOL CopyFileWaiting(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists);
BOOL CopyFileExWaiting(LPCSTR existingPath, LPCSTR newPath, LPPROGRESS_ROUTINE progress, LPVOID data);
BOOL DeleteFileWaiting(LPCSTR path);
BOOL MoveFileExWaiting(LPCSTR existingPath, LPCSTR newPath, DWORD flags);
BOOL SetFileAttributesWaiting(LPCSTR path, DWORD attributes);
// CreateFileA of a file with the attributes given, tried again the same way;
// INVALID_HANDLE_VALUE when it could not be opened.
HANDLE CreateFileWaiting(LPCSTR path, DWORD access, DWORD share, DWORD disposition,
                         DWORD dwAttributes = FILE_ATTRIBUTE_NORMAL);
// CStdioFile::Open, tried again the same way.
BOOL OpenWaiting(CStdioFile& file, LPCSTR path, UINT flags);
