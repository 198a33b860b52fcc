// Reading the medium ahead of the copies.
#include "MediumReader.h"

#include "HeldFiles.h"

#include <exception>

BOOL CMediumReader::IsReadWhole(const CMediumFile& file) {
  return IsVersionFile(file.strRelative) || file.nSize <= kLargestReadWhole;
}

// What a file read ahead takes of the window: one byte more than listed, as
// it is read. The release line is taken last of all, once every other file
// is taken: counted, it could keep the window from ever emptying for the
// file that has to wait for that.
static size_t WindowBytesOf(const CMediumFile& file) {
  return IsVersionFile(file.strRelative) ? 0 : (size_t)file.nSize + 1;
}

CMediumReader::CMediumReader(const CString& strSourceDir, const CMediumFiles& files, size_t nWindowBytes)
    : m_strSourceDir(strSourceDir),
      m_files(files),
      m_nWindowBytes(nWindowBytes),
      m_hRead(nullptr),
      m_hRoom(nullptr),
      m_nReadCount(0),
      m_nWindowUsed(0),
      m_bStop(FALSE),
      m_hThread(nullptr) {
  InitializeCriticalSection(&m_lock);
}

CMediumReader::~CMediumReader() {
  Stop();
  if (m_hRead != nullptr) {
    CloseHandle(m_hRead);
  }
  if (m_hRoom != nullptr) {
    CloseHandle(m_hRoom);
  }
  DeleteCriticalSection(&m_lock);
}

// Without its events or its thread the reader reads nothing ahead: each file
// is then read when it is taken, as with a window of 0.
void CMediumReader::Start() {
  m_slots.assign(m_files.size(), CSlot{FALSE, {}});
  if (m_nWindowBytes == 0) {
    return;
  }
  m_hRead = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hRoom = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_hRead == nullptr || m_hRoom == nullptr) {
    return;
  }
  m_hThread = CreateThread(nullptr, 0, &CMediumReader::ReaderThread, this, 0, nullptr);
}

