// CFile and CStdioFile: text line files, over the platform's CreateFileA,
// ReadFile, WriteFile, SetFilePointer, SetEndOfFile and CloseHandle.
//
// Text mode as the program relies on it. Reading: a line ends at LF, a CR LF
// pair is one line end, a lone CR is an ordinary character, a byte 0x1A ends
// the file; a line's text ends at its first NUL (the rest of that line is
// dropped), as the C runtime's strings do. Writing: the text ends at its
// first NUL, and every LF reaches the file as CR LF. An open asks for no
// sharing unless its flags say otherwise. Nothing throws: a read error ends
// reading as the end of the file does, and a failed write, seek or close is
// a FALSE result.
#pragma once

#include "String.h"

class CFileException;

struct CFileStatus {
  long long m_size;
  BYTE m_attribute;
};

class CFile {
 public:
  // The modes the program opens with; every open is in text mode. Without
  // a share flag it shares nothing; shareDenyWrite lets others read the
  // file meanwhile, shareDenyNone lets them read and write it.
  enum OpenFlags {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,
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
  // What has been written, on the disk: written out of the buffer and the
  // file flushed (FlushFileBuffers), as CFile::Flush does. FALSE when either
  // failed.
  BOOL Flush();
  // The new position, or -1 when the seek failed.
  long long Seek(long long offset, UINT from);
  // The file cut, or grown with zeros, to `length` bytes, the position left
  // at its new end; FALSE when the seek or the cut failed.
  BOOL SetLength(long long length);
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
