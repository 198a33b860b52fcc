// The application object: start-up, its two gates and the update context.
#include "UpdaterApp.h"

#include "Catalog.h"
#include "Translations.h"
#include "UpdaterDlg.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CUpdaterApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CUpdaterApp::CUpdaterApp() : CWinApp(nullptr), m_nPkgKbn(0) {}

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

  if (!CheckSystemEnv()) return FALSE;
  if (!CheckVersions()) return FALSE;

  LoadTranslations(nLanguage, m_strInstallDir);
  Enable3dControlsStatic();

  {
    CUpdaterDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog ends with this block; the framework must not reach it later.
    m_pMainWnd = nullptr;
  }
  return FALSE;
}

BOOL CUpdaterApp::CheckSystemEnv() {
  int nSystemEnv = ReadSystemEnv();
  if (nSystemEnv == 3) {
    LaunchCatalog("-v");
    return FALSE;
  }
  return TRUE;
}

BOOL CUpdaterApp::CheckVersions() {
  m_strLocalVersion = ReadFirstLine(m_strInstallDir + "VERSION.INI");
  // Without an installed release line there is no catalog to start either.
  if (m_strLocalVersion.IsEmpty()) return FALSE;

  m_strSourceDir = GetSourceProgramDir();
  m_strNewVersion = ReadFirstLine(m_strSourceDir + "VERSION.INI");
  if (!m_strNewVersion.IsEmpty() && m_strLocalVersion.Compare(m_strNewVersion) < 0) return TRUE;

  LaunchCatalog("-v");
  return FALSE;
}
