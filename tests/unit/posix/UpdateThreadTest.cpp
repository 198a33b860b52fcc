// The update on its own thread, in the twin: everything the user can do to
// the dialog while the files are copied (Esc, Enter, the close box, WM_CLOSE,
// a second click of the hidden button) neither ends the dialog nor starts a
// second update, a log-off or shut-down is refused meanwhile, and the
// progress bar ends full. The Windows build's counterpart drives the real
// program under Wine (tests/wine/busy-update.sh): here the catalog start
// would find no stand-in, there the shell would say so in a box.
#include "Afx.h"
#include "Translations.h"
#include "UpdaterDlg.h"
#include "platform/Sandbox.h"
#include "unit/ExampleContext.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

#define WM_QV_ASK_END_SESSION (WM_APP + 20)
#define WM_QV_CATALOG_ENDS (WM_APP + 21)

// Queues the user's actions behind the posted start command, so that each
// arrives after the update has started and before it can end.
class CPressingDlg : public CUpdaterDlg {
 public:
  explicit CPressingDlg(const CUpdateContext& context) : CUpdaterDlg(context) {}
  int m_nHighestPosition = -1;
  int m_nProgressMessages = 0;
  // What the dialog answered a log-off before the update and during it.
  LRESULT m_nEndSessionBefore = -1;
  LRESULT m_nEndSessionDuring = -1;

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CUpdaterDlg::OnInitDialog();
    m_nEndSessionBefore = ::SendMessageA(m_hWnd, WM_QUERYENDSESSION, 0, 0);
    // Handled after the start click, before the update thread's end: the
    // thread posts that only once it has copied.
    PostMessage(WM_QV_ASK_END_SESSION);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessage(WM_CLOSE);
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), (LPARAM)::GetDlgItem(m_hWnd, IDC_START));
    return result;
  }

  LRESULT OnAskEndSession(WPARAM, LPARAM) {
    m_nEndSessionDuring = ::SendMessageA(m_hWnd, WM_QUERYENDSESSION, 0, 0);
    return 0;
  }

  LRESULT OnSeenProgress(WPARAM wParam, LPARAM lParam) {
    if ((int)wParam > m_nHighestPosition) m_nHighestPosition = (int)wParam;
    m_nProgressMessages++;
    return OnProgress(wParam, lParam);
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPressingDlg, CUpdaterDlg)
  ON_MESSAGE(WM_QV_ASK_END_SESSION, &CPressingDlg::OnAskEndSession)
  ON_MESSAGE(WM_QV_PROGRESS, &CPressingDlg::OnSeenProgress)
END_MESSAGE_MAP()

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A release of 3 MiB in the sandbox and the update context pointing at it,
// given back as it was at the end.
class UpdateThread : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = SandboxDir();
    ASSERT_TRUE(CreateDirectoryA(dir + "CAT", nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir + "CAT\\APLI", nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir + "CAT\\LOG", nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir + "CAT\\APLI\\translations", nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir + "PGM", nullptr));
    ASSERT_TRUE(WriteWholeFile(dir + "CAT\\APLI\\translations\\quorva_00.ini", "[TEXT]\r\nMG922001=Updating\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir + "CAT\\APLI\\PARTS.DAT", "old"));
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\VERSION.INI", "REL 4.30\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\PARTS.DAT", std::string(3 << 20, 'p')));
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\NEW.DAT", "new"));
    LoadTranslations(0, dir + "CAT\\APLI\\");

    context = ExampleContext(dir, "CAT\\BACKUP\\");
  }

  // One update that ended by itself: the release installed, the log the
  // announcement and the success line.
  void ExpectOneNormalEnd(INT_PTR result) {
    EXPECT_EQ(IDOK, result) << "the dialog ended otherwise than by the update's end";
    std::string log;
    ASSERT_TRUE(ReadWholeFile(dir + "CAT\\LOG\\Lintrosk.log", &log));
    EXPECT_EQ(2, CountLines(log)) << log;
    EXPECT_NE(std::string::npos, log.find("REL 4.20 -> REL 4.30")) << log;
    EXPECT_NE(std::string::npos, log.find("An update of a program succeeded.")) << log;
    std::string parts;
    ASSERT_TRUE(ReadWholeFile(dir + "CAT\\APLI\\PARTS.DAT", &parts));
    EXPECT_EQ(std::string(3 << 20, 'p'), parts);
  }

  CString dir;
  CUpdateContext context;
};

TEST_F(UpdateThread, KeysAndClosingDuringTheCopyNeitherEndTheDialogNorStartAgain) {
  CPressingDlg dialog(context);
  INT_PTR result = dialog.DoModal();

  ExpectOneNormalEnd(result);
  EXPECT_EQ(1000, dialog.m_nHighestPosition) << "the progress bar did not end full";
  EXPECT_EQ(TRUE, dialog.m_nEndSessionBefore) << "a log-off was refused before the update began";
  EXPECT_EQ(FALSE, dialog.m_nEndSessionDuring) << "a log-off was let through in the middle of the update";
}

