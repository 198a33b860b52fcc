// Reads the dialogs of another process from outside, as a test sees them:
// every top-level dialog window (class "#32770") with its caption, whether
// it is visible, and each child control's id, class, visibility and text.
// Texts are printed in UTF-8, one window after the other:
//
//   dialog <visible|hidden> <caption>
//     <id> <class> <visible|hidden> <text>      (a CR LF in a text prints as \n)
//     system menu: <n> items | unreadable from another process
//     menu <id> <text>                           (a separator has the id 0 and no text)
//
//   qvinspect.exe list [SECONDS]     waits up to SECONDS (default 30) for a
//                                    visible dialog whose caption contains no
//                                    text in particular, then prints them all
//   qvinspect.exe wait TEXT [SECONDS]  waits for a visible dialog whose
//                                    caption contains TEXT (UTF-8), prints all
//   qvinspect.exe post TEXT MESSAGE WPARAM [MESSAGE WPARAM...]  posts each
//                                    MESSAGE (hex or decimal) with its WPARAM,
//                                    in order, to the visible dialog whose
//                                    caption contains TEXT
//   qvinspect.exe post-quit TEXT     posts WM_QUIT to the thread of the
//                                    visible dialog whose caption contains
//                                    TEXT, as PostQuitMessage on that thread
//                                    would leave it
//   qvinspect.exe probe TEXT [SECONDS]  waits up to SECONDS (default 30) for
//                                    a visible dialog whose caption contains
//                                    TEXT, then, until that window is gone,
//                                    sends it WM_NULL every 250 ms with
//                                    SendMessageTimeout and a 200 ms limit;
//                                    prints "probes N answered M
//                                    longest-silence-ms L": how many were
//                                    sent, how many answered within 200 ms,
//                                    and the longest time without an answer.
//                                    Before it, one line for each silence
//                                    (probes that went unanswered one after
//                                    the other), once it is over:
//                                    "silence at-ms S for-ms L from
//                                    HH:MM:SS.mmm": the last answer before
//                                    it (or the first probe) came S ms
//                                    after the first probe was sent, at
//                                    that local time, and the last probe
//                                    left unanswered returned L ms later.
//                                    Exit status 0 when L stayed below 2000
//   qvinspect.exe fits TEXT PROGRAM.exe ID [SECONDS]  waits up to SECONDS
//                                    (default 30) for a visible dialog whose
//                                    caption contains TEXT; makes the font
//                                    that dialog template ID of PROGRAM.exe
//                                    asks for, and measures each line of each
//                                    text static control in it against the
//                                    control's client width:
//                                      font <face asked for> <points> pt: <face drawn>
//                                        <fits|too-wide> <id> <text width>/<client width> <line>
//                                    Exit status 0 when every line fits
//   qvinspect.exe mutex NAME [SECONDS]    waits until a mutex NAME exists
//   qvinspect.exe nomutex NAME [SECONDS]  waits until none exists
// A first argument --desktop=NAME reads the windows of that desktop (the one
// that "wine explorer /desktop=NAME,..." runs the program in) instead of the
// default one.
// Exit status 0 when the dialog was found, 1 when not, 2 on a usage error.
// Windows only: it is built for the Wine tests and has no POSIX twin.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr,
                      nullptr);
  return out;
}

// A window's text. GetWindowTextW reads another process's window without
// waiting for it; a control whose text it cannot reach that way is asked
// with WM_GETTEXT, which only answers while that process takes messages.
std::wstring TextOf(HWND window) {
  wchar_t buffer[4096];
  int length = GetWindowTextW(window, buffer, 4096);
  if (length > 0) return std::wstring(buffer, length);
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                          &result) &&
      result > 0)
    return std::wstring(buffer, result);
  return std::wstring();
}

