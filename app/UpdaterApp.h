// The application object: start-up and its gates (the start lock, an open
// update, the system kind, the version order) and the update context.
#pragma once

#include "Afx.h"
#include "Update.h"
#include "UpdateRecord.h"

class CUpdaterApp : public CWinApp {
 public:
  CUpdaterApp();

  BOOL InitInstance() override;

  BOOL CheckSystemEnv();
  BOOL CheckVersions();
  // TRUE when no other start of the program is at work; from then on, none
  // other starts work until this one ends.
  BOOL TakeStartLock();
  // Reads the record of an update an earlier start left open into
  // m_openUpdate. FALSE when start-up must end because a record is there
  // that cannot be read (the catalog has then been started).
  BOOL CheckOpenUpdate();

  // Readers of the environment file, QRBENV.INI in m_strInstallDir.
  int ReadPkgKbn();
  int ReadSystemEnv();
  CString ReadCdAreaVer();
  CString ReadSourceDrive();
  CString GetSourceProgramDir();

  // What the update reads of the context, built once the gates are passed:
  // the folders, the mirror among them, the two release lines, the open
  // update, the log and its language.
  CUpdateContext MakeUpdateContext() const;

  // The update context: written only during start-up.
  CString m_strLocalVersion;
  CString m_strNewVersion;
  CString m_strInstallDir;
  CString m_strSourceDir;
  CString m_strBackupDir;
  int32_t m_nPkgKbn;
  // The update an earlier start left open, as start-up found it: the
  // update completes it with the medium of its release, or undoes it.
  CUpdateRecord m_openUpdate;
  // Held from TakeStartLock until the process ends, however it ends.
  HANDLE m_hStartLock;

  DECLARE_MESSAGE_MAP()

 private:
  CString EnvironmentFile() const;
};

// The version order: the medium's release line is newer exactly when the
// installed one sorts before it, compared as strings in the ANSI code page
// (_mbscmp), never as numbers.
BOOL IsNewerRelease(const CString& strLocal, const CString& strNew);
