// The room an update needs on each drive it writes.
#include "DriveRoom.h"

#include "UpdateNames.h"
#include "UpdateLog.h"

#include <map>
#include <string>

namespace {

// One drive the update writes: the bytes it has free for this program, the
// cluster its files take room in, and the room the update needs there.
struct CDrive {
  BOOL bKnown;
  ULONGLONG nFree;
  ULONGLONG nCluster;
  ULONGLONG nNeeded;
};

// The drives the update writes, by the root of their letters.
class CDriveRoom {
 public:
  // The room `nSize` bytes of a file at `strPath` take: whole clusters.
  ULONGLONG Of(const CString& strPath, ULONGLONG nSize) {
    ULONGLONG nCluster = DriveOf(strPath).nCluster;
    return (nSize + nCluster - 1) / nCluster * nCluster;
  }
  // What a file at `strPath` grows by, from `nOld` bytes to `nNew`; a file
  // that shrinks frees its room only once it is copied, maybe after others
  // grew.
  ULONGLONG Growth(const CString& strPath, ULONGLONG nOld, ULONGLONG nNew) {
    ULONGLONG nOldRoom = Of(strPath, nOld), nNewRoom = Of(strPath, nNew);
    return nNewRoom > nOldRoom ? nNewRoom - nOldRoom : 0;
  }
  void Need(const CString& strPath, ULONGLONG nRoom) { DriveOf(strPath).nNeeded += nRoom; }
  void Free(const CString& strPath, ULONGLONG nRoom) { DriveOf(strPath).nFree += nRoom; }
  BOOL AllFit() const {
    for (const auto& entry : m_drives) {
      if (entry.second.bKnown && entry.second.nNeeded > entry.second.nFree) {
        return FALSE;
      }
    }
    return TRUE;
  }

 private:
  // Under Windows each drive letter is a volume of its own. A path without
  // one has no root to ask.
  CDrive& DriveOf(const CString& strPath) {
    CString strRoot;
    if (strPath.GetLength() >= 3 && strPath[1] == ':' && strPath[2] == '\\') {
      strRoot = strPath.Left(3);
      strRoot.MakeLower();
    }
    std::map<std::string, CDrive>::iterator it = m_drives.find(strRoot.GetString());
    if (it != m_drives.end()) {
      return it->second;
    }
    CDrive drive = {FALSE, 0, 1, 0};
    ULARGE_INTEGER free;
    DWORD dwSectorsPerCluster = 0, dwBytesPerSector = 0, dwFreeClusters = 0, dwClusters = 0;
    if (!strRoot.IsEmpty() && GetDiskFreeSpaceExA(strRoot, &free, nullptr, nullptr) &&
        GetDiskFreeSpaceA(strRoot, &dwSectorsPerCluster, &dwBytesPerSector, &dwFreeClusters, &dwClusters) &&
        dwSectorsPerCluster * dwBytesPerSector > 0) {
      drive = CDrive{TRUE, free.QuadPart, (ULONGLONG)dwSectorsPerCluster * dwBytesPerSector, 0};
    }
    return m_drives[strRoot.GetString()] = drive;
  }

  std::map<std::string, CDrive> m_drives;
};

// Whether a file is at `strPath` (a folder is none), and its size.
BOOL LookUpFile(const CString& strPath, ULONGLONG* pSize) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  *pSize = 0;
  if (!GetFileAttributesExA(strPath, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FALSE;
  }
  *pSize = ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
  return TRUE;
}

ULONGLONG SizeOfFile(const CString& strPath) {
  ULONGLONG nSize;
  LookUpFile(strPath, &nSize);
  return nSize;
}

// The bytes of the record's lines (UpdateRecord.cpp): its head, the title
// and the two release lines, each of them the first line of a VERSION.INI
// and so no longer than that file; a note of a saved original ("saved",
// 8 digits of its attributes, a blank) or of a new file ("new"), each with
// its relative path and CR LF.
const ULONGLONG kHeadBytes = 24 + 7 + 5;
const ULONGLONG kSavedNoteBytes = 17;
const ULONGLONG kNewNoteBytes = 6;

}  // namespace

// One pass over the listing, in its order, each file's room added to its
// drives before they are compared; so the file named is the first at which
// a drive falls short, as the copies would. A file shrinking is reckoned as
// taking no room of its own, however much it gives back.
CString FindFirstWithoutRoom(const CMediumFiles& files, const CUpdateFolders& folders,
                             const CUpdateRecord& record) {
  CDriveRoom room;
  BOOL bMirrorApart = folders.strMirror != folders.strInstall;

  // An update that begins empties the backup folder first: the originals
  // the last update saved give their room to this one's.
  if (!record.IsOpen()) {
    CStringArray backups;
    CString strUnlisted;
    CFileSizes backupSizes;
    ListFilesRecursive(folders.strBackup, backups, strUnlisted, &backupSizes);
    for (int i = 0; i < backups.GetSize(); i++) {
      room.Free(backups[i], room.Of(backups[i], backupSizes[i]));
    }
  }

  // The log's outcome line, written after the last change, takes one more
  // cluster at most.
  CString strLog = UpdateLogPath(folders.strInstall);
  room.Need(strLog, room.Of(strLog, 1));

  // The record grows by a note for each file it does not name yet; one that
  // begins has its head in front.
  CString strRecord = folders.strBackup + kRecordName;
  ULONGLONG nRecordBytes = SizeOfFile(strRecord);
  ULONGLONG nRecordRoom = room.Of(strRecord, nRecordBytes);
  if (!record.IsOpen()) {
    nRecordBytes = kHeadBytes + SizeOfFile(folders.strInstall + "VERSION.INI");
    for (const CMediumFile& file : files) {
      if (IsVersionFile(file.strRelative)) {
        nRecordBytes += file.nSize;
      }
    }
    nRecordRoom = 0;
  }

  for (const CMediumFile& file : files) {
    const CString& strRelative = file.strRelative;
    CString strTarget = folders.strInstall + strRelative;
    CString strBackup = folders.strBackup + strRelative;
    ULONGLONG nInstalled;
    BOOL bInstalled = LookUpFile(strTarget, &nInstalled);
    if (IsVersionFile(strRelative)) {
      // The new release line stands beside the old one until it is renamed
      // over it; its backup, the installed line's, is copied over by the
      // medium's.
      room.Need(strTarget, room.Of(strTarget, file.nSize));
      ULONGLONG nOldRoom = room.Of(strBackup, nInstalled), nNewRoom = room.Of(strBackup, file.nSize);
      room.Need(strBackup, nOldRoom > nNewRoom ? nOldRoom : nNewRoom);
    } else {
      // A file an earlier start of this update reached has its original
      // saved already, or had none.
      if (record.Find(strRelative) == nullptr) {
        if (bInstalled) {
          room.Need(strBackup, room.Of(strBackup, nInstalled));
        }
        nRecordBytes += (bInstalled ? kSavedNoteBytes : kNewNoteBytes) + strRelative.GetLength();
      }
      room.Need(strTarget, room.Growth(strTarget, nInstalled, file.nSize));
    }
    if (bMirrorApart) {
      CString strMirror = folders.strMirror + strRelative;
      room.Need(strMirror, room.Growth(strMirror, SizeOfFile(strMirror), file.nSize));
    }
    ULONGLONG nRecordNow = room.Of(strRecord, nRecordBytes);
    room.Need(strRecord, nRecordNow - nRecordRoom);
    nRecordRoom = nRecordNow;
    if (!room.AllFit()) {
      return strRelative;
    }
  }
  return CString();
}