std::string Printable(const std::wstring& text) {
  std::string out;
  for (const char& ch : Utf8(text)) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
  wchar_t name[64];
  if (GetClassNameW(window, name, 64) && lstrcmpW(name, L"#32770") == 0)
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

std::vector<HWND> Dialogs() {
  std::vector<HWND> found;
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND FindDialog(const std::wstring& captionPart) {
  for (HWND window : Dialogs())
    if (IsWindowVisible(window) && TextOf(window).find(captionPart) != std::wstring::npos) return window;
  return nullptr;
}

HWND WaitForDialog(const std::wstring& captionPart, int seconds) {
  for (int tick = 0; tick < seconds * 10; ++tick) {
    HWND window = FindDialog(captionPart);
    if (window != nullptr) return window;
    Sleep(100);
  }
  return nullptr;
}

void PrintSystemMenu(HWND dialog) {
  HMENU menu = GetSystemMenu(dialog, FALSE);
  int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
  if (count < 0) {
    printf("  system menu: unreadable from another process\n");
    return;
  }
  printf("  system menu: %d items\n", count);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = L"";
    GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
    printf("  menu %u %s\n", GetMenuItemID(menu, i), Printable(text).c_str());
  }
}

void PrintDialogs() {
  for (HWND dialog : Dialogs()) {
    printf("dialog %s %s\n", IsWindowVisible(dialog) ? "visible" : "hidden", Printable(TextOf(dialog)).c_str());
    // Children in creation order, which is the template's order.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[64] = L"";
      GetClassNameW(child, name, 64);
      printf("  %d %s %s %s\n", static_cast<short>(GetDlgCtrlID(child)), Utf8(name).c_str(),
             IsWindowVisible(child) ? "visible" : "hidden", Printable(TextOf(child)).c_str());
    }
    PrintSystemMenu(dialog);
  }
  fflush(stdout);
}

// The wall clock, to the millisecond, as the program's own log and the
// files of a run tell it: a silence can then be set beside what the program
// was doing.
std::string ClockTime() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  char text[16];
  snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return text;
}

// A silence: the time from the last answer to the end of the last probe
// that went unanswered after it, printed once an answer (or the window's
// end) closes it.
void PrintSilence(DWORD probeStart, DWORD from, DWORD to, const std::string& clockFrom) {
  printf("silence at-ms %lu for-ms %lu from %s\n", (unsigned long)(from - probeStart),
         (unsigned long)(to - from), clockFrom.c_str());
  fflush(stdout);
}

// Windows calls a window that has not answered for 5 s "Not Responding";
// this asks for less than half of that.
int Probe(HWND dialog) {
  int sent = 0, answered = 0;
  const DWORD start = GetTickCount();
  DWORD lastAnswer = start;
  DWORD lastUnanswered = start;
  std::string lastAnswerClock = ClockTime();
  DWORD longestSilence = 0;
  while (IsWindow(dialog)) {
    DWORD_PTR result = 0;
    ++sent;
    BOOL ok = SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) != 0;
    DWORD now = GetTickCount();
    if (ok) ++answered;
    // A window that is gone did not fall silent: it ended.
    if (ok || !IsWindow(dialog)) {
      if (lastUnanswered != lastAnswer) PrintSilence(start, lastAnswer, lastUnanswered, lastAnswerClock);
      lastAnswer = lastUnanswered = now;
      lastAnswerClock = ClockTime();
    } else {
      lastUnanswered = now;
    }
    if (now - lastAnswer > longestSilence) longestSilence = now - lastAnswer;
    Sleep(250);
  }
  if (lastUnanswered != lastAnswer) PrintSilence(start, lastAnswer, lastUnanswered, lastAnswerClock);
  printf("probes %d answered %d longest-silence-ms %lu\n", sent, answered, (unsigned long)longestSilence);
  fflush(stdout);
  return longestSilence < 2000 ? 0 : 1;
}

// The font of a dialog template (DS_SETFONT), as the dialog manager makes
// it: the point size at the screen's DPI; the weight and italic of an
// extended template; any character set.
struct TemplateFont {
  int points = 0;
  int weight = FW_DONTCARE;
  BOOL italic = FALSE;
  std::wstring face;
};

