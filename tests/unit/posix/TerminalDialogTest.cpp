// The twin's terminal dialog, end to end: a child process runs a dialog or a
// message box with stdin and stdout on pipes; the test checks what it
// printed, what it answered and what it left unread on stdin.
#include "Afx.h"
#include "ResourceTable.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildRun {
  int result = -100;
  std::string output;  // stdout up to the end of `body`
  std::string unread;  // what stdin still held afterwards
};

const char kUnreadMark[] = "--- unread ---\n";

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
  return text;
}

// `body`'s result comes back as the child's exit status (0..255).
ChildRun RunInChild(const std::string& input, const std::function<int()>& body) {
  int in[2], out[2];
  EXPECT_EQ(0, pipe(in));
  EXPECT_EQ(0, pipe(out));
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    int result = body();
    fputs(kUnreadMark, stdout);
    fputs(ReadAll(STDIN_FILENO).c_str(), stdout);
    fflush(stdout);
    _exit(result & 0xFF);
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ((ssize_t)input.size(), write(in[1], input.data(), input.size()));
  close(in[1]);
  std::string all = ReadAll(out[0]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  ChildRun run;
  if (WIFEXITED(status)) run.result = WEXITSTATUS(status);
  size_t mark = all.find(kUnreadMark);
  run.output = all.substr(0, mark);
  if (mark != std::string::npos) run.unread = all.substr(mark + sizeof kUnreadMark - 1);
  return run;
}

// The update dialog's template, driven as the program drives it.
class CTerminalProbeDlg : public CDialog {
 public:
  CTerminalProbeDlg() : CDialog(IDD_UPDATE) {}
  std::function<void(CTerminalProbeDlg&)> m_init;
  std::function<void(CTerminalProbeDlg&)> m_start;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (m_init) m_init(*this);
    return TRUE;
  }
  void OnStart() {
    if (m_start) m_start(*this);
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTerminalProbeDlg, CDialog)
  ON_BN_CLICKED(IDC_START, &CTerminalProbeDlg::OnStart)
END_MESSAGE_MAP()

const char kTemplateLines[] =
    "  1004: message\n"
    "  1005: now version\n"
    "  1001: Static\n"
    "  1006: new version\n"
    "  1002: Static\n"
    "  -1: ->\n";

TEST(TerminalDialog, PostedStartRunsWithoutReadingInputAndPrintsEachChange) {
  ChildRun run = RunInChild("cancel\nmore\n", [] {
    CTerminalProbeDlg dialog;
    dialog.m_init = [](CTerminalProbeDlg& d) {
      d.SetWindowText("Update 1.0");
      d.SetDlgItemText(IDC_GUIDANCE, "First line\r\nSecond line");
      ::ShowWindow(::GetDlgItem(d.m_hWnd, IDC_START), SW_HIDE);
      ::PostMessageA(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                    (LPARAM)::GetDlgItem(d.m_hWnd, IDC_START));
    };
    dialog.m_start = [](CTerminalProbeDlg& d) {
      d.SetDlgItemText(IDC_GUIDANCE, "Done");
      d.SetDlgItemText(IDC_GUIDANCE, "Done");  // no change, nothing printed
      d.EndDialog(IDOK);
    };
    return (int)dialog.DoModal();
  });
  EXPECT_EQ(IDOK, run.result);
  EXPECT_EQ(std::string("dialog: Update 1.0\n") + kTemplateLines +
                "  1003: First line\n"
                "        Second line\n"
                "dialog: Update 1.0\n" + kTemplateLines + "  1003: Done\n",
            run.output);
  EXPECT_EQ("cancel\nmore\n", run.unread);
}

// Waiting with nothing to do, the dialog takes lines: end of input and
// "cancel" are Esc; any other line is ignored.
TEST(TerminalDialog, EndOfInputOrCancelLineClosesAsEsc) {
  struct {
    const char* input;
    const char* unread;
  } cases[] = {
      {"", ""},
      {"cancel\nafter\n", "after\n"},
      {"hello\r\ncancel\r\nafter\n", "after\n"},
      {"something\n", ""},
      {"cancel", ""},
  };
  for (const auto& c : cases) {
    ChildRun run = RunInChild(c.input, [] {
      CTerminalProbeDlg dialog;
      return (int)dialog.DoModal();
    });
    EXPECT_EQ(IDCANCEL, run.result) << c.input;
    EXPECT_EQ(c.unread, run.unread) << c.input;
    EXPECT_EQ(0u, run.output.find("dialog: \n  1007: ")) << run.output;
  }
}

TEST(TerminalDialog, MessageBoxAnswersOKForAnyLineAndZeroAtEnd) {
  auto box = [] { return ::MessageBoxA(nullptr, "Close the catalog.", "MessageBox", MB_ICONERROR | MB_OK); };
  struct {
    const char* input;
    int result;
    const char* unread;
  } cases[] = {
      {"\n", IDOK, ""},
      {"yes\nnext\n", IDOK, "next\n"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    ChildRun run = RunInChild(c.input, box);
    EXPECT_EQ(c.result, run.result) << c.input;
    EXPECT_EQ("message box: MessageBox\n  Close the catalog.\n", run.output);
    EXPECT_EQ(c.unread, run.unread) << c.input;
  }
}

// Texts are in the ANSI code page and reach the terminal as UTF-8, both the
// program's own and the template's.
TEST(TerminalDialog, TextsAreConvertedFromTheCodePage) {
  const bool japanese = GetACP() == 932;
  const char* ansi = japanese ? "\x82\xa0\x83\x41 \xb1" : "caf\xe9";
  const char* utf8 = japanese ? "あア ｱ" : "café";
  ChildRun run = RunInChild("", [ansi] { return ::MessageBoxA(nullptr, ansi, ansi, MB_OK); });
  EXPECT_EQ(std::string("message box: ") + utf8 + "\n  " + utf8 + "\n", run.output);

  // The About box's caption: Japanese in the script, "?" where code page
  // 1252 has no spelling, as Windows converts it.
  run = RunInChild("", [] {
    CDialog about(IDD_ABOUTBOX);
    return (int)about.DoModal();
  });
  EXPECT_EQ(IDCANCEL, run.result);
  const char* caption = japanese ? "quorvaneのﾊﾞｰｼﾞｮﾝ情報" : "quorvane??????????";
  EXPECT_EQ(std::string("dialog: ") + caption + "\n  -1: quorvane Version 1.0\n  1: OK\n", run.output);
}

// The table generated from the resource script holds the templates exactly.
TEST(TerminalDialog, ResourceTableMatchesTheScript) {
  const QvDialogResource* update = nullptr;
  const QvDialogResource* about = nullptr;
  for (int i = 0; i < g_qvResources.dialogCount; ++i) {
    if (g_qvResources.dialogs[i].id == IDD_UPDATE) update = &g_qvResources.dialogs[i];
    if (g_qvResources.dialogs[i].id == IDD_ABOUTBOX) about = &g_qvResources.dialogs[i];
  }
  ASSERT_NE(nullptr, update);
  ASSERT_NE(nullptr, about);
  EXPECT_EQ(0x90C800C0u, update->style);
  EXPECT_EQ(0x00040000u, update->exStyle);
  EXPECT_EQ(351, update->cx);
  EXPECT_EQ(161, update->cy);
  const int ids[] = {IDC_START, IDC_MESSAGE, -1, IDC_NOW_LABEL, IDC_NOW_VERSION,
                     IDC_NEW_LABEL, IDC_NEW_VERSION, -1, IDC_GUIDANCE};
  ASSERT_EQ(9, update->controlCount);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(ids[i], update->controls[i].id) << i;
    EXPECT_TRUE(update->controls[i].style & WS_VISIBLE) << i;
  }
  EXPECT_STREQ("Button", update->controls[0].className);
  EXPECT_STREQ("は　い", update->controls[0].text);
  EXPECT_EQ(0x50010001u, update->controls[0].style);  // child, visible, tab stop, default button

  EXPECT_EQ(0x80C800C0u, about->style);
  EXPECT_STREQ("quorvaneのﾊﾞｰｼﾞｮﾝ情報", about->caption);
  ASSERT_EQ(3, about->controlCount);
  EXPECT_STREQ("", about->controls[0].text);  // the icon
  EXPECT_EQ(IDOK, about->controls[2].id);
}

}  // namespace
