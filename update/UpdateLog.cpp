// The update log.
#include "UpdateLog.h"

#include "HeldFiles.h"

#include <string>

namespace {

// "プログラム更新が失敗しました。" in Shift-JIS.
const char kFailureJapanese[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x8d\x58\x90\x56\x82\xaa\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "プログラム更新が成功しました。" in Shift-JIS.
const char kSuccessJapanese[] =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x8d\x58\x90\x56\x82\xaa\x90\xac\x8c\xf7"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
const char kFailureEnglish[] = "An update of a program was failed.";
const char kSuccessEnglish[] = "An update of a program succeeded.";

// Both prefixes are 20 characters wide, so messages line up in column 21.
const int kPrefixWidth = 20;

BOOL SeekTo(HANDLE hFile, long long nOffset) {
  LONG high = (LONG)(nOffset >> 32);
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(hFile, (LONG)(nOffset & 0xFFFFFFFF), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

// The file's size, or -1 when it cannot be had.
long long SizeOf(HANDLE hFile) {
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(hFile, 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    return -1;
  }
  return ((long long)high << 32) | low;
}

// The length of the file without the NUL bytes at its end: a line that was
// written and never flushed before a power cut reads as such a run.
// -1 when the file cannot be read.
long long WrittenLength(HANDLE hFile) {
  long long nEnd = SizeOf(hFile);
  char buffer[512];
  while (nEnd > 0) {
    long long nStart = nEnd > (long long)sizeof buffer ? nEnd - (long long)sizeof buffer : 0;
    DWORD dwWanted = (DWORD)(nEnd - nStart);
    DWORD dwRead = 0;
    if (!SeekTo(hFile, nStart) || !ReadFile(hFile, buffer, dwWanted, &dwRead, nullptr) || dwRead != dwWanted) {
      return -1;
    }
    while (dwRead > 0 && buffer[dwRead - 1] == '\0') {
      dwRead--;
    }
    if (dwRead > 0) {
      return nStart + dwRead;
    }
    nEnd = nStart;
  }
  return nEnd;
}

// Puts the position where the next line goes: after the last byte that
// reached the disk, what a power cut tore after it cut off, so that no line
// stands glued to a run of NUL bytes. At the end of the file when the file
// cannot be read.
void SeekToAppend(HANDLE hFile) {
  long long nSize = SizeOf(hFile);
  long long nWritten = WrittenLength(hFile);
  if (nWritten < 0 || !SeekTo(hFile, nWritten) || (nWritten < nSize && !SetEndOfFile(hFile))) {
    SizeOf(hFile);
  }
}

CString Prefix(int nTimeStamp) {
  CString strPrefix;
  if (nTimeStamp == 1) {
    SYSTEMTIME time;
    GetLocalTime(&time);
    strPrefix.Format("%04d/%02d/%02d %02d:%02d:%02d ", time.wYear, time.wMonth, time.wDay, time.wHour,
                     time.wMinute, time.wSecond);
  } else {
    strPrefix.Format("%20s", " ");
  }
  return strPrefix;
}

}  // namespace

CString UpdateLogPath(const CString& strInstallDir) {
  CString strPath = strInstallDir + "Lintrosk.log";
  strPath.Replace("\\APLI\\", "\\LOG\\");
  return strPath;
}

CString SuccessMessage(int nPkgKbn) { return nPkgKbn != 0 ? kSuccessEnglish : kSuccessJapanese; }

CString FailureMessage(int nPkgKbn) { return nPkgKbn != 0 ? kFailureEnglish : kFailureJapanese; }

// The log's folder is never created: without it the line is dropped. A
// viewer or a log collector may be reading the log: it is shared for
// reading, and one that holds it otherwise is waited for a moment, so that
// the outcome of an update is not lost to it.
void AppendToLog(const CString& strLogPath, const CString& strMessage, int nTimeStamp) {
  HANDLE hFile = CreateFileWaiting(strLogPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  if (hFile == INVALID_HANDLE_VALUE) {
    return;
  }
  // Written as a text file is: every line end CR LF.
  CString strLine = Prefix(nTimeStamp) + strMessage + "\n";
  strLine.Replace("\n", "\r\n");
  SeekToAppend(hFile);
  // Each line on the disk as it is written: a power cut must not turn the
  // record of what happened into zeros.
  DWORD dwWritten = 0;
  WriteFile(hFile, strLine.GetString(), (DWORD)strLine.GetLength(), &dwWritten, nullptr);
  FlushFileBuffers(hFile);
  CloseHandle(hFile);
}

BOOL LogEndsWithSuccess(const CString& strLogPath) {
  HANDLE hFile = CreateFileWaiting(strLogPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (hFile == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  // A line is a prefix and a message of a few dozen bytes: the last one lies
  // within the last 512 that were written.
  long long nWritten = WrittenLength(hFile);
  long long nStart = nWritten > 512 ? nWritten - 512 : 0;
  char buffer[512];
  DWORD dwRead = 0;
  BOOL bRead = nWritten >= 0 && SeekTo(hFile, nStart) &&
               ReadFile(hFile, buffer, (DWORD)(nWritten - nStart), &dwRead, nullptr);
  CloseHandle(hFile);
  if (!bRead) {
    return FALSE;
  }
  std::string text(buffer, dwRead);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  }
  std::string::size_type lineStart = text.rfind('\n');
  std::string line = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
  if ((int)line.size() <= kPrefixWidth) {
    return FALSE;
  }
  std::string message = line.substr(kPrefixWidth);
  return message == kSuccessEnglish || message == kSuccessJapanese;
}
