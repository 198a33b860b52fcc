// The update dialog: fills its texts from the translation table and the
// update context, then starts the update by clicking its own hidden button.
#include "UpdaterDlg.h"

#include "AboutDlg.h"
#include "Catalog.h"
#include "Translations.h"
#include "UpdateLog.h"
#include "resource.h"

#include <vector>

CUpdaterDlg::CUpdaterDlg(const CUpdateContext& context, CWnd* pParent)
    : CDialog(IDD_UPDATE, pParent),
      m_context(context),
      m_bStarted(FALSE),
      m_bUpdating(FALSE),
      m_bChangingFiles(FALSE),
      m_bSucceeded(FALSE),
      m_bCatalogStarting(FALSE),
      m_hCatalogThread(nullptr),
      m_hProgress(nullptr),
      m_hNotify(nullptr),
      m_pAboutDlg(nullptr),
      m_update(context, *this) {
  // A shared icon handle: it is never destroyed.
  m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

// The dialog exchanges no data with member variables.
void CUpdaterDlg::DoDataExchange(CDataExchange*) {}

BEGIN_MESSAGE_MAP(CUpdaterDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  // The posted start command reaches the update as a click would.
  ON_BN_CLICKED(IDC_START, &CUpdaterDlg::OnOK)
  ON_MESSAGE(WM_QUERYENDSESSION, &CUpdaterDlg::OnQueryEndSession)
  ON_MESSAGE(WM_QV_PROGRESS, &CUpdaterDlg::OnProgress)
  ON_MESSAGE(WM_QV_UPDATE_ENDED, &CUpdaterDlg::OnUpdateEnded)
  ON_MESSAGE(WM_QV_CATALOG_STARTED, &CUpdaterDlg::OnCatalogStarted)
END_MESSAGE_MAP()

BOOL CUpdaterDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE);
  if (hSysMenu != nullptr) {
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
      ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, (LPARAM)m_hIcon);
  ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, (LPARAM)m_hIcon);

  SetWindowText(FormatTitle(m_context.strLocalVersion));

  SetDlgItemText(IDC_MESSAGE, Translate("IDC_LB001"));
  SetDlgItemText(IDC_NOW_LABEL, Translate("IDC_LB002"));
  SetDlgItemText(IDC_NOW_VERSION, m_context.strLocalVersion);
  SetDlgItemText(IDC_NEW_LABEL, Translate("IDC_LB003"));
  SetDlgItemText(IDC_NEW_VERSION, m_context.strNewVersion);

  // A snapshot for the user; the update probes the catalog again by itself.
  CString strGuidanceKey;
  if (IsCatalogIdle("vorex")) {
    strGuidanceKey = "MG922001";
  } else {
    strGuidanceKey = "MB922001";
  }
  SetDlgItemText(IDC_GUIDANCE, Translate(strGuidanceKey));

  SetDlgItemText(IDC_START, Translate("IDC_BT001"));
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_START), SW_HIDE);

  // Posted, not sent: the dialog is complete on screen before the update runs.
  ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
               (LPARAM)::GetDlgItem(m_hWnd, IDC_START));

  return TRUE;
}

// Enter, IDOK and a further click of the hidden button all arrive here: only
// the first starts the update.
void CUpdaterDlg::OnOK() {
  if (m_bStarted) {
    return;
  }
  RunUpdate();
}

void CUpdaterDlg::RunUpdate() {
  m_bStarted = TRUE;
  m_bUpdating = TRUE;

  // Step 0: no file may be replaced while the catalog runs. Each answer of
  // the box probes once more, however the user closed it: Windows' OK-only
  // box answers IDOK, Wine's answers IDCANCEL to Esc and its close button.
  // Only a box that could not be shown (0) leaves the dialog open.
  while (!IsCatalogIdle("vorex")) {
    SetDlgItemText(IDC_GUIDANCE, Translate("MB922001"));
    if (MessageBox(Translate("MB922001"), "MessageBox", MB_ICONERROR | MB_OK) == 0) {
      m_bStarted = FALSE;
      m_bUpdating = FALSE;
      return;
    }
  }

  // Step 1: announce; the log line is the update's first act.
  SetDlgItemText(IDC_GUIDANCE, Translate("MG922001"));

  // Steps 1 to 6 on the update's own thread. One thread at a time makes
  // file operations, in the same order as ever: this one waits for the
  // update's end before it starts the catalog. From here files change, so
  // a log-off or shut-down must wait for the catalog's start; until here
  // nothing had changed, and the next start would update.
  m_bChangingFiles = TRUE;
  BlockSessionEnd();
  ShowProgress();
  // Taken once, here: when a WM_QUIT ends the modal loop meanwhile, the
  // dialog's own handle is cleared while the threads still post to it, and
  // a post to no window at all would be a message to this thread.
  m_hNotify = m_hWnd;
  m_update.Start();
}

BOOL CUpdaterDlg::RollBack(const CUpdateRecord& record) {
  return RollBackInstallation(m_context.folders, record);
}

void CUpdaterDlg::ClearReadOnly(CString path) { ClearReadOnlyAttribute(path); }

