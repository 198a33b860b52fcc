// The window side of the framework: command targets with static message
// maps, windows, modal dialogs from resource templates, the application
// object and its start-up.
//
// The Windows build runs real dialogs (DialogBoxParamA); the POSIX twin runs
// the same classes as a terminal dialog. Message maps and their dispatch are
// common to both.
#pragma once

#include "String.h"

class CCmdTarget;
class CWnd;
class CDataExchange;

typedef void (CCmdTarget::*AFX_PMSG)();

// What a handler of a message map takes and returns.
enum AfxSig {
  AfxSig_end = 0,
  AfxSig_vv,   // void Handler()
  AfxSig_vwl,  // void Handler(UINT nID, LPARAM lParam)
  AfxSig_hv,   // HCURSOR Handler()
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  AfxSig nSig;
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                      \
 public:                                           \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
    typedef theClass ThisClass;                                                    \
    typedef baseClass TheBaseClass;                                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                            \
  { 0, 0, 0, 0, AfxSig_end, nullptr }                                                \
  };                                                                                 \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                \
  }

#define AFX_HANDLER(type, fn) reinterpret_cast<AFX_PMSG>(static_cast<type>(fn))

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_vv, AFX_HANDLER(void (CCmdTarget::*)(), memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) \
  {WM_COMMAND, BN_CLICKED, (UINT)(id), (UINT)(id), AfxSig_vv, AFX_HANDLER(void (CCmdTarget::*)(), memberFxn)},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, AFX_HANDLER(void (CCmdTarget::*)(UINT, LPARAM), &ThisClass::OnSysCommand)},
#define ON_WM_PAINT() \
  {WM_PAINT, 0, 0, 0, AfxSig_vv, AFX_HANDLER(void (CCmdTarget::*)(), &ThisClass::OnPaint)},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, AFX_HANDLER(HCURSOR (CCmdTarget::*)(), &ThisClass::OnQueryDragIcon)},

class CCmdTarget {
 public:
  CCmdTarget();
  virtual ~CCmdTarget();

  // Looks the message up in this object's map and its bases' maps and calls
  // the first handler that matches; FALSE when none does.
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
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT rect) const;

  // Default processing of the message being handled.
  LRESULT Default();

  HWND m_hWnd;

 protected:
  // The message being handled, for Default().
  UINT m_nCurrentMessage;
  WPARAM m_wCurrentParam;
  LPARAM m_lCurrentParam;

  DECLARE_MESSAGE_MAP()
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual ~CDialog();

  // IDOK, IDCANCEL or what EndDialog gave; -1 when the dialog could not be made.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

  UINT m_nIDHelp;
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()
};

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
  explicit CWinApp(const char* lpszAppName = nullptr);
  virtual ~CWinApp();

  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();

  void OnHelp();
  BOOL Enable3dControlsStatic();

  const char* m_pszAppName;
  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd;

  DECLARE_MESSAGE_MAP()
};

// The one application object, registered by CWinApp's constructor.
CWinApp* AfxGetApp();
// The module that holds the program's resources.
HINSTANCE AfxGetResourceHandle();
// The framework's start-up: prompts off, InitInstance, then Run only when it
// returned TRUE, then ExitInstance. Returns the exit code.
int AfxWinMain();
