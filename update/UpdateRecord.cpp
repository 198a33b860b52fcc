// The record of an open update, a text file of lines that each end in CR LF:
//
//   quorvane update record
//   from <the installed release line the update started from>
//   to <the release line it installs>
//   saved <the original's attributes, 8 hex digits> <relative path>
//   new <relative path>
//
// one "saved" or "new" line for each file the update has reached, in the
// order it reached them.
#include "UpdateRecord.h"

#include "HeldFiles.h"
#include "UpdateNames.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kTitle[] = "quorvane update record";
const char kFrom[] = "from ";
const char kTo[] = "to ";
const char kSaved[] = "saved ";
const char kNew[] = "new ";

BOOL StartsWith(const std::string& line, const char* start) { return line.compare(0, strlen(start), start) == 0; }

// The file's bytes; FALSE when it cannot be opened or read. Other programs
// may have it open meanwhile (a scanner looking at a new file).
BOOL ReadAll(const CString& strPath, std::string* bytes) {
  HANDLE hFile = CreateFileWaiting(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OPEN_EXISTING);
  if (hFile == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  BOOL bRead = TRUE;
  char buffer[4096];
  for (;;) {
    DWORD dwRead = 0;
    if (!ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr)) {
      bRead = FALSE;
      break;
    }
    if (dwRead == 0) {
      break;
    }
    bytes->append(buffer, dwRead);
  }
  CloseHandle(hFile);
  return bRead;
}

// The lines that end in CR LF, without it. What follows the last line end
// was cut short: it never reached the disk whole.
std::vector<std::string> WholeLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

// The bytes a line takes in the file, its line end included.
long long BytesOf(const std::string& line) { return (long long)line.size() + 2; }

// A "saved" line's attributes and path; FALSE when it is not one.
BOOL ParseSaved(const std::string& line, CRecordedFile* file) {
  std::string rest = line.substr(strlen(kSaved));
  if (rest.size() < 10 || rest[8] != ' ' || rest.find_first_not_of("0123456789ABCDEF") < 8) {
    return FALSE;
  }
  file->bSaved = TRUE;
  file->dwAttributes = (DWORD)strtoul(rest.substr(0, 8).c_str(), nullptr, 16);
  file->strRelative = CString(rest.c_str() + 9);
  return TRUE;
}

}  // namespace

CUpdateRecord::CUpdateRecord() : m_nCommitted(0), m_nWholeBytes(0), m_bOnDisk(FALSE), m_bWritten(FALSE) {}

