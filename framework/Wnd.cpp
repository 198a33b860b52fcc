// Message maps and their dispatch, the window helpers, the dialog's command
// handling and the application object: the same on both platforms, over the
// platform's window operations.
#include "Wnd.h"

// --- message maps --------------------------------------------------------------

namespace {

BOOL Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam) {
  if (entry.nMessage != message) return FALSE;
  if (message != WM_COMMAND) return TRUE;
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  return entry.nCode == code && id >= entry.nID && id <= entry.nLastID;
}

LRESULT Call(CCmdTarget* target, const AFX_MSGMAP_ENTRY& entry, WPARAM wParam, LPARAM lParam) {
  switch (entry.nSig) {
    case AfxSig_vv:
      (target->*entry.pfn)();
      return 0;
    case AfxSig_vwl:
      // The whole word parameter: masking the id is the handler's business.
      (target->*entry.pfnWL)((UINT)wParam, lParam);
      return 0;
    case AfxSig_hv:
      return (LRESULT)(target->*entry.pfnCursor)();
    case AfxSig_lwl:
      return (target->*entry.pfnMessage)(wParam, lParam);
    case AfxSig_end:
      break;
  }
  return 0;
}

}  // namespace

CCmdTarget::CCmdTarget() {}
CCmdTarget::~CCmdTarget() {}

// The root of every chain: no entries and no base.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr}};
  static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
  return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry) {
      if (Matches(*entry, message, wParam)) {
        *result = Call(this, *entry, wParam, lParam);
        return TRUE;
      }
    }
  }
  return FALSE;
}

// --- windows -------------------------------------------------------------------

CWnd::CWnd()
    : m_hWnd(nullptr),
      m_nCurrentMessage(0),
      m_wCurrentParam(0),
      m_lCurrentParam(0),
      m_bDefaultPending(FALSE) {}

CWnd::~CWnd() {}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

HWND CWnd::GetSafeHwnd() const { return m_hWnd; }

void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }

void CWnd::SetDlgItemText(int id, const char* text) { ::SetDlgItemTextA(m_hWnd, id, text); }

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  if (caption == nullptr && AfxGetApp() != nullptr) caption = AfxGetApp()->m_pszAppName;
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Handlers may cause further messages to this window (a sent message, a
  // nested modal loop): each has its own current message.
  UINT savedMessage = m_nCurrentMessage;
  WPARAM savedWParam = m_wCurrentParam;
  LPARAM savedLParam = m_lCurrentParam;
  m_nCurrentMessage = message;
  m_wCurrentParam = wParam;
  m_lCurrentParam = lParam;

  BOOL handled = DispatchMessageMap(message, wParam, lParam, result);
  // Commands that no window handles go on to the application, whose map
  // holds the program-wide commands.
  if (!handled && message == WM_COMMAND && AfxGetApp() != nullptr)
    handled = AfxGetApp()->DispatchMessageMap(message, wParam, lParam, result);

  m_nCurrentMessage = savedMessage;
  m_wCurrentParam = savedWParam;
  m_lCurrentParam = savedLParam;
  return handled;
}

// A dialog's window procedure is the system's dialog procedure (DefDlgProc),
// which first offers every message to our DialogProc and does its default
// processing only when DialogProc declines. Calling DefDlgProcA from inside
// a handler would therefore offer the message to DialogProc again and run
// the same handler without end. So Default() marks the call: DialogProc
// declines the marked message once (returns FALSE) without dispatching, and
// DefDlgProcA goes on to the dialog's default processing, whose result we
// return. Messages that the default processing causes in turn (WM_CLOSE from
// SC_CLOSE, then IDCANCEL) reach the message map as usual.
//
// DefWindowProcA would not recurse either, but it skips the dialog's own
// defaults (WM_CLOSE as IDCANCEL, the dialog's background and focus).
LRESULT CWnd::Default() {
  if (m_hWnd == nullptr) return 0;
  m_bDefaultPending = TRUE;
  LRESULT result = ::DefDlgProcA(m_hWnd, m_nCurrentMessage, m_wCurrentParam, m_lCurrentParam);
  // Cleared in case the system's procedure did not offer the message to us.
  m_bDefaultPending = FALSE;
  return result;
}

// --- dialogs -------------------------------------------------------------------

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
    dialog->m_hWnd = hWnd;
    ::SetWindowLongPtrA(hWnd, DWLP_USER, (LONG_PTR)dialog);
    return dialog->OnInitDialog();
  }

  // Messages before WM_INITDIALOG (the font, the window's creation) find no
  // dialog yet and get the default processing.
  CDialog* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  if (dialog->m_bDefaultPending) {
    dialog->m_bDefaultPending = FALSE;
    return FALSE;
  }

  LRESULT result = 0;
  if (!dialog->OnWndMsg(message, wParam, lParam, &result)) return FALSE;
  // The system takes this one's answer from the dialog procedure's return
  // value; all others from DWLP_MSGRESULT. A null drag icon means "use the
  // default", as returning FALSE does.
  if (message == WM_QUERYDRAGICON) return (INT_PTR)result;
  ::SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, (LONG_PTR)result);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  // Without a parent the application's main window owns the dialog, so that
  // it is disabled while this one runs (the About box over the main dialog).
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
  CWinApp* app = AfxGetApp();
  if (owner == nullptr && app != nullptr && app->m_pMainWnd != nullptr && app->m_pMainWnd != this)
    owner = app->m_pMainWnd->GetSafeHwnd();

  INT_PTR result = ::DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDTemplate),
                                     owner, &CDialog::DialogProc, (LPARAM)this);
  m_hWnd = nullptr;
  return result;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
  CDataExchange exchange = {FALSE, this};
  DoDataExchange(&exchange);
  return TRUE;
}

void CDialog::OnOK() {
  CDataExchange exchange = {TRUE, this};
  DoDataExchange(&exchange);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// --- painting ------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
  m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

HDC CPaintDC::GetSafeHdc() const { return m_hDC; }

CPaintDC::operator HDC() const { return m_hDC; }

// --- the application -----------------------------------------------------------

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp(const char* lpszAppName)
    : m_pszAppName(lpszAppName), m_hInstance(nullptr), m_pMainWnd(nullptr), m_pPreviousApp(g_pApp) {
  g_pApp = this;
}

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = m_pPreviousApp;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::OnHelp() {}

BOOL CWinApp::Enable3dControlsStatic() { return TRUE; }

CWinApp* AfxGetApp() { return g_pApp; }

int AfxWinMain() {
  // Before anything reads a drive: an empty drive must fail quietly.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
