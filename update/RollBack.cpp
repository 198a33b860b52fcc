// Undoing a failed update in the installation.
#include "FileTree.h"
#include "HeldFiles.h"
#include "Update.h"
#include "UpdateNames.h"

// Something of that name is there, or may be: only a name that is certainly
// missing is not.
static BOOL IsThere(const CString& strPath) {
  if (GetFileAttributesA(strPath) != INVALID_FILE_ATTRIBUTES) {
    return TRUE;
  }
  DWORD dwError = GetLastError();
  return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND;
}

// The attributes a restored file gets back: the restoring copy gives it its
// backup's, and the backup was made with the read-only bit cleared.
static const DWORD kGivenBack = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The original copied beside the installed file, on the disk, then renamed
// over it in one step: copied in place, a copy that ran out of room or
// failed otherwise half-way would leave the installed file torn, neither the
// original nor what the update installed. What a failed attempt leaves
// beside it is removed, and the installed file stays as it was; one a crash
// left is copied over by the next rollback. The name ends in ".qvback",
// which the medium check refuses anywhere in a medium's paths.
static BOOL PutBackWhole(const CString& strBackupPath, const CString& strTargetPath) {
  CString strIncoming = strTargetPath + kRestoringSuffix;
  if (!CopyFileWaiting(strBackupPath, strIncoming, FALSE) || !FlushToDisk(strIncoming) ||
      !MoveFileExWaiting(strIncoming, strTargetPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileWaiting(strIncoming);
    return FALSE;
  }
  return TRUE;
}

// Every file the record names as new is deleted, and the incoming release
// line an update cut short may have left beside the installed one; then
// every original the record names is put back from the backup directory
// with the attributes it had, whichever start of the update reached it.
// What the record names is what it has on the disk: a file noted since its
// last commit has not been touched, and is left alone. Only originals the record
// names go back: the backup directory may still hold a leftover of an older
// run that emptying it could not remove, and that must never be installed.
// TRUE when the installation is whole again.
BOOL RollBackInstallation(const CUpdateFolders& folders, const CUpdateRecord& record) {
  const CString& strInstallDir = folders.strInstall;
  const CString& strBackupDir = folders.strBackup;
  BOOL bWhole = TRUE;

  // An installed copy that failed half-way may carry the medium's
  // attributes; read-only, it would neither be deleted nor replaced, so its
  // bit is cleared first. A new file that is not there (its copy never
  // began, or its folder was never made) is as the rollback wants it.
  CStringArray added;
  for (int i = 0; i < record.GetCommittedSize(); i++) {
    if (!record.GetAt(i).bSaved) {
      added.Add(strInstallDir + record.GetAt(i).strRelative);
    }
  }
  added.Add(strInstallDir + kIncomingReleaseLine);
  for (int i = 0; i < added.GetSize(); i++) {
    ClearReadOnlyAttribute(added[i]);
    if (!DeleteFileWaiting(added[i]) && IsThere(added[i])) {
      bWhole = FALSE;
    }
  }

  // The catalog runs on what comes back, so it is put on the disk: a power
  // cut must not leave it reading as zeros, nor the record closed before it.
  for (int i = 0; i < record.GetCommittedSize(); i++) {
    const CRecordedFile& original = record.GetAt(i);
    if (!original.bSaved) {
      continue;
    }
    CString strBackupPath = strBackupDir + original.strRelative;
    CString strTargetPath = strInstallDir + original.strRelative;
    ClearReadOnlyAttribute(strBackupPath);
    ClearReadOnlyAttribute(strTargetPath);
    if (!PutBackWhole(strBackupPath, strTargetPath)) {
      bWhole = FALSE;
      continue;
    }
    if ((original.dwAttributes & kGivenBack) != 0 &&
        !SetFileAttributesWaiting(strTargetPath, original.dwAttributes & (kGivenBack | FILE_ATTRIBUTE_ARCHIVE))) {
      bWhole = FALSE;
    }
  }
  return bWhole;
}

// The update began to change the file: a new one is there, or the installed
// file no longer is its original, which its backup keeps with its size and
// last write (a copy takes both over) and the record with its attributes (a
// read-only original loses its bit first).
static BOOL HasChanged(const CRecordedFile& file, const CString& strInstallDir, const CString& strBackupDir) {
  CString strTargetPath = strInstallDir + file.strRelative;
  if (!file.bSaved) {
    return IsThere(strTargetPath);
  }
  WIN32_FILE_ATTRIBUTE_DATA installed, backup;
  if (!GetFileAttributesExA(strTargetPath, GetFileExInfoStandard, &installed) ||
      !GetFileAttributesExA(strBackupDir + file.strRelative, GetFileExInfoStandard, &backup)) {
    return TRUE;
  }
  return installed.nFileSizeLow != backup.nFileSizeLow || installed.nFileSizeHigh != backup.nFileSizeHigh ||
         installed.ftLastWriteTime.dwLowDateTime != backup.ftLastWriteTime.dwLowDateTime ||
         installed.ftLastWriteTime.dwHighDateTime != backup.ftLastWriteTime.dwHighDateTime ||
         (installed.dwFileAttributes & kGivenBack) != (file.dwAttributes & kGivenBack);
}

// The files of a batch are all noted before the first of them changes, and
// change in their order: looking back from the last one noted, the first
// that changed is the last the update reached.
CString LastChanged(const CUpdateFolders& folders, const CUpdateRecord& record) {
  for (int i = record.GetCommittedSize() - 1; i >= 0; i--) {
    if (HasChanged(record.GetAt(i), folders.strInstall, folders.strBackup)) {
      return record.GetAt(i).strRelative;
    }
  }
  return CString();
}
