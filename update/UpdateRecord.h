// The record of an open update: what an update that has begun to change the
// installation has changed, kept on the disk beside the backups, so that a
// later start can complete that update or undo it whole, whatever cut it
// short (a crash, a power cut, a log-off, a failure it could not undo).
//
// It is written before the changes it describes: an original is noted once
// its backup is on the disk, a file new to the installation before it is
// copied, and Commit puts the notes on the disk before the update goes on.
// What never reached the disk names no change, so the record is read up to
// its first line that is not whole; a start that goes on with it writes its
// own notes from there, over whatever a cut left after it, so that every
// later start reads them too.
#pragma once

#include "Afx.h"

#include <map>
#include <string>
#include <vector>

// One file the update has reached.
struct CRecordedFile {
  CString strRelative;
  // The original is in the backup folder; otherwise the file is new to the
  // installation and had no original.
  BOOL bSaved;
  // The original's attributes, given back with it.
  DWORD dwAttributes;
};

class CUpdateRecord {
 public:
  CUpdateRecord();

  // Reads the record an earlier start left in `strBackupDir`. FALSE when
  // there is none whose beginning (the releases) reached the disk, the last
  // error then ERROR_FILE_NOT_FOUND, or when it cannot be read, the last
  // error then the read's.
  BOOL Read(const CString& strBackupDir);
  // A new record of the update from one release line to another, in memory
  // until the first Commit that has a file to note.
  void Begin(const CString& strBackupDir, const CString& strFrom, const CString& strTo);

  void NoteSaved(const CString& strRelative, DWORD dwAttributes);
  void NoteNew(const CString& strRelative);
  // Puts what was noted since the last Commit on the disk and flushes it;
  // TRUE at once when nothing was. FALSE when it could not be written whole.
  BOOL Commit();
  // Removes the record from the disk: the update has ended, whole either
  // way. FALSE when the file stays.
  BOOL Remove();

  // The record is on the disk: read from it, or committed to it.
  BOOL IsOpen() const { return m_bOnDisk; }
  const CString& From() const { return m_strFrom; }
  const CString& To() const { return m_strTo; }
  // The files noted and on the disk, in the order they were noted. A file
  // noted since the last Commit has not been changed yet.
  int GetCommittedSize() const { return m_nCommitted; }
  const CRecordedFile& GetAt(int nIndex) const { return m_files[nIndex]; }
  // The file noted under that relative path, in any letter case; null when
  // the update has not reached it.
  const CRecordedFile* Find(const CString& strRelative) const;

 private:
  void Note(const CRecordedFile& file);
  BOOL WriteNotes();

  CString m_strPath;
  CString m_strFrom;
  CString m_strTo;
  std::vector<CRecordedFile> m_files;
  // By relative path in lower case, its bytes compared as they are (a
  // lookup for every file of the medium): the index into m_files.
  std::map<std::string, int> m_index;
  // m_files from here on are not on the disk yet.
  int m_nCommitted;
  // The bytes of the file that hold whole lines read or committed: the next
  // Commit writes from there.
  long long m_nWholeBytes;
  BOOL m_bOnDisk;
  // A Commit has tried to write the file: it may exist, whole or not.
  BOOL m_bWritten;
};