// Skips a template's menu or class field: none, an ordinal, or a string.
const WORD* SkipNameOrOrdinal(const WORD* field) {
  if (*field == 0x0000) return field + 1;
  if (*field == 0xFFFF) return field + 2;
  while (*field++ != 0) {
  }
  return field;
}

// Reads the font of dialog template `id` in the resources of `program`.
BOOL ReadTemplateFont(const std::wstring& program, int id, TemplateFont& font) {
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return FALSE;
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const WORD* field = loaded != nullptr ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
  BOOL found = FALSE;
  if (field != nullptr) {
    // DLGTEMPLATEEX starts with version 1 and 0xFFFF, and has its style at
    // byte 12; DLGTEMPLATE starts with its style.
    const bool extended = field[0] == 1 && field[1] == 0xFFFF;
    DWORD style = extended ? MAKELONG(field[6], field[7]) : MAKELONG(field[0], field[1]);
    field += extended ? 13 : 9;  // the fixed header, up to the height
    field = SkipNameOrOrdinal(field);  // menu
    field = SkipNameOrOrdinal(field);  // class
    while (*field++ != 0) {  // caption
    }
    if (style & DS_SETFONT) {
      font.points = static_cast<short>(*field++);
      if (extended) {
        font.weight = *field++;
        font.italic = LOBYTE(*field++) != 0;  // then the character set
      }
      font.face = reinterpret_cast<const wchar_t*>(field);
      found = TRUE;
    }
  }
  FreeLibrary(module);
  return found;
}

// Static controls that draw their text (not an icon, a bitmap or a frame).
bool IsTextStatic(HWND control) {
  wchar_t name[64] = L"";
  GetClassNameW(control, name, 64);
  if (lstrcmpiW(name, L"Static") != 0) return false;
  switch (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
      return true;
    default:
      return false;
  }
}

// The text's lines, without their CR LF.
std::vector<std::wstring> LinesOf(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The face a font selected in `dc` resolved to. A replaced face answers to
// the name it was asked by, as family too; the outline metrics' face name
// is the one drawn.
std::wstring FaceUsed(HDC dc) {
  UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
  if (size == 0) {
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    return face;
  }
  std::vector<char> buffer(size);
  auto* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
  GetOutlineTextMetricsW(dc, size, metrics);
  return reinterpret_cast<const wchar_t*>(buffer.data() + reinterpret_cast<UINT_PTR>(metrics->otmpFaceName));
}

// A GDI font belongs to the process that made it (so under Wine, too), and
// the dialog's own cannot be used from here: the same font is made here
// from the template, and the prefix's font settings resolve its face as they
// do in the program. Client rectangles are read across processes.
int Fits(HWND dialog, const TemplateFont& font) {
  HDC screen = GetDC(nullptr);
  HFONT made = CreateFontW(-MulDiv(font.points, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, font.weight,
                           font.italic, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY, FF_DONTCARE,
                           font.face.c_str());
  HGDIOBJ previous = SelectObject(screen, made);
  printf("font %s %d pt: %s\n", Utf8(font.face).c_str(), font.points, Utf8(FaceUsed(screen)).c_str());
  int tooWide = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    std::wstring text = TextOf(child);
    if (text.empty() || !IsTextStatic(child)) continue;
    RECT client = {};
    GetClientRect(child, &client);
    for (const std::wstring& line : LinesOf(text)) {
      SIZE extent = {};
      GetTextExtentPoint32W(screen, line.c_str(), static_cast<int>(line.size()), &extent);
      const bool fits = extent.cx <= client.right;
      if (!fits) ++tooWide;
      printf("  %s %d %ld/%ld %s\n", fits ? "fits" : "too-wide", static_cast<short>(GetDlgCtrlID(child)), extent.cx,
             client.right, Utf8(line).c_str());
    }
  }
  SelectObject(screen, previous);
  DeleteObject(made);
  ReleaseDC(nullptr, screen);
  fflush(stdout);
  return tooWide == 0 ? 0 : 1;
}

int Usage() {
  fprintf(stderr,
          "usage: qvinspect list [SECONDS] | wait TEXT [SECONDS] | post TEXT MESSAGE WPARAM |\n"
          "       qvinspect post-quit TEXT | probe TEXT [SECONDS] |\n"
          "       qvinspect fits TEXT PROGRAM.exe ID [SECONDS] |\n"
          "       qvinspect mutex NAME [SECONDS] | nomutex NAME [SECONDS]\n");
  return 2;
}

}  // namespace

