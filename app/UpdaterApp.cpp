// The application object: start-up and its gates (the start lock, an open
// update, the system kind, the version order) and the update context.
#include "UpdaterApp.h"

#include "Catalog.h"
#include "FileTree.h"
#include "ReleaseLine.h"
#include "Translations.h"
#include "UpdateLog.h"
#include "UpdaterDlg.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CUpdaterApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CUpdaterApp::CUpdaterApp() : CWinApp(nullptr), m_nPkgKbn(0), m_hStartLock(nullptr) {}

// The one application object; the framework finds it through AfxGetApp.
CUpdaterApp theApp;

BOOL CUpdaterApp::InitInstance() {
  char szCurrentDir[MAX_PATH] = {0};
  DWORD dwLength = GetCurrentDirectoryA(MAX_PATH, szCurrentDir);
  // Every path of the run hangs on this directory: without it whole, nothing
  // may be read or started.
  if (dwLength == 0 || dwLength >= MAX_PATH) return FALSE;

  m_strInstallDir = CString(szCurrentDir) + "\\";
  m_strBackupDir = CString(szCurrentDir) + "_BAK\\";
  // Read twice, moments apart: that is how start-up has always worked, and
  // the file may change in between. The second value is the one given to
  // the translation loader; the first chooses the log's language.
  m_nPkgKbn = ReadPkgKbn();
  int nLanguage = ReadPkgKbn();

  // A second start while one is at work (a double click, the medium's
  // autorun beside a shortcut) changes nothing and starts nothing.
  if (!TakeStartLock()) return FALSE;
  if (!CheckOpenUpdate()) return FALSE;

  if (!CheckSystemEnv()) return FALSE;
  if (!CheckVersions()) return FALSE;

  // Without its texts the dialog would show nothing; nothing changes until
  // a start can read them.
  if (!LoadTranslations(nLanguage, m_strInstallDir)) {
    LaunchCatalog("-v");
    return FALSE;
  }
  Enable3dControlsStatic();

  {
    CUpdateContext context = MakeUpdateContext();
    CUpdaterDlg dlg(context);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog ends with this block; the framework must not reach it later.
    m_pMainWnd = nullptr;
  }
  return FALSE;
}

CUpdateContext CUpdaterApp::MakeUpdateContext() const {
  CUpdateFolders folders = {m_strSourceDir, m_strInstallDir, m_strBackupDir, MirrorDirectoryOf(m_strInstallDir)};
  return CUpdateContext{folders, m_strLocalVersion, m_strNewVersion, m_openUpdate, UpdateLogPath(m_strInstallDir),
                        m_nPkgKbn};
}

BOOL CUpdaterApp::CheckSystemEnv() {
  int nSystemEnv = ReadSystemEnv();
  // No update is made on this machine; one an earlier start left open is
  // still undone, for the installation must hold one release whole.
  if (nSystemEnv == 3 && !m_openUpdate.IsOpen()) {
    LaunchCatalog("-v");
    return FALSE;
  }
  return TRUE;
}

// A release line another program holds past the wait (a scanner, an
// indexer, other PCs reading the same medium) is not a missing one: the
// installation is there, so the catalog starts, and nothing changes until a
// start can read both lines.
BOOL CUpdaterApp::CheckVersions() {
  BOOL bHeld = FALSE;
  m_strLocalVersion = ReadFirstLine(m_strInstallDir + "VERSION.INI", &bHeld);
  if (bHeld) {
    LaunchCatalog("-v");
    return FALSE;
  }
  // Without an installed release line there is no catalog to start either.
  if (m_strLocalVersion.IsEmpty()) return FALSE;

  m_strSourceDir = GetSourceProgramDir();
  m_strNewVersion = ReadFirstLine(m_strSourceDir + "VERSION.INI", &bHeld);
  if (bHeld) {
    LaunchCatalog("-v");
    return FALSE;
  }
  // Whatever the medium holds, or without one: the update completes it or
  // undoes it.
  if (m_openUpdate.IsOpen()) return TRUE;
  if (!m_strNewVersion.IsEmpty() && IsNewerRelease(m_strLocalVersion, m_strNewVersion)) return TRUE;

  LaunchCatalog("-v");
  return FALSE;
}

// The lock is the machine's, not the session's: a start in another user's
// session (fast user switching, a terminal server) updates the same
// installation. No privilege is needed to create a global mutex, and one
// global name covers this session as well. Another user's lock refuses us
// access, for its default security admits its own user only: that too is a
// start at work.
BOOL CUpdaterApp::TakeStartLock() {
  m_hStartLock = CreateMutexA(nullptr, FALSE, "Global\\quorvane");
  if (m_hStartLock != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m_hStartLock);
    m_hStartLock = nullptr;
    return FALSE;
  }
  if (m_hStartLock == nullptr && GetLastError() == ERROR_ACCESS_DENIED) return FALSE;
  // Without a lock at all the start still works, as it did before there
  // was one.
  return TRUE;
}

// A record is open while the installed release line is still the one the
// update started from. Once it is the one the update installs, the update
// completed and was cut short before it removed its record, perhaps before
// its success line reached the log: the line is logged now, if the log does
// not end with it, and the record removed. Any other line is not the
// record's business; an update that begins empties the backup directory,
// the record with it. A record, or a release line, that cannot be read
// (another program holds it past every wait) may be all that tells where
// the originals are: an update that began now would empty the backup
// directory, so nothing changes until both can be read.
BOOL CUpdaterApp::CheckOpenUpdate() {
  if (!m_openUpdate.Read(m_strBackupDir)) {
    m_openUpdate = CUpdateRecord();
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return TRUE;
    LaunchCatalog("-v");
    return FALSE;
  }
  BOOL bHeld = FALSE;
  CString strInstalled = ReadFirstLine(m_strInstallDir + "VERSION.INI", &bHeld);
  if (bHeld) {
    m_openUpdate = CUpdateRecord();
    LaunchCatalog("-v");
    return FALSE;
  }
  if (!strInstalled.IsEmpty() && strInstalled == m_openUpdate.From()) return TRUE;
  if (!strInstalled.IsEmpty() && strInstalled == m_openUpdate.To()) {
    // The update's last steps, after its rename: the release line loses the
    // medium's read-only bit, and the outcome is logged.
    ClearReadOnlyAttribute(m_strInstallDir + "VERSION.INI");
    CString strLog = UpdateLogPath(m_strInstallDir);
    if (!LogEndsWithSuccess(strLog)) AppendToLog(strLog, SuccessMessage(m_nPkgKbn), 1);
    m_openUpdate.Remove();
  }
  m_openUpdate = CUpdateRecord();
  return TRUE;
}

BOOL IsNewerRelease(const CString& strLocal, const CString& strNew) {
  return strLocal.Compare(strNew) < 0;
}