void CUpdaterDlg::WriteLog(CString strMessage, int nTimeStamp) {
  AppendToLog(m_context.strLogPath, strMessage, nTimeStamp);
}

// Esc, the close box, Alt+F4 and WM_CLOSE (an administrator's taskkill, the
// taskbar's close): from the first click, the message box about the running
// catalog included, until the catalog is started, the dialog cannot be
// closed, for the update would then be cut off in the middle.
void CUpdaterDlg::OnCancel() {
  if (m_bUpdating) {
    return;
  }
  CDialog::OnCancel();
}

// A log-off or a shut-down asks first; while the update changes files the
// answer is no. Before that, while the box asks for the catalog to be closed,
// nothing has changed and the answer is yes: an unattended PC must not hang
// on the box, and the next start updates. A forced end still ends the
// process, as a crash does: the next start completes or undoes the update.
LRESULT CUpdaterDlg::OnQueryEndSession(WPARAM, LPARAM) { return !m_bChangingFiles; }

// The modal loop ends by itself on a WM_QUIT, which no dialog can refuse: the
// update then still runs to its end, and ends as always, without the window.
// Nothing else ends the dialog while it runs (OnCancel).
INT_PTR CUpdaterDlg::DoModal() {
  INT_PTR nResult = CDialog::DoModal();
  if (m_bUpdating) {
    EndUpdate();
  }
  return nResult;
}

void CUpdaterDlg::ShowPosition(int nPosition) { ::PostMessageA(m_hNotify, WM_QV_PROGRESS, nPosition, 0); }

void CUpdaterDlg::UpdateEnded() { ::PostMessageA(m_hNotify, WM_QV_UPDATE_ENDED, 0, 0); }

LRESULT CUpdaterDlg::OnProgress(WPARAM wParam, LPARAM) {
  if (m_hProgress != nullptr) {
    ::SendMessageA(m_hProgress, PBM_SETPOS, wParam, 0);
  }
  return 0;
}

// Starts the catalog: with "-v" after a failure. Its end comes back as a
// posted message, as the update thread's does.
DWORD WINAPI CUpdaterDlg::CatalogThread(LPVOID pParam) {
  CUpdaterDlg* pDlg = static_cast<CUpdaterDlg*>(pParam);
  LaunchCatalog(pDlg->m_bSucceeded ? nullptr : "-v");
  ::PostMessageA(pDlg->m_hNotify, WM_QV_CATALOG_STARTED, 0, 0);
  return 0;
}

// The update thread has done its last file operation: the catalog starts,
// once that thread has ended, as the update always ended. The start is a new
// process, which takes seconds where Windows programs run emulated, and the
// shell holds the calling thread till then: on a thread of its own, the
// dialog answers meanwhile, still refusing to close or to let the session
// end.
//
// The outcome is logged by now, and nothing changes any more: a log-off or
// shut-down may go through from here, whatever becomes of the catalog's
// start (the shell shows its own box when the catalog cannot be started,
// and that box must not hold the session).
LRESULT CUpdaterDlg::OnUpdateEnded(WPARAM, LPARAM) {
  WaitForUpdateThread();
  m_bChangingFiles = FALSE;
  AllowSessionEnd();
  HideProgress();
  m_bCatalogStarting = TRUE;
  m_hCatalogThread = ::CreateThread(nullptr, 0, &CUpdaterDlg::CatalogThread, this, 0, nullptr);
  if (m_hCatalogThread == nullptr) {
    // Without a thread the catalog still starts, here, unanswering till then.
    CatalogThread(this);
  }
  return 0;
}

// The catalog is started: the dialog ends on its own thread.
LRESULT CUpdaterDlg::OnCatalogStarted(WPARAM, LPARAM) {
  EndUpdate();
  // An About box still open would keep the ended program alive behind it.
  if (m_pAboutDlg != nullptr) {
    m_pAboutDlg->EndDialog(IDCANCEL);
  }
  CDialog::OnOK();
  return 0;
}

void CUpdaterDlg::WaitForUpdateThread() { m_bSucceeded = m_update.WaitForEnd(); }

// Completes the update's end wherever it stands: waits for the update
// thread, then starts the catalog unless its start has begun, and waits for
// that. Only then may the session end. Also the end of an update whose
// dialog a WM_QUIT has taken away, where nothing is left to answer.
void CUpdaterDlg::EndUpdate() {
  WaitForUpdateThread();
  if (!m_bCatalogStarting) {
    HideProgress();
    m_bCatalogStarting = TRUE;
    LaunchCatalog(m_bSucceeded ? nullptr : "-v");
  }
  if (m_hCatalogThread != nullptr) {
    ::WaitForSingleObject(m_hCatalogThread, INFINITE);
    ::CloseHandle(m_hCatalogThread);
    m_hCatalogThread = nullptr;
  }
  m_bUpdating = FALSE;
  m_bChangingFiles = FALSE;
  AllowSessionEnd();
}

