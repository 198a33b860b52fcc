// The medium read ahead of the copies. On a catalog PC the medium is an
// optical drive or a busy share, the slowest device of the update by far:
// while the update saves originals, notes them, writes the copies and
// flushes them, the drive reads the next files, each of them once. The
// reader only reads; every change is the update's, on its own thread, in
// the order the record needs.
#pragma once

#include "Afx.h"
#include "FileTree.h"

#include <vector>

// One file of the medium as one read of it found it: its bytes, the last
// access and last write of the file they were read from, and the attributes
// the listing saw. A copy written from it carries them as a copy of the file
// would.
struct CMediumContent {
  std::vector<BYTE> bytes;
  DWORD dwAttributes;
  FILETIME ftLastAccess;
  FILETIME ftLastWrite;
};

class CMediumReader {
 public:
  // Reads the `files` below `strSourceDir`, as they are at Start, in their
  // order, at most `nWindowBytes` ahead of what was taken; with 0, none
  // ahead, each file when it is taken.
  CMediumReader(const CString& strSourceDir, const CMediumFiles& files, size_t nWindowBytes);
  ~CMediumReader();

  void Start();
  // Stops the reading and waits for it to stop: at most the read of one
  // file. Nothing is read ahead any more; a file taken is read then.
  void Stop();

  // The content of files[i], once read; each file is taken once. A file the
  // reader could not read (another program held it, it was gone), or did
  // not read before it stopped, is read now, waiting while another program
  // holds it. FALSE, with the last error, when it cannot be read. A file too
  // large to be held (IsReadWhole) is never read here: it is copied as it is.
  BOOL Take(size_t i, CMediumContent& content);
  // Whether files[i] is read and waits to be taken. Until it is, taking it
  // waits for the drive, and the update has time for work of its own. With
  // nothing read ahead, never.
  BOOL IsReadAhead(size_t i);

  // Files held whole in memory: the release line, whatever its size, and any
  // other of at most kLargestReadWhole bytes.
  static BOOL IsReadWhole(const CMediumFile& file);

  // What the reader holds at most: a few seconds of the slowest drive, and
  // nothing a 32-bit process would miss. A test build reads nothing ahead:
  // the calls of the update then come in one order, which its fault passes
  // count.
#ifndef QV_READ_AHEAD_BYTES
#define QV_READ_AHEAD_BYTES (16 * 1024 * 1024)
#endif
  static constexpr size_t kReadAheadBytes = QV_READ_AHEAD_BYTES;
  // Larger files are copied from the medium as they are, a chunk at a time.
  // The test build of the fault passes copies its largest file so.
#ifndef QV_LARGEST_READ_WHOLE
#define QV_LARGEST_READ_WHOLE (16 * 1024 * 1024)
#endif
  static constexpr ULONGLONG kLargestReadWhole = QV_LARGEST_READ_WHOLE;

 private:
  // What the reader found of one file.
  struct CSlot {
    BOOL bRead;
    CMediumContent content;
  };

  static DWORD WINAPI ReaderThread(LPVOID pParam);
  void ReadAhead();
  // Waits until `nBytes` more fit into the window; FALSE once stopped.
  BOOL WaitForRoom(size_t nBytes);

  const CString m_strSourceDir;
  const CMediumFiles& m_files;
  const size_t m_nWindowBytes;
  std::vector<CSlot> m_slots;

  // The lock over what follows; the events tell the other thread that it
  // changed: a file was read, room was made or the reading is to stop.
  CRITICAL_SECTION m_lock;
  HANDLE m_hRead;
  HANDLE m_hRoom;
  size_t m_nReadCount;
  size_t m_nWindowUsed;
  BOOL m_bStop;

  HANDLE m_hThread;
};

// Reads the file at `strPath` whole into `content`: its bytes, up to one
// more than `listed` says (a file that grew is not read to its end: it is not
// the file listed), then its last access and its last write; its attributes
// are the listing's. With `bWaiting`, a file another program holds is waited
// for. FALSE, with the last error, when it cannot be opened or read.
BOOL ReadMediumFile(const CString& strPath, const CMediumFile& listed, BOOL bWaiting, CMediumContent& content);