// What was read ahead and not taken stays, to be taken.
void CMediumReader::Stop() {
  if (m_hThread == nullptr) {
    return;
  }
  EnterCriticalSection(&m_lock);
  m_bStop = TRUE;
  LeaveCriticalSection(&m_lock);
  SetEvent(m_hRoom);
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

DWORD WINAPI CMediumReader::ReaderThread(LPVOID pParam) {
  static_cast<CMediumReader*>(pParam)->ReadAhead();
  return 0;
}

// Never waits for a file another program holds: that file is left to Take,
// which waits for it in its turn, and the reader goes on with the next.
void CMediumReader::ReadAhead() {
  for (size_t i = 0; i < m_files.size(); i++) {
    const CMediumFile& file = m_files[i];
    CSlot slot = {FALSE, {}};
    if (IsReadWhole(file)) {
      if (!WaitForRoom(WindowBytesOf(file))) {
        return;
      }
      slot.bRead = ReadMediumFile(m_strSourceDir + file.strRelative, file, FALSE, slot.content);
      if (!slot.bRead) {
        slot.content = CMediumContent();
      }
    }
    EnterCriticalSection(&m_lock);
    m_slots[i] = std::move(slot);
    m_nReadCount = i + 1;
    LeaveCriticalSection(&m_lock);
    SetEvent(m_hRead);
  }
}

// The window holds at least one file, however large.
BOOL CMediumReader::WaitForRoom(size_t nBytes) {
  EnterCriticalSection(&m_lock);
  while (!m_bStop && m_nWindowUsed > 0 && m_nWindowUsed + nBytes > m_nWindowBytes) {
    LeaveCriticalSection(&m_lock);
    WaitForSingleObject(m_hRoom, INFINITE);
    EnterCriticalSection(&m_lock);
  }
  BOOL bGoesOn = !m_bStop;
  if (bGoesOn) {
    m_nWindowUsed += nBytes;
  }
  LeaveCriticalSection(&m_lock);
  return bGoesOn;
}

BOOL CMediumReader::Take(size_t i, CMediumContent& content) {
  const CMediumFile& file = m_files[i];
  EnterCriticalSection(&m_lock);
  while (m_nReadCount <= i && m_hThread != nullptr && !m_bStop) {
    LeaveCriticalSection(&m_lock);
    WaitForSingleObject(m_hRead, INFINITE);
    EnterCriticalSection(&m_lock);
  }
  CSlot slot = {FALSE, {}};
  if (m_nReadCount > i) {
    slot = std::move(m_slots[i]);
    m_slots[i] = CSlot{FALSE, {}};
    m_nWindowUsed -= WindowBytesOf(file);
  }
  LeaveCriticalSection(&m_lock);
  if (m_hRoom != nullptr) {
    SetEvent(m_hRoom);
  }
  if (!slot.bRead) {
    return ReadMediumFile(m_strSourceDir + file.strRelative, file, TRUE, content);
  }
  content = std::move(slot.content);
  return TRUE;
}

BOOL CMediumReader::IsReadAhead(size_t i) {
  EnterCriticalSection(&m_lock);
  BOOL bReadAhead = m_nReadCount > i && m_slots[i].bRead;
  LeaveCriticalSection(&m_lock);
  return bReadAhead;
}

namespace {

// Opens a file of the medium for reading, as Windows' copy opens its source:
// sharing reading and deleting, so that another PC's update reads it too and
// an administrator may put the next release in its place.
HANDLE OpenMediumFile(const CString& strPath, BOOL bWaiting) {
  const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
  if (bWaiting) {
    return CreateFileWaiting(strPath, GENERIC_READ, dwShare, OPEN_EXISTING);
  }
  return CreateFileA(strPath, GENERIC_READ, dwShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Up to the content's size; a file that ends earlier leaves it shorter. A
// read of a file gives less than it asked only at the file's end: asking
// for one byte more than listed, a small file takes one read, with no
// second one to find its end, a request the drive would serve too.
BOOL ReadAll(HANDLE hFile, std::vector<BYTE>& bytes) {
  const DWORD kChunk = 1024 * 1024;
  size_t nDone = 0;
  while (nDone < bytes.size()) {
    DWORD dwWanted = bytes.size() - nDone < kChunk ? (DWORD)(bytes.size() - nDone) : kChunk;
    DWORD dwRead = 0;
    if (!ReadFile(hFile, bytes.data() + nDone, dwWanted, &dwRead, nullptr)) {
      return FALSE;
    }
    nDone += dwRead;
    if (dwRead < dwWanted) {
      break;
    }
  }
  bytes.resize(nDone);
  return TRUE;
}

}  // namespace

// The last write is taken once the bytes are read: a file written meanwhile
// then shows a later last write than the listing saw. The times come from
// the handle alone: the file's whole information asks its volume too, for a
// serial number a copy has no use for, one more request for every file
// before the next one can be read.
BOOL ReadMediumFile(const CString& strPath, const CMediumFile& listed, BOOL bWaiting, CMediumContent& content) {
  HANDLE hFile = OpenMediumFile(strPath, bWaiting);
  if (hFile == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  // A host file system under Wine can hold a named pipe, which Windows knows
  // no file as: it is no file of the medium, however it was listed.
  if (GetFileType(hFile) != FILE_TYPE_DISK) {
    CloseHandle(hFile);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL bRead = FALSE;
  try {
    content.bytes.resize((size_t)listed.nSize + 1);
    content.dwAttributes = listed.dwAttributes;
    bRead = ReadAll(hFile, content.bytes) && GetFileTime(hFile, nullptr, &content.ftLastAccess, &content.ftLastWrite);
  } catch (const std::exception&) {
    // No room for the bytes in memory.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  DWORD dwError = GetLastError();
  CloseHandle(hFile);
  SetLastError(dwError);
  return bRead;
}
