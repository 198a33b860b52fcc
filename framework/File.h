// CFile and CStdioFile: text line files, over the platform's CreateFileA,
// ReadFile, WriteFile, SetFilePointer and CloseHandle.
//
// Text mode as the program relies on it. Reading: a line ends at LF, a CR LF
// pair is one line end, a lone CR is an ordinary character, a byte 0x1A ends
// the file; a line's text ends at its first NUL (the rest of that line is
// dropped), as the C runtime's strings do. Writing: the text ends at its
// first NUL, and every LF reaches the file as CR LF. Every open asks for no
// sharing. Nothing throws: a read error ends reading as the end of the file
// does, and a failed write, seek or close is a FALSE result.
#pragma once

#include "String.h"

class CFileException;

struct CFileStatus {
  long long m_size;
  BYTE m_attribute;
};

class CFile {
 public:
  enum OpenFlags {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

  // Nonzero exactly when something of that name exists.
  static BOOL GetStatus(const char* path, CFileStatus& status);
};

class CStdioFile : public CFile {
 public:
  CStdioFile();
  ~CStdioFile();
  CStdioFile(const CStdioFile&) = delete;
  CStdioFile& operator=(const CStdioFile&) = delete;

  // Nonzero on success. The exception record is never filled: no exceptions.
  BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
  // One line without its line end; FALSE with an empty string at the end.
  BOOL ReadString(CString& line);
  BOOL WriteString(const char* text);
  // The new position, or -1 when the seek failed.
  long long Seek(long long offset, UINT from);
  BOOL Close();

 private:
  BOOL FillBuffer();
  BOOL FlushBuffer();

  HANDLE m_hFile;
  std::string m_readBuffer;
  size_t m_readPos;
  BOOL m_atEnd;
  std::string m_writeBuffer;
  BOOL m_writeFailed;
};
