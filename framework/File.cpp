// CFile::GetStatus and CStdioFile over the platform's file handles.
//
// The text-mode translation is done here, not by a C runtime, so that both
// platforms read and write the same bytes: LF is written as CR LF (a CR
// already in front of it stays, as in the C runtime's text mode), and on
// reading a CR LF pair ends a line, a lone CR is kept and 0x1A ends the file.
#include "File.h"

namespace {

const size_t kChunk = 4096;
const char kEndOfFileMark = '\x1A';
const char kLineStops[] = "\n\x1A";

DWORD AccessFor(UINT flags) {
  return (flags & CFile::modeWrite) ? GENERIC_WRITE : GENERIC_READ;
}

DWORD ShareFor(UINT flags) {
  if (flags & CFile::shareDenyNone) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (flags & CFile::shareDenyWrite) return FILE_SHARE_READ;
  return 0;
}

DWORD DispositionFor(UINT flags) {
  return (flags & CFile::modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
}

// Drops what was read ahead, so that the handle's position is where the
// reader has got to.
BOOL DropReadAhead(HANDLE file, std::string& buffer, size_t& pos) {
  LONG unread = (LONG)(buffer.size() - pos);
  buffer.clear();
  pos = 0;
  if (unread == 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  LONG high = -1;
  DWORD low = SetFilePointer(file, -unread, &high, FILE_CURRENT);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

}  // namespace

BOOL CFile::GetStatus(const char* path, CFileStatus& status) {
  status.m_size = 0;
  status.m_attribute = 0;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  status.m_attribute = (BYTE)attributes;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path, &data);
  if (find != INVALID_HANDLE_VALUE) {
    status.m_size = ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    FindClose(find);
  }
  return TRUE;
}

CStdioFile::CStdioFile()
    : m_hFile(INVALID_HANDLE_VALUE), m_readPos(0), m_atEnd(FALSE), m_writeFailed(FALSE) {}

CStdioFile::~CStdioFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) Close();
}

BOOL CStdioFile::Open(const char* path, UINT flags, CFileException*) {
  if (m_hFile != INVALID_HANDLE_VALUE) Close();
  m_readBuffer.clear();
  m_readPos = 0;
  m_atEnd = FALSE;
  m_writeBuffer.clear();
  m_writeFailed = FALSE;
  if (!path) return FALSE;
  // Without a share flag, a second open of the file fails while this one is
  // open.
  m_hFile = CreateFileA(path, AccessFor(flags), ShareFor(flags), nullptr, DispositionFor(flags),
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_hFile != INVALID_HANDLE_VALUE;
}

// Refills the read buffer; FALSE at the end of the file, after a read error
// (which ends reading the same way) and after the 0x1A mark.
BOOL CStdioFile::FillBuffer() {
  if (m_atEnd || m_hFile == INVALID_HANDLE_VALUE) return FALSE;
  if (!FlushBuffer()) return FALSE;
  m_readBuffer.resize(kChunk);
  m_readPos = 0;
  DWORD read = 0;
  if (!ReadFile(m_hFile, &m_readBuffer[0], (DWORD)kChunk, &read, nullptr) || read == 0) {
    m_readBuffer.clear();
    m_atEnd = TRUE;
    return FALSE;
  }
  m_readBuffer.resize(read);
  return TRUE;
}

BOOL CStdioFile::ReadString(CString& line) {
  std::string text;
  BOOL gotAny = FALSE;
  for (;;) {
    if (m_readPos >= m_readBuffer.size() && !FillBuffer()) break;
    gotAny = TRUE;
    size_t stop = m_readBuffer.find_first_of(kLineStops, m_readPos);
    if (stop == std::string::npos) {
      text.append(m_readBuffer, m_readPos, std::string::npos);
      m_readPos = m_readBuffer.size();
      continue;
    }
    text.append(m_readBuffer, m_readPos, stop - m_readPos);
    if (m_readBuffer[stop] == kEndOfFileMark) {
      // The mark stays unread, so every later read stops at it again; the
      // part of the line before it is still a line.
      m_readPos = stop;
      gotAny = !text.empty();
      break;
    }
    m_readPos = stop + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    break;
  }
  // A NUL ends the line's text, as it ends a string for the C runtime; the
  // rest of that line is dropped. WriteString stops at a NUL too, so a line
  // read here is written whole, line end included.
  line = CString(text.c_str());
  return gotAny;
}

BOOL CStdioFile::WriteString(const char* text) {
  if (m_hFile == INVALID_HANDLE_VALUE || !text || m_writeFailed) return FALSE;
  if (!DropReadAhead(m_hFile, m_readBuffer, m_readPos)) return FALSE;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') m_writeBuffer += '\r';
    m_writeBuffer += *p;
  }
  if (m_writeBuffer.size() >= kChunk) return FlushBuffer();
  return TRUE;
}

// Writes out what WriteString has gathered. Once a write has failed, every
// later write and the close report failure.
BOOL CStdioFile::FlushBuffer() {
  size_t done = 0;
  while (!m_writeFailed && done < m_writeBuffer.size()) {
    DWORD written = 0;
    if (!WriteFile(m_hFile, m_writeBuffer.data() + done, (DWORD)(m_writeBuffer.size() - done),
                   &written, nullptr) ||
        written == 0) {
      m_writeFailed = TRUE;
    }
    done += written;
  }
  m_writeBuffer.clear();
  return !m_writeFailed;
}

BOOL CStdioFile::Flush() {
  if (m_hFile == INVALID_HANDLE_VALUE || !FlushBuffer()) return FALSE;
  return FlushFileBuffers(m_hFile);
}

long long CStdioFile::Seek(long long offset, UINT from) {
  if (m_hFile == INVALID_HANDLE_VALUE || !FlushBuffer()) return -1;
  if (!DropReadAhead(m_hFile, m_readBuffer, m_readPos)) return -1;
  m_atEnd = FALSE;
  DWORD method = from == CFile::end ? FILE_END : from == CFile::current ? FILE_CURRENT : FILE_BEGIN;
  LONG high = (LONG)(offset >> 32);
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(m_hFile, (LONG)(offset & 0xFFFFFFFF), &high, method);
  // A low part of 0xFFFFFFFF is also a valid position; only the error code
  // tells the two apart.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  return ((long long)high << 32) | low;
}

BOOL CStdioFile::SetLength(long long length) {
  return Seek(length, CFile::begin) == length && SetEndOfFile(m_hFile);
}

BOOL CStdioFile::Close() {
  if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
  BOOL flushed = FlushBuffer();
  BOOL closed = CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_readBuffer.clear();
  m_readPos = 0;
  m_atEnd = FALSE;
  m_writeFailed = FALSE;
  return flushed && closed;
}