// Each position posted is a repaint of the bar; with many small files the
// bar moves with nearly every copy, and it used to be posted each time, up
// to a thousand repaints, more work than the copies where drawing is slow.
// Twice a second at most, whatever the machine's speed, and the full bar.
TEST_F(UpdateThread, ProgressIsPostedAtMostTwiceASecond) {
  ASSERT_TRUE(CreateDirectoryA(dir + "PGM\\SMALL", nullptr));
  for (int i = 0; i < 400; i++) {
    ASSERT_TRUE(WriteWholeFile(dir + "PGM\\SMALL\\" + std::to_string(i).c_str() + ".DAT", std::string(4096, 's')));
  }
  CPressingDlg dialog(context);
  DWORD dwStart = GetTickCount();
  INT_PTR result = dialog.DoModal();
  DWORD dwElapsed = GetTickCount() - dwStart;

  ExpectOneNormalEnd(result);
  EXPECT_EQ(1000, dialog.m_nHighestPosition) << "the progress bar did not end full";
  EXPECT_LE(dialog.m_nProgressMessages, (int)(dwElapsed / CUpdate::kProgressInterval) + 2)
      << "positions posted in " << dwElapsed << " ms";
}

// The catalog runs as the update starts, so the box about it is up. A
// WM_CLOSE and an Esc arrive meanwhile; then the catalog ends, and OK is
// pressed. The close request used to end the dialog under the box, and
// after OK the update thread copied on while the program ended. A log-off
// asked while the box waits is let through: nothing has changed yet (it
// used to be refused, and an unattended PC hung on the box).
class CClosingDlg : public CUpdaterDlg {
 public:
  CClosingDlg(const CUpdateContext& context, HANDLE hCatalog, int nAnswer)
      : CUpdaterDlg(context), m_hCatalog(hCatalog), m_nAnswer(nAnswer) {}
  LRESULT m_nEndSessionAtBox = -1;

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CUpdaterDlg::OnInitDialog();
    PostMessage(WM_CLOSE);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessage(WM_QV_CATALOG_ENDS);
    return result;
  }

  // The catalog ends, and the box's OK is pressed.
  LRESULT OnCatalogEnds(WPARAM, LPARAM) {
    m_nEndSessionAtBox = ::SendMessageA(m_hWnd, WM_QUERYENDSESSION, 0, 0);
    CloseHandle(m_hCatalog);
    EXPECT_EQ(1, write(m_nAnswer, "\n", 1));
    return 0;
  }

  DECLARE_MESSAGE_MAP()

 private:
  HANDLE m_hCatalog;
  int m_nAnswer;
};

BEGIN_MESSAGE_MAP(CClosingDlg, CUpdaterDlg)
  ON_MESSAGE(WM_QV_CATALOG_ENDS, &CClosingDlg::OnCatalogEnds)
END_MESSAGE_MAP()

TEST_F(UpdateThread, CloseRequestsWhileTheCatalogRunsDoNotEndTheDialog) {
  HANDLE hCatalog = CreateMutexA(nullptr, TRUE, "vorex");
  ASSERT_NE(nullptr, hCatalog);
  // The box reads its answer from stdin: a pipe for the test's while.
  int answer[2];
  ASSERT_EQ(0, pipe(answer));
  int nSavedInput = dup(STDIN_FILENO);
  dup2(answer[0], STDIN_FILENO);
  close(answer[0]);

  CClosingDlg dialog(context, hCatalog, answer[1]);
  INT_PTR result = dialog.DoModal();

  dup2(nSavedInput, STDIN_FILENO);
  close(nSavedInput);
  close(answer[1]);
  ExpectOneNormalEnd(result);
  EXPECT_EQ(TRUE, dialog.m_nEndSessionAtBox) << "a log-off was refused while nothing had changed";
}

// The catalog starts on a thread of its own once the files are done, and the
// dialog answers meanwhile: close requests are refused until that start has
// returned. A log-off asked then goes through: the outcome is logged and
// nothing changes any more, and a catalog that cannot be started makes the
// shell show its box on that thread, which used to hold the session until
// someone answered it.
class CEndingDlg : public CUpdaterDlg {
 public:
  explicit CEndingDlg(const CUpdateContext& context) : CUpdaterDlg(context) {}
  LRESULT m_nEndSessionWhileStarting = -1;

 protected:
  LRESULT OnEnded(WPARAM wParam, LPARAM lParam) {
    LRESULT result = OnUpdateEnded(wParam, lParam);
    m_nEndSessionWhileStarting = ::SendMessageA(m_hWnd, WM_QUERYENDSESSION, 0, 0);
    PostMessage(WM_CLOSE);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return result;
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndingDlg, CUpdaterDlg)
  ON_MESSAGE(WM_QV_UPDATE_ENDED, &CEndingDlg::OnEnded)
END_MESSAGE_MAP()

TEST_F(UpdateThread, ALogOffWhileTheCatalogStartsGoesThrough) {
  CEndingDlg dialog(context);
  INT_PTR result = dialog.DoModal();

  ExpectOneNormalEnd(result);
  EXPECT_EQ(TRUE, dialog.m_nEndSessionWhileStarting) << "a log-off was refused once the outcome was logged";
}

}  // namespace
