// Modal dialogs from the program's own templates: initialisation, posted
// commands through the message map, default processing, window operations.
// Under Wine these need a display (xvfb-run).
#include "Afx.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Runs `init` inside OnInitDialog and records what reaches the handlers.
class CModalProbeDlg : public CDialog {
 public:
  explicit CModalProbeDlg(UINT nIDTemplate = IDD_ABOUTBOX) : CDialog(nIDTemplate) {}

  std::function<void(CModalProbeDlg&)> m_init;
  HWND m_hWndAtInit = nullptr;
  int m_nInits = 0;
  int m_nOKs = 0;
  int m_nCancels = 0;
  int m_nPaints = 0;
  WPARAM m_lastSysCommand = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ++m_nInits;
    m_hWndAtInit = m_hWnd;
    if (m_init) m_init(*this);
    return TRUE;
  }
  void OnOK() override {
    ++m_nOKs;
    CDialog::OnOK();
  }
  void OnCancel() override {
    ++m_nCancels;
    CDialog::OnCancel();
  }
  void OnSysCommand(UINT nID, LPARAM) {
    m_lastSysCommand = nID;
    Default();
  }
  void OnPaint() {
    ++m_nPaints;
    Default();
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CModalProbeDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(ModalDialog, PostedCommandReachesOnOKWhichEndsTheDialog) {
  CModalProbeDlg dialog;
  dialog.m_init = [](CModalProbeDlg& d) {
    EXPECT_TRUE(::PostMessageA(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));
    // Posted, not sent: nothing has run yet.
    EXPECT_EQ(0, d.m_nOKs);
  };
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ(1, dialog.m_nInits);
  EXPECT_NE(nullptr, dialog.m_hWndAtInit);
  EXPECT_EQ(1, dialog.m_nOKs);
  EXPECT_EQ(0, dialog.m_nCancels);
  EXPECT_EQ(nullptr, dialog.m_hWnd);
}

// The handler hands SC_CLOSE to Default(): the system closes the dialog as
// its close box does, through IDCANCEL and OnCancel, and Default() does not
// call the handler again.
TEST(ModalDialog, DefaultOfCloseCommandEndsWithCancel) {
  CModalProbeDlg dialog;
  dialog.m_init = [](CModalProbeDlg& d) { ::PostMessageA(d.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); };
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_EQ((WPARAM)SC_CLOSE, dialog.m_lastSysCommand);
  EXPECT_EQ(1, dialog.m_nCancels);
  EXPECT_EQ(0, dialog.m_nOKs);
}

TEST(ModalDialog, DefaultOfPaintDoesNotComeBackToTheHandler) {
  CModalProbeDlg dialog;
  dialog.m_init = [](CModalProbeDlg& d) {
    ::SendMessageA(d.m_hWnd, WM_PAINT, 0, 0);
    EXPECT_EQ(1, d.m_nPaints);
    ::PostMessageA(d.m_hWnd, WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(IDOK, dialog.DoModal());
  // The system may paint once more when the dialog shows; a Default() that
  // left the window unpainted would have been asked again and again.
  EXPECT_LE(dialog.m_nPaints, 3);
}

TEST(ModalDialog, WindowOperationsWorkOnTheRunningDialog) {
  CModalProbeDlg dialog;
  dialog.m_init = [](CModalProbeDlg& d) {
    char text[64];
    d.SetWindowText("Probe caption");
    ::GetWindowTextA(d.m_hWnd, text, sizeof text);
    EXPECT_STREQ("Probe caption", text);

    d.SetDlgItemText(IDOK, "Weiter");
    ::GetDlgItemTextA(d.m_hWnd, IDOK, text, sizeof text);
    EXPECT_STREQ("Weiter", text);

    EXPECT_FALSE(d.IsIconic());
    RECT rect;
    d.GetClientRect(&rect);
    EXPECT_GT(rect.right - rect.left, 0);
    EXPECT_GT(rect.bottom - rect.top, 0);

    HWND button = ::GetDlgItem(d.m_hWnd, IDOK);
    ASSERT_NE(nullptr, button);
    // The dialog itself is shown only after OnInitDialog; the button has
    // its own visible style until hidden.
    EXPECT_FALSE(::IsWindowVisible(d.m_hWnd));
    EXPECT_TRUE(::ShowWindow(button, SW_HIDE));
    EXPECT_FALSE(::ShowWindow(button, SW_HIDE));
    EXPECT_FALSE(::IsWindowVisible(button));

    // The About item's place: the system menu takes two more items.
    HMENU menu = ::GetSystemMenu(d.m_hWnd, FALSE);
    ASSERT_NE(nullptr, menu);
    int before = ::GetMenuItemCount(menu);
    EXPECT_TRUE(::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(::AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, "About"));
    EXPECT_EQ(before + 2, ::GetMenuItemCount(menu));
    EXPECT_EQ((UINT)IDM_ABOUTBOX, ::GetMenuItemID(menu, before + 1));

    // Posted, and the hidden button's click still arrives.
    ::PostMessageA(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)button);
  };
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ(1, dialog.m_nOKs);
}

// A command still queued for an ended dialog is not delivered to the next
// dialog, which may be given the same handle or the same object address.
TEST(ModalDialog, MessagesLeftForAnEndedDialogDoNotReachTheNextOne) {
  {
    CModalProbeDlg first;
    first.m_init = [](CModalProbeDlg& d) {
      ::PostMessageA(d.m_hWnd, WM_COMMAND, IDOK, 0);
      ::PostMessageA(d.m_hWnd, WM_COMMAND, IDOK, 0);
    };
    EXPECT_EQ(IDOK, first.DoModal());
    EXPECT_EQ(1, first.m_nOKs);
  }
  CModalProbeDlg second;
  second.m_init = [](CModalProbeDlg& d) { ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0); };
  EXPECT_EQ(IDCANCEL, second.DoModal());
  EXPECT_EQ(0, second.m_nOKs);
}

TEST(ModalDialog, MissingTemplateFailsWithoutInitialising) {
  CModalProbeDlg dialog(999);
  EXPECT_EQ(-1, dialog.DoModal());
  EXPECT_EQ(0, dialog.m_nInits);
}

TEST(ModalDialog, ProgramResourcesAreThere) {
  EXPECT_NE(nullptr, ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME)));
  EXPECT_EQ(nullptr, ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(999)));
  CString about;
  ASSERT_TRUE(about.LoadString(IDS_ABOUTBOX));
  // "quorvane " and, after the Japanese words, the mnemonic and the dots.
  EXPECT_EQ(0, strncmp(about, "quorvane ", 9));
  EXPECT_EQ(CString("(&A)..."), about.Right(7));
  EXPECT_FALSE(CString().LoadString(999));
}

}  // namespace
