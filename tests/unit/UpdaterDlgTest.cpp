// The update dialog as it opens: caption and texts from the translation
// table and the update context, the guidance for an idle and a running
// catalog, the hidden start button whose posted click reaches OnOK, and the
// About item on the system menu. OnOK is replaced here, so no update runs.
// Under Wine these need a display (xvfb-run).
#include "Afx.h"
#include "Translations.h"
#include "UpdaterDlg.h"
#include "platform/Sandbox.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the dialog showed when its start command arrived.
struct Seen {
  int nStarts = 0;
  std::string caption;
  std::string texts[8];  // by id - 1001
  BOOL bStartVisible = TRUE;
  int nBaseMenuItems = -1;
  int nMenuItems = -1;
  UINT lastIds[2] = {};
  std::string aboutText;
};

class CStartProbeDlg : public CUpdaterDlg {
 public:
  explicit CStartProbeDlg(const CUpdateContext& context) : CUpdaterDlg(context) {}
  Seen m_seen;

 protected:
  void OnOK() override {
    ++m_seen.nStarts;
    char text[256];
    ::GetWindowTextA(m_hWnd, text, sizeof text);
    m_seen.caption = text;
    for (int id = IDC_NOW_VERSION; id <= IDC_START; ++id) {
      ::GetDlgItemTextA(m_hWnd, id, text, sizeof text);
      m_seen.texts[id - IDC_NOW_VERSION] = text;
    }
    m_seen.bStartVisible = ::IsWindowVisible(::GetDlgItem(m_hWnd, IDC_START));

    HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
    if (menu != nullptr) {
      int count = ::GetMenuItemCount(menu);
      m_seen.nMenuItems = count;
      if (count >= 2) {
        m_seen.lastIds[0] = ::GetMenuItemID(menu, count - 2);
        m_seen.lastIds[1] = ::GetMenuItemID(menu, count - 1);
        ::GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
        m_seen.aboutText = text;
      }
      // The system's own menu, for the count of what was appended.
      ::GetSystemMenu(m_hWnd, TRUE);
      HMENU fresh = ::GetSystemMenu(m_hWnd, FALSE);
      m_seen.nBaseMenuItems = fresh != nullptr ? ::GetMenuItemCount(fresh) : -1;
    }
    CDialog::OnOK();
  }
};

// Loads a translation file with one text per key, each different, and sets
// the two versions of the update context for the dialog to show.
class UpdaterDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    CString dir = SandboxDir();
    CreateDirectoryA(dir + "translations", nullptr);
    ASSERT_TRUE(WriteWholeFile(dir + "translations\\quorva_00.ini",
                               "[TEXT]\r\n"
                               "IDC_APLNAME=Updater %s\r\n"
                               "IDC_LB001=Heading\r\n"
                               "IDC_LB002=Installed\r\n"
                               "IDC_LB003=Medium\r\n"
                               "IDC_BT001=Go\r\n"
                               "MG922001=Catalog idle\r\n"
                               "MB922001=Catalog running\r\n"));
    LoadTranslations(0, dir);
    context.strLocalVersion = "REL 4.20";
    context.strNewVersion = "REL 4.30";
  }

  CUpdateContext context;
};

const char* Text(const Seen& seen, int id) { return seen.texts[id - IDC_NOW_VERSION].c_str(); }

TEST_F(UpdaterDialog, OpensWithTextsAndStartsItselfThroughTheHiddenButton) {
  CStartProbeDlg dialog(context);
  EXPECT_EQ(IDOK, dialog.DoModal());
  const Seen& seen = dialog.m_seen;

  // The posted click arrives once, as a real click would.
  EXPECT_EQ(1, seen.nStarts);
  EXPECT_EQ("Updater REL 4.20", seen.caption);
  EXPECT_STREQ("Heading", Text(seen, IDC_MESSAGE));
  EXPECT_STREQ("Installed", Text(seen, IDC_NOW_LABEL));
  EXPECT_STREQ("REL 4.20", Text(seen, IDC_NOW_VERSION));
  EXPECT_STREQ("Medium", Text(seen, IDC_NEW_LABEL));
  EXPECT_STREQ("REL 4.30", Text(seen, IDC_NEW_VERSION));
  EXPECT_STREQ("Catalog idle", Text(seen, IDC_GUIDANCE));
  EXPECT_STREQ("Go", Text(seen, IDC_START));
  EXPECT_FALSE(seen.bStartVisible);

  // A separator and the About item, nothing more.
  EXPECT_EQ(seen.nBaseMenuItems + 2, seen.nMenuItems);
  EXPECT_EQ(0u, seen.lastIds[0]);
  EXPECT_EQ((UINT)IDM_ABOUTBOX, seen.lastIds[1]);
  CString about;
  ASSERT_TRUE(about.LoadString(IDS_ABOUTBOX));
  EXPECT_EQ(std::string(about), seen.aboutText);

  EXPECT_NE(nullptr, dialog.m_hIcon);
}

TEST_F(UpdaterDialog, GuidanceSaysSoWhenTheCatalogRunsAsTheDialogOpens) {
  HANDLE catalog = CreateMutexA(nullptr, FALSE, "vorex");
  ASSERT_NE(nullptr, catalog);
  CStartProbeDlg dialog(context);
  dialog.DoModal();
  CloseHandle(catalog);

  EXPECT_STREQ("Catalog running", Text(dialog.m_seen, IDC_GUIDANCE));
  EXPECT_EQ(1, dialog.m_seen.nStarts);
}

TEST_F(UpdaterDialog, EachDialogAppendsTheAboutItemToItsOwnMenuOnce) {
  for (int round = 0; round < 2; ++round) {
    CStartProbeDlg dialog(context);
    dialog.DoModal();
    EXPECT_EQ(dialog.m_seen.nBaseMenuItems + 2, dialog.m_seen.nMenuItems) << "dialog " << round + 1;
  }
}

}  // namespace
