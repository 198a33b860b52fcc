// The window side of the framework: command targets with static message
// maps, windows, modal dialogs from resource templates, the application
// object and its start-up.
//
// The Windows build runs real dialogs (DialogBoxParamA); the POSIX twin runs
// the same classes as a terminal dialog. Message maps and their dispatch are
// common to both.
#pragma once

#include "Module.h"
#include "String.h"

class CCmdTarget;
class CWnd;

// What DoDataExchange is given: the direction of the exchange and the dialog.
class CDataExchange {
 public:
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

typedef void (CCmdTarget::*AFX_PMSG)();
typedef void (CCmdTarget::*AFX_PMSG_WL)(UINT, LPARAM);
typedef HCURSOR (CCmdTarget::*AFX_PMSG_CURSOR)();
typedef LRESULT (CCmdTarget::*AFX_PMSG_MSG)(WPARAM, LPARAM);

// What a handler of a message map takes and returns.
enum AfxSig {
  AfxSig_end = 0,
  AfxSig_vv,   // void Handler()
  AfxSig_vwl,  // void Handler(UINT nID, LPARAM lParam)
  AfxSig_hv,   // HCURSOR Handler()
  AfxSig_lwl,  // LRESULT Handler(WPARAM wParam, LPARAM lParam)
};

// One entry of a message map. WM_COMMAND entries match the control id in
// nID..nLastID and the notification code nCode (HIWORD of wParam); entries
// for other messages match the message alone. Exactly one of the four
// handler pointers is set, the one that nSig names.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  AfxSig nSig;
  AFX_PMSG pfn;
  AFX_PMSG_WL pfnWL;
  AFX_PMSG_CURSOR pfnCursor;
  AFX_PMSG_MSG pfnMessage;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// A class with a map declares it in its body, and defines it once:
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(IDC_START, &CMyDlg::OnOK)
//   END_MESSAGE_MAP()
// Handlers are named with their class (&CMyDlg::OnOK); a virtual handler is
// called virtually. What a map does not list goes on to its base's map.
#define DECLARE_MESSAGE_MAP()                      \
 public:                                           \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
    using ThisClass [[maybe_unused]] = theClass;                                   \
    using TheBaseClass = baseClass;                                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                            \
  { 0, 0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr }                     \
  };                                                                                 \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                \
  }

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn), nullptr, nullptr, nullptr},
#define ON_BN_CLICKED(id, memberFxn) \
  {WM_COMMAND, BN_CLICKED, (UINT)(id), (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn), nullptr, nullptr, nullptr},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, nullptr, static_cast<AFX_PMSG_WL>(&ThisClass::OnSysCommand), nullptr, nullptr},
#define ON_WM_PAINT() \
  {WM_PAINT, 0, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint), nullptr, nullptr, nullptr},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, nullptr, nullptr, static_cast<AFX_PMSG_CURSOR>(&ThisClass::OnQueryDragIcon), nullptr},
// Any other message, with its two parameters; what the handler returns is
// the message's answer.
#define ON_MESSAGE(message, memberFxn) \
  {(UINT)(message), 0, 0, 0, AfxSig_lwl, nullptr, nullptr, nullptr, static_cast<AFX_PMSG_MSG>(memberFxn)},

class CCmdTarget {
 public:
  CCmdTarget();
  virtual ~CCmdTarget();

  // Looks the message up in this object's map, then in its bases' maps, and
  // calls the first handler that matches; FALSE when none does. *result gets
  // what the handler returns (0 for a handler that returns nothing).
  BOOL DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  virtual ~CWnd();

  HWND GetSafeHwnd() const;
  void SetWindowText(const char* text);
  void SetDlgItemText(int id, const char* text);
  // Without a caption the box is captioned with the application's name.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT rect) const;

  // One message from the window's procedure: through the message map, and a
  // WM_COMMAND that the window's maps do not handle on to the application's.
  // Remembers the message for Default() while the handler runs.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The system's default processing of the message being handled, as if the
  // window had not handled it. Every window of the framework is a dialog, so
  // that is the dialog's default processing.
  LRESULT Default();

  HWND m_hWnd;

 protected:
  // The message being handled, for Default().
  UINT m_nCurrentMessage;
  WPARAM m_wCurrentParam;
  LPARAM m_lCurrentParam;
  // Set by Default() while the system's dialog procedure runs for the current
  // message: the window then declines it once, so that the system's own
  // processing happens instead of calling the handler again.
  BOOL m_bDefaultPending;

  DECLARE_MESSAGE_MAP()
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual ~CDialog();

  // Creates the dialog from its template in the program's resources and runs
  // it modally: IDOK, IDCANCEL or what EndDialog was given; -1 when the
  // dialog could not be made.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  // The dialog and its controls exist; TRUE lets the system set the focus.
  virtual BOOL OnInitDialog();
  // IDOK: ends the dialog with IDOK.
  virtual void OnOK();
  // IDCANCEL (Esc, the close box): ends the dialog with IDCANCEL.
  virtual void OnCancel();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

  UINT m_nIDHelp;
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  // The one dialog procedure of every dialog: keeps `this` at WM_INITDIALOG
  // and sends each later message through the message map.
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// Painting of a window's client area, between BeginPaint and EndPaint.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  HDC GetSafeHdc() const;
  operator HDC() const;

  HDC m_hDC;
  PAINTSTRUCT m_ps;

 private:
  HWND m_hWnd;
};

class CWinApp : public CCmdTarget {
 public:
  // Registers the object as the process's one application.
  explicit CWinApp(const char* lpszAppName = nullptr);
  virtual ~CWinApp();

  virtual BOOL InitInstance();
  // The message loop of a program that keeps running after InitInstance;
  // ends with ExitInstance and returns its result.
  virtual int Run();
  // The exit code: 0.
  virtual int ExitInstance();

  // The standard help command: this program has no help to show.
  void OnHelp();
  // The three-dimensional look is the system's own today: TRUE, no effect.
  BOOL Enable3dControlsStatic();

  const char* m_pszAppName;
  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd;

  DECLARE_MESSAGE_MAP()

 private:
  // The application registered before this one, registered again when this
  // one goes (an application object made for a while, as in a test).
  CWinApp* m_pPreviousApp;
};

// The one application object, registered by CWinApp's constructor.
CWinApp* AfxGetApp();
// The framework's start-up: critical-error and open-file prompts off for the
// process, then InitInstance; Run only when it returned TRUE, else
// ExitInstance. Returns the exit code.
int AfxWinMain();
