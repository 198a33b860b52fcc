// CFileFind over FindFirstFileA/FindNextFileA/FindClose.
//
// The enumeration reads one entry ahead: FindNextFile makes the entry read
// ahead current and reads the next one, so it can answer whether a further
// entry follows.
#include "FileFind.h"

#include <cstring>

namespace {

// The absolute form of a path; the path itself when that cannot be had.
CString FullPathOf(const char* path) {
  char fixed[MAX_PATH];
  DWORD length = GetFullPathNameA(path, MAX_PATH, fixed, nullptr);
  if (length == 0) return CString(path);
  if (length < MAX_PATH) return CString(fixed, (int)length);
  CString full;
  length = GetFullPathNameA(path, length, full.GetBuffer((int)length), nullptr);
  full.ReleaseBuffer();
  return length == 0 ? CString(path) : full;
}

// The index of the last "\" or "/" that is a character of its own, not the
// trail byte of a double-byte character; -1 when there is none.
int LastSeparator(const CString& path) {
  int backslash = path.ReverseFind('\\');
  int slash = path.ReverseFind('/');
  return backslash > slash ? backslash : slash;
}

}  // namespace

CFileFind::CFileFind() : m_hFind(INVALID_HANDLE_VALUE), m_hasFound(FALSE), m_hasNext(FALSE) {
  memset(&m_found, 0, sizeof m_found);
  memset(&m_next, 0, sizeof m_next);
}

CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(const char* pattern, DWORD) {
  Close();
  if (!pattern) pattern = "*.*";
  m_hFind = FindFirstFileA(pattern, &m_next);
  if (m_hFind == INVALID_HANDLE_VALUE) return FALSE;
  m_hasNext = TRUE;

  CString full = FullPathOf(pattern);
  int separator = LastSeparator(full);
  m_strRoot = separator >= 0 ? full.Left(separator) : CString();
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  if (!m_hasNext) return FALSE;
  m_found = m_next;
  m_found.cFileName[MAX_PATH - 1] = '\0';
  m_hasFound = TRUE;
  m_hasNext = ::FindNextFileA(m_hFind, &m_next) ? TRUE : FALSE;
  return m_hasNext;
}

void CFileFind::Close() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
  m_hFind = INVALID_HANDLE_VALUE;
  m_hasFound = FALSE;
  m_hasNext = FALSE;
  m_strRoot.Empty();
}

BOOL CFileFind::IsDots() const {
  if (!m_hasFound) return FALSE;
  return strcmp(m_found.cFileName, ".") == 0 || strcmp(m_found.cFileName, "..") == 0;
}

BOOL CFileFind::IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }

BOOL CFileFind::MatchesMask(DWORD mask) const {
  return m_hasFound && (m_found.dwFileAttributes & mask) != 0;
}

ULONGLONG CFileFind::GetLength() const {
  if (!m_hasFound) return 0;
  return ((ULONGLONG)m_found.nFileSizeHigh << 32) | m_found.nFileSizeLow;
}

BOOL CFileFind::GetLastWriteTime(FILETIME* pTime) const {
  if (!m_hasFound) return FALSE;
  *pTime = m_found.ftLastWriteTime;
  return TRUE;
}

CString CFileFind::GetFileName() const {
  if (!m_hasFound) return CString();
  return CString(m_found.cFileName);
}

CString CFileFind::GetFilePath() const {
  if (!m_hasFound) return CString();
  CString path = m_strRoot;
  if (LastSeparator(path) != path.GetLength() - 1) path += '\\';
  return path + GetFileName();
}

