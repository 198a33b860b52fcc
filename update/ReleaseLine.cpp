// Reading the release line of a VERSION.INI, with or without a byte-order
// mark.
#include "ReleaseLine.h"

#include "HeldFiles.h"

#include <string>
#include <vector>

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kUtf16Mark[] = "\xFF\xFE";
const WCHAR kLineFeed = 0x000A;
const WCHAR kCarriageReturn = 0x000D;

// The first line of a UTF-16 little-endian file, without its mark and its
// line end: the units up to the first LF, or to the end of the file, however
// long. Text mode cannot read it: half of its bytes are NULs.
std::vector<WCHAR> ReadUtf16FirstLine(const CString& strPath) {
  std::vector<WCHAR> line;
  HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return line;
  std::string bytes;
  size_t nNext = 2;  // the first unit after the mark
  BOOL bEnded = FALSE;
  char chunk[4096];
  DWORD dwRead = 0;
  while (!bEnded && ReadFile(hFile, chunk, sizeof chunk, &dwRead, nullptr) && dwRead > 0) {
    bytes.append(chunk, dwRead);
    for (; !bEnded && nNext + 1 < bytes.size(); nNext += 2) {
      WCHAR unit = (WCHAR)((BYTE)bytes[nNext] | (BYTE)bytes[nNext + 1] << 8);
      bEnded = unit == kLineFeed;
      if (!bEnded) line.push_back(unit);
    }
  }
  CloseHandle(hFile);
  if (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
  return line;
}

// UTF-16 text in the ANSI code page; what the code page cannot spell
// becomes '?', the system's default character.
CString ToAnsi(const std::vector<WCHAR>& text) {
  if (text.empty()) return CString();
  int nBytes = WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  if (nBytes <= 0) return CString();
  std::string ansi(nBytes, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), &ansi[0], nBytes, nullptr, nullptr);
  return CString(ansi.c_str());
}

}  // namespace

// A scanner, an indexer or another PC updating from the same medium may be
// reading the file at this moment: the read shares reading with them.
//
// An administrator's editor may have saved the file with a byte-order mark.
// The line is read as Windows' own text functions read such a file: a UTF-8
// mark is no part of it, and a UTF-16 file's line comes in the ANSI code
// page. A mark left in the line would sort it after every plain one, and no
// plain release would ever install again.
CString ReadFirstLine(CString strPath, BOOL* pbHeld) {
  if (pbHeld != nullptr) *pbHeld = FALSE;
  CStdioFile file;
  if (!OpenWaiting(file, strPath, CFile::modeRead | CFile::shareDenyWrite)) {
    if (pbHeld != nullptr) *pbHeld = IsHoldersRefusal(GetLastError(), strPath);
    return CString();
  }

  CString strLine;
  BOOL bRead = file.ReadString(strLine);
  // Read again while the text file is still open, so that nothing can write
  // it in between.
  if (strLine.Left(2) == kUtf16Mark) {
    strLine = ToAnsi(ReadUtf16FirstLine(strPath));
  } else if (strLine.Left(3) == kUtf8Mark) {
    strLine = strLine.Mid(3);
  }
  file.Close();
  if (!bRead) return CString();
  return strLine;
}