// The reason Windows shows beside the program when a log-off or a shut-down
// waits for it: the update's guidance. Looked up at run time, for Windows
// before Vista has neither function.
void CUpdaterDlg::BlockSessionEnd() {
  typedef BOOL(WINAPI * CreateReasonProc)(HWND, LPCWSTR);
  HMODULE hUser = ::GetModuleHandleA("user32.dll");
  CreateReasonProc pCreateReason =
      hUser == nullptr ? nullptr
                       : (CreateReasonProc)(void (*)())::GetProcAddress(hUser, "ShutdownBlockReasonCreate");
  if (pCreateReason == nullptr) {
    return;
  }
  CString strReason = Translate("MG922001");
  int nLength = ::MultiByteToWideChar(CP_ACP, 0, strReason, -1, nullptr, 0);
  std::vector<WCHAR> reason(nLength > 0 ? nLength : 1, 0);
  if (nLength > 0) {
    ::MultiByteToWideChar(CP_ACP, 0, strReason, -1, reason.data(), nLength);
  }
  pCreateReason(m_hWnd, reason.data());
}

void CUpdaterDlg::AllowSessionEnd() {
  typedef BOOL(WINAPI * DestroyReasonProc)(HWND);
  HMODULE hUser = ::GetModuleHandleA("user32.dll");
  DestroyReasonProc pDestroyReason =
      hUser == nullptr ? nullptr
                       : (DestroyReasonProc)(void (*)())::GetProcAddress(hUser, "ShutdownBlockReasonDestroy");
  if (pDestroyReason != nullptr) {
    pDestroyReason(m_hWnd);
  }
}

// The program asks for no themed common controls, so Windows draws the bar
// in the classic style. Wine themes it all the same, from the theme's
// bitmaps, and where Wine runs emulated each repaint then costs some 20 ms of
// the dialog's thread, seconds in a long update. Asked for no theme, it
// draws as Windows does. Only a theme library already loaded is asked:
// where none is, nothing is themed, and none is loaded for this.
static void DrawWithoutTheme(HWND hWnd) {
  typedef HRESULT(WINAPI * SetThemeProc)(HWND, LPCWSTR, LPCWSTR);
  HMODULE hTheme = ::GetModuleHandleA("uxtheme.dll");
  SetThemeProc pSetTheme =
      hTheme == nullptr ? nullptr : (SetThemeProc)(void (*)())::GetProcAddress(hTheme, "SetWindowTheme");
  // A blank name matches no part of any theme.
  static const WCHAR kBlank[] = {' ', 0};
  if (pSetTheme != nullptr) {
    pSetTheme(hWnd, kBlank, kBlank);
  }
}

// The common controls serve the bar alone, and most starts of the program
// only start the catalog: the library is loaded when the bar is first
// shown, not by every start, where it cost more than the program's own
// work. It stays loaded for the bar's class.
static void RegisterProgressClass() {
  typedef BOOL(WINAPI * InitControlsProc)(const INITCOMMONCONTROLSEX*);
  HMODULE hControls = ::LoadLibraryA("comctl32.dll");
  InitControlsProc pInitControls =
      hControls == nullptr ? nullptr
                           : (InitControlsProc)(void (*)())::GetProcAddress(hControls, "InitCommonControlsEx");
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  if (pInitControls != nullptr) {
    pInitControls(&controls);
  }
}

// The bar lies in the strip below the guidance, where the hidden button is;
// it exists only while the update copies.
void CUpdaterDlg::ShowProgress() {
  RegisterProgressClass();
  RECT rect = {15, 133, 15 + 320, 133 + 12};
  ::MapDialogRect(m_hWnd, &rect);
  m_hProgress = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, m_hWnd,
                                  (HMENU)(UINT_PTR)IDC_PROGRESS, AfxGetResourceHandle(), nullptr);
  if (m_hProgress != nullptr) {
    DrawWithoutTheme(m_hProgress);
    ::SendMessageA(m_hProgress, PBM_SETRANGE32, 0, CUpdate::kProgressSteps);
  }
}

void CUpdaterDlg::HideProgress() {
  if (m_hProgress != nullptr) {
    ::DestroyWindow(m_hProgress);
    m_hProgress = nullptr;
  }
}

void CUpdaterDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  (void)lParam;
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    m_pAboutDlg = &dlgAbout;
    dlgAbout.DoModal();
    m_pAboutDlg = nullptr;
  } else {
    Default();
  }
}

// A minimised dialog draws its icon centred in the client area; otherwise the
// system paints the dialog and its controls.
void CUpdaterDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);

    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);

    int cxIcon = ::GetSystemMetrics(SM_CXICON);
    int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    int nWidth = rect.right - rect.left;
    int nHeight = rect.bottom - rect.top;
    int x = (nWidth - cxIcon + 1) / 2;
    int y = (nHeight - cyIcon + 1) / 2;

    ::DrawIcon(dc, x, y, m_hIcon);
  } else {
    Default();
  }
}

// The system shows this while the minimised dialog is dragged.
HCURSOR CUpdaterDlg::OnQueryDragIcon() {
  return (HCURSOR)m_hIcon;
}
