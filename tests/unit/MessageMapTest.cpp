// Message-map dispatch: which handler a message reaches, without a window.
#include "Afx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The maps below list kStart once and kTwice twice. kAppOnly is in no dialog's map, only in
// CProbeApp's, so a handler that runs for it proves the command left the window.
constexpr UINT kStart = 1007;
constexpr UINT kTwice = 1010;
constexpr UINT kAppOnly = 4242;

// Never gets a window: the tests call OnWndMsg directly. OnOK and OnCancel therefore log without
// calling the base versions, which would try to end a dialog that is not running.
class CProbeDlg : public CDialog {
 public:
  CProbeDlg() : CDialog(102) {}

  std::string m_log;

 protected:
  void OnOK() override { m_log += "OnOK;"; }
  void OnCancel() override { m_log += "OnCancel;"; }
  void OnFirst() { m_log += "first;"; }
  void OnSecond() { m_log += "second;"; }
  void OnSysCommand(UINT nID, LPARAM lParam) {
    char text[64];
    snprintf(text, sizeof text, "sys %X %ld;", nID, (long)lParam);
    m_log += text;
  }
  // A made-up value that is only compared, never used as a cursor.
  HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(0x1234); }

  DECLARE_MESSAGE_MAP()
};

// Order matters for the two kTwice entries: swapping them would turn the expected "first;" into
// "second;". IDOK and IDCANCEL are left out on purpose of the table's cases, which need them to
// fall through to CDialog's map.
BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_QUERYDRAGICON()
  ON_BN_CLICKED(kStart, &CProbeDlg::OnOK)
  ON_COMMAND(kTwice, &CProbeDlg::OnFirst)
  ON_COMMAND(kTwice, &CProbeDlg::OnSecond)
END_MESSAGE_MAP()

// A class further down: its own entries come before its bases'.
class CDerivedProbeDlg : public CProbeDlg {
 protected:
  void OnOwnCancel() { m_log += "own cancel;"; }

  // Gives the class a map of its own, chained to CProbeDlg's by the BEGIN_MESSAGE_MAP below.
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedProbeDlg, CProbeDlg)
  ON_COMMAND(IDCANCEL, &CDerivedProbeDlg::OnOwnCancel)
END_MESSAGE_MAP()

struct Case {
  const char* what;
  UINT message;
  // For WM_COMMAND the low word is the id and the high word the notification code. BN_CLICKED is
  // 0, so a bare kTwice equals a click, while MAKEWPARAM(kStart, 1) is 0x103EF and matches no
  // click entry.
  WPARAM wParam;
  BOOL handled;
  // The whole expected log; "" means that no handler ran.
  const char* log;
};

const Case kCases[] = {
    {"the start button's click reaches the overridden OnOK", WM_COMMAND,
     MAKEWPARAM(kStart, BN_CLICKED), TRUE, "OnOK;"},
    {"another notification from the start button is no click", WM_COMMAND,
     MAKEWPARAM(kStart, 1), FALSE, ""},
    {"IDOK goes on to the dialog's map and the virtual OnOK", WM_COMMAND,
     MAKEWPARAM(IDOK, BN_CLICKED), TRUE, "OnOK;"},
    {"IDCANCEL goes on to the dialog's map and the virtual OnCancel", WM_COMMAND,
     MAKEWPARAM(IDCANCEL, BN_CLICKED), TRUE, "OnCancel;"},
    {"the first of two entries for one id wins", WM_COMMAND, kTwice, TRUE, "first;"},
    {"an id that no map lists is not handled", WM_COMMAND, 999, FALSE, ""},
    {"a system command arrives unmasked", WM_SYSCOMMAND, 0xF060, TRUE, "sys F060 77;"},
    {"the About range is the handler's to mask", WM_SYSCOMMAND, 0x10013, TRUE, "sys 10013 77;"},
    {"a message that no map lists is not handled", WM_PAINT, 0, FALSE, ""},
};

TEST(MessageMap, DispatchesToTheFirstMatchingHandler) {
  for (const Case& c : kCases) {
    CProbeDlg dialog;
    // Starts at -1 so that the 0 expected of a handled message must have been written by the
    // dispatch.
    LRESULT result = -1;
    EXPECT_EQ(c.handled, dialog.OnWndMsg(c.message, c.wParam, 77, &result)) << c.what;
    EXPECT_EQ(c.log, dialog.m_log) << c.what;
    if (c.handled) {
      EXPECT_EQ(0, result) << c.what;
    }
  }
}

TEST(MessageMap, HandlerResultIsTheMessageResult) {
  CProbeDlg dialog;
  LRESULT result = 0;
  ASSERT_TRUE(dialog.OnWndMsg(WM_QUERYDRAGICON, 0, 0, &result));
  EXPECT_EQ(0x1234, result);
}

TEST(MessageMap, DerivedEntriesComeBeforeTheBases) {
  CDerivedProbeDlg dialog;
  LRESULT result = 0;
  EXPECT_TRUE(dialog.OnWndMsg(WM_COMMAND, IDCANCEL, 0, &result));
  EXPECT_EQ("own cancel;", dialog.m_log);
  // What the derived map does not list still reaches the bases' entries.
  EXPECT_TRUE(dialog.OnWndMsg(WM_COMMAND, MAKEWPARAM(kStart, BN_CLICKED), 0, &result));
  // The log accumulates over both calls, so this also shows that the second command did not run
  // OnOwnCancel again.
  EXPECT_EQ("own cancel;OnOK;", dialog.m_log);
}

class CProbeApp : public CWinApp {
 public:
  int m_nCommands = 0;

 protected:
  void OnAppCommand() { ++m_nCommands; }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeApp, CWinApp)
  ON_COMMAND(kAppOnly, &CProbeApp::OnAppCommand)
END_MESSAGE_MAP()

TEST(MessageMap, CommandsNoWindowHandlesGoOnToTheApplication) {
  // Fetched before the probe application exists, since constructing that one replaces the current
  // application until the inner scope ends.
  CWinApp* program = AfxGetApp();
  {
    CProbeApp app;
    ASSERT_EQ(&app, AfxGetApp());
    CProbeDlg dialog;
    LRESULT result = 0;
    EXPECT_TRUE(dialog.OnWndMsg(WM_COMMAND, kAppOnly, 0, &result));
    EXPECT_EQ(1, app.m_nCommands);
    // Only commands: other messages stay with the window.
    EXPECT_FALSE(dialog.OnWndMsg(WM_PAINT, kAppOnly, 0, &result));
  }
  // The program's own application object is the application again.
  EXPECT_EQ(program, AfxGetApp());
}

}  // namespace