BOOL CUpdateRecord::Read(const CString& strBackupDir) {
  *this = CUpdateRecord();
  m_strPath = strBackupDir + kRecordName;
  std::string bytes;
  if (!ReadAll(m_strPath, &bytes)) {
    // No update writes a record it could not name: past the length the
    // file calls take, none is there.
    DWORD dwError = GetLastError();
    if (dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_FILENAME_EXCED_RANGE) {
      SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return FALSE;
  }
  // A power cut leaves what was never flushed as zeros: a line holding one
  // is no line, and nothing after it was acted on.
  std::vector<std::string> lines = WholeLines(bytes);
  if (lines.size() < 3 || lines[0] != kTitle || !StartsWith(lines[1], kFrom) || !StartsWith(lines[2], kTo) ||
      lines[1].find('\0') != std::string::npos || lines[2].find('\0') != std::string::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  m_strFrom = CString(lines[1].c_str() + strlen(kFrom));
  m_strTo = CString(lines[2].c_str() + strlen(kTo));
  m_nWholeBytes = BytesOf(lines[0]) + BytesOf(lines[1]) + BytesOf(lines[2]);
  for (size_t i = 3; i < lines.size(); i++) {
    const std::string& line = lines[i];
    CRecordedFile file = {CString(), FALSE, 0};
    if (line.find('\0') != std::string::npos) {
      break;
    }
    if (StartsWith(line, kNew) && line.size() > strlen(kNew)) {
      file.strRelative = CString(line.c_str() + strlen(kNew));
    } else if (!(StartsWith(line, kSaved) && ParseSaved(line, &file))) {
      break;
    }
    Note(file);
    m_nWholeBytes += BytesOf(line);
  }
  m_nCommitted = (int)m_files.size();
  m_bOnDisk = TRUE;
  m_bWritten = TRUE;
  return TRUE;
}

void CUpdateRecord::Begin(const CString& strBackupDir, const CString& strFrom, const CString& strTo) {
  *this = CUpdateRecord();
  m_strPath = strBackupDir + kRecordName;
  m_strFrom = strFrom;
  m_strTo = strTo;
}

void CUpdateRecord::NoteSaved(const CString& strRelative, DWORD dwAttributes) {
  Note(CRecordedFile{strRelative, TRUE, dwAttributes});
}

void CUpdateRecord::NoteNew(const CString& strRelative) { Note(CRecordedFile{strRelative, FALSE, 0}); }

void CUpdateRecord::Note(const CRecordedFile& file) {
  CString strKey = file.strRelative;
  strKey.MakeLower();
  m_index[strKey.GetString()] = (int)m_files.size();
  m_files.push_back(file);
}

BOOL CUpdateRecord::Commit() {
  if (m_nCommitted == (int)m_files.size()) {
    return TRUE;
  }
  m_bWritten = TRUE;
  if (!WriteNotes()) {
    return FALSE;
  }
  m_nCommitted = (int)m_files.size();
  m_bOnDisk = TRUE;
  return TRUE;
}

// The first commit makes the file, with the releases in front; every later
// one writes right after the last whole line, cutting off what a power cut
// or a kill left behind it: notes written after that would be read by no
// later start, which stops at the first line that is not whole.
BOOL CUpdateRecord::WriteNotes() {
  CStdioFile file;
  // Others may read it meanwhile: a scanner looks at each new file.
  if (!OpenWaiting(file, m_strPath, (m_bOnDisk ? 0 : CFile::modeCreate) | CFile::modeWrite | CFile::shareDenyWrite)) {
    return FALSE;
  }
  CString strText;
  if (!m_bOnDisk) {
    strText = CString(kTitle) + "\n" + kFrom + m_strFrom + "\n" + kTo + m_strTo + "\n";
  }
  for (int i = m_nCommitted; i < (int)m_files.size(); i++) {
    const CRecordedFile& recorded = m_files[i];
    if (recorded.bSaved) {
      CString strAttributes;
      strAttributes.Format("%08X", (unsigned int)recorded.dwAttributes);
      strText += kSaved + strAttributes + " " + recorded.strRelative + "\n";
    } else {
      strText += kNew + recorded.strRelative + "\n";
    }
  }
  // Once flushed, the notes are on the disk, whatever the close reports.
  long long nLength = file.Seek(0, CFile::end);
  BOOL bWritten = nLength >= 0 && (nLength == m_nWholeBytes || file.SetLength(m_nWholeBytes)) &&
                  file.WriteString(strText) && file.Flush();
  long long nEnd = bWritten ? file.Seek(0, CFile::current) : -1;
  file.Close();
  if (nEnd < 0) {
    return FALSE;
  }
  m_nWholeBytes = nEnd;
  return TRUE;
}

BOOL CUpdateRecord::Remove() {
  if (!m_bWritten) {
    return TRUE;
  }
  if (!DeleteFileWaiting(m_strPath) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return FALSE;
  }
  *this = CUpdateRecord();
  return TRUE;
}

const CRecordedFile* CUpdateRecord::Find(const CString& strRelative) const {
  CString strKey = strRelative;
  strKey.MakeLower();
  std::map<std::string, int>::const_iterator it = m_index.find(strKey.GetString());
  return it == m_index.end() ? nullptr : &m_files[it->second];
}