int main() {
  // The arguments as the caller wrote them: the narrow ones would be in the
  // ANSI code page, which cannot carry every caption.
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(Utf8(wargv[i]));
  std::vector<std::wstring> wide(wargv, wargv + argc);
  LocalFree(wargv);

  if (argc > 1 && argv[1].compare(0, 10, "--desktop=") == 0) {
    // The desktop appears once Wine's explorer has made it.
    HDESK desktop = nullptr;
    for (int tick = 0; tick < 1200 && desktop == nullptr; ++tick) {
      desktop = OpenDesktopW(wide[1].c_str() + 10, 0, FALSE, GENERIC_ALL);
      if (desktop == nullptr) Sleep(100);
    }
    if (desktop == nullptr || !SetThreadDesktop(desktop)) {
      fprintf(stderr, "qvinspect: cannot use desktop %s\n", argv[1].c_str() + 10);
      return 2;
    }
    argv.erase(argv.begin() + 1);
    wide.erase(wide.begin() + 1);
    --argc;
  }
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "list") {
    int seconds = argc > 2 ? atoi(argv[2].c_str()) : 30;
    if (WaitForDialog(L"", seconds) == nullptr) return 1;
    PrintDialogs();
    return 0;
  }
  if (command == "wait" && argc > 2) {
    int seconds = argc > 3 ? atoi(argv[3].c_str()) : 30;
    if (WaitForDialog(wide[2], seconds) == nullptr) return 1;
    PrintDialogs();
    return 0;
  }
  if (command == "probe" && argc > 2) {
    int seconds = argc > 3 ? atoi(argv[3].c_str()) : 30;
    HWND dialog = WaitForDialog(wide[2], seconds);
    if (dialog == nullptr) return 1;
    return Probe(dialog);
  }
  if (command == "fits" && argc > 4) {
    TemplateFont font;
    if (!ReadTemplateFont(wide[3], atoi(argv[4].c_str()), font)) {
      fprintf(stderr, "qvinspect: no dialog %s with a font in %s\n", argv[4].c_str(), argv[3].c_str());
      return 2;
    }
    int seconds = argc > 5 ? atoi(argv[5].c_str()) : 30;
    HWND dialog = WaitForDialog(wide[2], seconds);
    if (dialog == nullptr) return 1;
    return Fits(dialog, font);
  }
  if (command == "post" && argc > 4) {
    HWND dialog = FindDialog(wide[2]);
    if (dialog == nullptr) return 1;
    for (int i = 3; i + 1 < argc; i += 2)
      PostMessageW(dialog, strtoul(argv[i].c_str(), nullptr, 0), strtoul(argv[i + 1].c_str(), nullptr, 0), 0);
    return 0;
  }
  // A quit message belongs to a thread, not to a window.
  if (command == "post-quit" && argc > 2) {
    HWND dialog = FindDialog(wide[2]);
    if (dialog == nullptr) return 1;
    DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    return thread != 0 && PostThreadMessageW(thread, WM_QUIT, 0, 0) ? 0 : 1;
  }
  if ((command == "mutex" || command == "nomutex") && argc > 2) {
    const bool wanted = command == "mutex";
    int seconds = argc > 3 ? atoi(argv[3].c_str()) : 30;
    for (int tick = 0; tick < seconds * 10; ++tick) {
      HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide[2].c_str());
      if (mutex != nullptr) CloseHandle(mutex);
      if ((mutex != nullptr) == wanted) return 0;
      Sleep(100);
    }
    return 1;
  }
  return Usage();
}
