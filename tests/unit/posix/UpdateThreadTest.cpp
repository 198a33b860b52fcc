// The update on its own thread, in the twin: everything the user can do to
// the dialog while the files are copied (Esc, Enter, the close box, WM_CLOSE,
// a second click of the hidden button) neither ends the dialog nor starts a
// second update, and the progress bar ends full. The Windows build's
// counterpart drives the real program under Wine (tests/wine/update-keys.sh):
// here the catalog start would find no stand-in, there the shell would say so
// in a box.
#include "Afx.h"
#include "Translations.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"
#include "platform/Sandbox.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Queues the user's actions behind the posted start command, so that each
// arrives after the update has started and before it can end.
class CPressingDlg : public CUpdaterDlg {
 public:
  int m_nHighestPosition = -1;

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CUpdaterDlg::OnInitDialog();
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessage(WM_CLOSE);
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), (LPARAM)::GetDlgItem(m_hWnd, IDC_START));
    return result;
  }

  LRESULT OnSeenProgress(WPARAM wParam, LPARAM lParam) {
    if ((int)wParam > m_nHighestPosition) m_nHighestPosition = (int)wParam;
    return OnProgress(wParam, lParam);
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPressingDlg, CUpdaterDlg)
  ON_MESSAGE(WM_QV_PROGRESS, &CPressingDlg::OnSeenProgress)
END_MESSAGE_MAP()

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(UpdateThread, KeysAndClosingDuringTheCopyNeitherEndTheDialogNorStartAgain) {
  CString dir = SandboxDir();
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

  if (AfxGetApp() == nullptr) new CUpdaterApp;
  CUpdaterApp* app = static_cast<CUpdaterApp*>(AfxGetApp());
  // The context as it was, given back at the end.
  CString saved[5] = {app->m_strLocalVersion, app->m_strNewVersion, app->m_strInstallDir,
                      app->m_strSourceDir, app->m_strBackupDir};
  int32_t nSavedPkgKbn = app->m_nPkgKbn;
  app->m_strLocalVersion = "REL 4.20";
  app->m_strNewVersion = "REL 4.30";
  app->m_strInstallDir = dir + "CAT\\APLI\\";
  app->m_strSourceDir = dir + "PGM\\";
  app->m_strBackupDir = dir + "CAT\\BACKUP\\";
  app->m_nPkgKbn = 1;

  CPressingDlg dialog;
  INT_PTR result = dialog.DoModal();

  app->m_strLocalVersion = saved[0];
  app->m_strNewVersion = saved[1];
  app->m_strInstallDir = saved[2];
  app->m_strSourceDir = saved[3];
  app->m_strBackupDir = saved[4];
  app->m_nPkgKbn = nSavedPkgKbn;

  EXPECT_EQ(IDOK, result) << "the dialog ended otherwise than by the update's end";
  std::string log;
  ASSERT_TRUE(ReadWholeFile(dir + "CAT\\LOG\\Lintrosk.log", &log));
  EXPECT_EQ(2, CountLines(log)) << log;
  EXPECT_NE(std::string::npos, log.find("REL 4.20 -> REL 4.30")) << log;
  EXPECT_NE(std::string::npos, log.find("An update of a program succeeded.")) << log;
  std::string parts;
  ASSERT_TRUE(ReadWholeFile(dir + "CAT\\APLI\\PARTS.DAT", &parts));
  EXPECT_EQ(std::string(3 << 20, 'p'), parts);
  EXPECT_EQ(1000, dialog.m_nHighestPosition) << "the progress bar did not end full";
}

}  // namespace
