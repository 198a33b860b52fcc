// The window operations for the twin's terminal dialog: dialogs and their
// controls are records in memory built from the generated resource table,
// posted messages wait in one queue that the modal loop drains, and what
// Windows would draw is printed on stdout (see WinUser.h for the format).
//
// Any thread may post: the queue and the set of live windows change under
// one lock, and a post wakes the modal loop through a pipe, which it watches
// beside stdin. Everything else runs on the dialog thread.
#include "TwinInternal.h"
#include "ResourceTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::string text;
};

struct HMENU__ {
  std::vector<MenuItem> items;
};

struct HICON__ {
  UINT id;
};

struct HDC__ {
  HWND window;
};

// A dialog, or one of its controls (parent set, no controls of its own).
struct HWND__ {
  HWND parent = nullptr;
  int id = 0;
  std::string className;
  std::string text;  // ANSI code page
  DWORD style = 0;
  RECT client = {0, 0, 0, 0};

  // Progress bars only.
  LONG rangeMin = 0;
  LONG rangeMax = 100;
  LONG position = 0;
  int tenthsPrinted = 0;

  // Dialogs only.
  std::vector<std::unique_ptr<HWND__>> controls;
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  bool hasSystemMenu = false;
  HMENU__ systemMenu;
  HICON icons[2] = {nullptr, nullptr};
  bool ended = false;
  INT_PTR result = 0;
  bool shown = false;     // printed once: later changes print again
  std::string printed;    // what was printed last
  HDC__ dc = {nullptr};
};

namespace {

struct PostedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// g_windows is read by any thread that posts, and changed by the dialog
// thread under g_postLock; g_queue is used under g_postLock only.
std::mutex g_postLock;
std::set<HWND> g_windows;
std::set<HMENU> g_menus;
std::deque<PostedMessage> g_queue;
bool g_progressClassRegistered = false;

// The pipe through which a post wakes the modal loop: read end, write end.
int* WakePipe() {
  static int ends[2] = {-1, -1};
  static std::once_flag made;
  std::call_once(made, [] { (void)!pipe2(ends, O_CLOEXEC | O_NONBLOCK); });
  return ends;
}

HWND Live(HWND window) {
  if (window != nullptr && g_windows.count(window)) return window;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

HWND LiveDialog(HWND window) {
  HWND live = Live(window);
  if (live == nullptr || live->parent != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return live;
}

HMENU LiveMenu(HMENU menu) {
  if (menu != nullptr && g_menus.count(menu)) return menu;
  SetLastError(ERROR_INVALID_MENU_HANDLE);
  return nullptr;
}

// --- text ----------------------------------------------------------------------

// ANSI to UTF-8 for the terminal; a byte without a spelling becomes "?".
std::string ToTerminal(const std::string& ansi) {
  std::string utf8;
  if (AnsiToHostName(ansi, &utf8)) return utf8;
  utf8.clear();
  for (size_t i = 0; i < ansi.size();) {
    size_t length = CharLength(ansi, i);
    std::string one;
    utf8 += AnsiToHostName(ansi.substr(i, length), &one) ? one : std::string("?");
    i += length;
  }
  return utf8;
}

// A line of a text that goes on: CR LF becomes a newline and eight spaces.
std::string Indented(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      out += "\n        ";
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

void Print(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

std::string Render(HWND dialog) {
  std::string out = "dialog: " + Indented(ToTerminal(dialog->text)) + "\n";
  for (const auto& control : dialog->controls) {
    if (!(control->style & WS_VISIBLE) || control->text.empty()) continue;
    out += "  " + std::to_string(control->id) + ": " + Indented(ToTerminal(control->text)) + "\n";
  }
  return out;
}

// Prints the dialog again when what it shows has changed since it was shown.
void Repaint(HWND window) {
  HWND dialog = window->parent != nullptr ? window->parent : window;
  if (!dialog->shown) return;
  std::string frame = Render(dialog);
  if (frame == dialog->printed) return;
  dialog->printed = frame;
  Print(frame);
}

// One line of stdin, read byte by byte so that nothing after it is taken.
// FALSE at the end of input (or a read error) with nothing read.
BOOL ReadLine(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') break;
    *line += c;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return TRUE;
}

// --- the queue -------------------------------------------------------------------

BOOL TakePosted(PostedMessage* posted) {
  std::lock_guard<std::mutex> hold(g_postLock);
  if (g_queue.empty()) return FALSE;
  *posted = g_queue.front();
  g_queue.pop_front();
  return TRUE;
}

// To the dialog it was posted to. Messages for windows that are gone, and
// thread messages, are dropped.
void Deliver(const PostedMessage& posted) {
  if (posted.window != nullptr && g_windows.count(posted.window) && posted.window->parent == nullptr)
    DefDlgProcA(posted.window, posted.message, posted.wParam, posted.lParam);
}

// Waits until a message may have been posted, or, with `watchInput`, until
// stdin has something to read (a line or its end). TRUE for stdin.
BOOL WaitForPostOrInput(bool watchInput) {
  int* wake = WakePipe();
  struct pollfd watched[2] = {{wake[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    int n = poll(watched, watchInput ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    // A stdin that cannot be watched reads as its end.
    if (n < 0) return watchInput;
    break;
  }
  if (watched[0].revents & POLLIN) {
    char drained[64];
    while (read(wake[0], drained, sizeof drained) > 0) {
    }
    return FALSE;
  }
  return watchInput && watched[1].revents != 0;
}

// --- progress bars ---------------------------------------------------------------

bool IsProgressBar(HWND control) { return control->className == PROGRESS_CLASSA; }

// "progress: N%" once the bar has reached a further tenth while shown.
void PrintProgress(HWND bar) {
  if (!(bar->style & WS_VISIBLE) || !bar->parent->shown || bar->rangeMax <= bar->rangeMin) return;
  int tenths = (int)((int64_t)(bar->position - bar->rangeMin) * 10 / (bar->rangeMax - bar->rangeMin));
  if (tenths <= bar->tenthsPrinted) return;
  bar->tenthsPrinted = tenths;
  Print("progress: " + std::to_string(tenths * 10) + "%\n");
}

LRESULT ProgressBarMessage(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE32: {
      LRESULT previous = MAKELPARAM((WORD)bar->rangeMin, (WORD)bar->rangeMax);
      bar->rangeMin = (LONG)wParam;
      bar->rangeMax = (LONG)lParam;
      bar->position = std::min(std::max(bar->position, bar->rangeMin), bar->rangeMax);
      return previous;
    }
    case PBM_SETPOS: {
      LONG previous = bar->position;
      bar->position = std::min(std::max((LONG)wParam, bar->rangeMin), bar->rangeMax);
      PrintProgress(bar);
      return previous;
    }
    case PBM_GETPOS:
      return bar->position;
    default:
      return 0;
  }
}

// --- resources -----------------------------------------------------------------

const QvDialogResource* FindDialog(LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  UINT id = (UINT)(uintptr_t)name;
  for (int i = 0; i < g_qvResources.dialogCount; ++i)
    if (g_qvResources.dialogs[i].id == id) return &g_qvResources.dialogs[i];
  return nullptr;
}

// Dialog units in pixels, for the base units of the dialogs' 9-point font
// (6 by 12 pixels).
RECT PixelsOf(int cx, int cy) {
  RECT rect = {0, 0, cx * 6 / 4, cy * 12 / 8};
  return rect;
}

void ResetSystemMenu(HWND dialog) {
  dialog->systemMenu.items = {{MF_STRING, SC_MOVE, "&Move"}, {MF_STRING, SC_CLOSE, "&Close"}};
}

std::unique_ptr<HWND__> CreateDialogRecord(const QvDialogResource& resource, DLGPROC proc) {
  std::unique_ptr<HWND__> dialog(new HWND__);
  dialog->className = "#32770";
  dialog->text = HostToAnsiName(resource.caption);
  // Shown once initialised, as the dialog manager does.
  dialog->style = resource.style & ~(DWORD)WS_VISIBLE;
  dialog->client = PixelsOf(resource.cx, resource.cy);
  dialog->proc = proc;
  dialog->hasSystemMenu = (resource.style & WS_SYSMENU) != 0;
  ResetSystemMenu(dialog.get());
  dialog->dc.window = dialog.get();
  for (int i = 0; i < resource.controlCount; ++i) {
    const QvControlResource& c = resource.controls[i];
    std::unique_ptr<HWND__> control(new HWND__);
    control->parent = dialog.get();
    control->id = c.id;
    control->className = c.className;
    control->text = HostToAnsiName(c.text);
    control->style = c.style;
    control->client = PixelsOf(c.cx, c.cy);
    dialog->controls.push_back(std::move(control));
  }
  return dialog;
}

void Register(HWND dialog) {
  std::lock_guard<std::mutex> hold(g_postLock);
  g_windows.insert(dialog);
  for (const auto& control : dialog->controls) g_windows.insert(control.get());
  g_menus.insert(&dialog->systemMenu);
}

// Messages still queued for the dialog go with it: a later window may be
// given the same address.
void Unregister(HWND dialog) {
  std::lock_guard<std::mutex> hold(g_postLock);
  g_windows.erase(dialog);
  for (const auto& control : dialog->controls) g_windows.erase(control.get());
  g_menus.erase(&dialog->systemMenu);
  for (auto it = g_queue.begin(); it != g_queue.end();)
    it = it->window != nullptr && !g_windows.count(it->window) ? g_queue.erase(it) : it + 1;
}

// The dialog's default processing of a message its procedure declined.
LRESULT DefaultProcessing(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(dialog, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   (LPARAM)GetDlgItem(dialog, IDCANCEL));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // a window that does not answer lets the session end
    case WM_SETICON: {
      if (wParam > ICON_BIG) return 0;
      HICON previous = dialog->icons[wParam];
      dialog->icons[wParam] = (HICON)lParam;
      return (LRESULT)previous;
    }
    case WM_GETICON:
      return wParam <= ICON_BIG ? (LRESULT)dialog->icons[wParam] : 0;
    default:
      return 0;
  }
}

}  // namespace

// --- dialogs -------------------------------------------------------------------

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  if (owner != nullptr && Live(owner) == nullptr) return 0;
  const QvDialogResource* resource = FindDialog(name);
  if (resource == nullptr || proc == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }

  std::unique_ptr<HWND__> record = CreateDialogRecord(*resource, proc);
  HWND dialog = record.get();
  Register(dialog);

  HWND focus = dialog->controls.empty() ? nullptr : dialog->controls.front().get();
  DefDlgProcA(dialog, WM_INITDIALOG, (WPARAM)focus, param);
  // A modal dialog is shown once initialised, WS_VISIBLE or not, unless it
  // was ended during its initialisation.
  if (!dialog->ended) {
    dialog->style |= WS_VISIBLE;
    dialog->shown = true;
    Repaint(dialog);
  }

  // Once the end of stdin has been this dialog's Esc, it waits for posts alone.
  bool inputEnded = false;
  while (!dialog->ended) {
    PostedMessage posted;
    if (TakePosted(&posted)) {
      Deliver(posted);
      continue;
    }
    if (!WaitForPostOrInput(!inputEnded)) continue;
    std::string line;
    if (!ReadLine(&line)) inputEnded = true;
    if (inputEnded || line == "cancel")
      DefDlgProcA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  (LPARAM)GetDlgItem(dialog, IDCANCEL));
  }

  INT_PTR result = dialog->result;
  Unregister(dialog);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (LiveDialog(dialog) == nullptr) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (LiveDialog(dialog) == nullptr) return 0;
  dialog->msgResult = 0;
  INT_PTR handled = dialog->proc(dialog, message, wParam, lParam);
  if (handled) {
    // These two answer with the procedure's own result.
    if (message == WM_INITDIALOG || message == WM_QUERYDRAGICON) return handled;
    return Live(dialog) != nullptr ? dialog->msgResult : 0;
  }
  if (Live(dialog) == nullptr) return 0;
  return DefaultProcessing(dialog, message, wParam, lParam);
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  if (LiveDialog(window) == nullptr) return 0;
  LONG_PTR previous;
  if (index == DWLP_MSGRESULT) {
    previous = window->msgResult;
    window->msgResult = value;
  } else if (index == DWLP_USER) {
    previous = window->user;
    window->user = value;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  if (LiveDialog(window) == nullptr) return 0;
  if (index == DWLP_MSGRESULT) return window->msgResult;
  if (index == DWLP_USER) return window->user;
  if (index == DWLP_DLGPROC) return (LONG_PTR)window->proc;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL IsWindow(HWND window) { return window != nullptr && g_windows.count(window) != 0; }

// --- messages ------------------------------------------------------------------

// To a dialog, through its window procedure; a progress bar answers its own
// messages; other controls answer 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Live(window) == nullptr) return 0;
  if (window->parent != nullptr)
    return IsProgressBar(window) ? ProgressBarMessage(window, message, wParam, lParam) : 0;
  return DefDlgProcA(window, message, wParam, lParam);
}

// Queued for the running modal loop; a null window posts to the thread,
// which has no loop of its own in the twin, so such messages are dropped.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> hold(g_postLock);
    if (window != nullptr && Live(window) == nullptr) return FALSE;
    g_queue.push_back({window, message, wParam, lParam});
  }
  (void)!write(WakePipe()[1], "", 1);
  return TRUE;
}

// --- windows and controls ------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id) {
  if (LiveDialog(dialog) == nullptr) return nullptr;
  for (const auto& control : dialog->controls)
    if ((WORD)control->id == (WORD)id) return control.get();
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// Nonzero when the window was visible before.
BOOL ShowWindow(HWND window, int command) {
  if (Live(window) == nullptr) return FALSE;
  BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
  if (command == SW_HIDE)
    window->style &= ~(DWORD)WS_VISIBLE;
  else
    window->style |= WS_VISIBLE;
  Repaint(window);
  if (IsProgressBar(window)) PrintProgress(window);
  return wasVisible;
}

// The twin never minimises a window.
BOOL IsIconic(HWND window) {
  Live(window);
  return FALSE;
}

BOOL IsWindowVisible(HWND window) {
  if (Live(window) == nullptr) return FALSE;
  if (!(window->style & WS_VISIBLE)) return FALSE;
  return window->parent == nullptr || (window->parent->style & WS_VISIBLE) != 0;
}

// The template's size in pixels.
BOOL GetClientRect(HWND window, LPRECT rect) {
  if (Live(window) == nullptr || rect == nullptr) return FALSE;
  *rect = window->client;
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (Live(window) == nullptr) return FALSE;
  window->text = text != nullptr ? text : "";
  Repaint(window);
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (Live(window) == nullptr || buffer == nullptr || size <= 0) return 0;
  int length = (int)std::min(window->text.size(), (size_t)(size - 1));
  memcpy(buffer, window->text.data(), (size_t)length);
  buffer[length] = '\0';
  return length;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && SetWindowTextA(control, text);
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? (UINT)GetWindowTextA(control, buffer, size) : 0;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
  if (owner != nullptr && Live(owner) == nullptr) return 0;
  Print("message box: " + Indented(ToTerminal(caption != nullptr ? caption : "Error")) + "\n  " +
        Indented(ToTerminal(text != nullptr ? text : "")) + "\n");
  // The box's own modal loop: what is posted meanwhile reaches its window
  // (the owner is disabled for input, not for posts), as under Windows.
  for (;;) {
    PostedMessage posted;
    if (TakePosted(&posted)) {
      Deliver(posted);
      continue;
    }
    if (WaitForPostOrInput(true)) break;
  }
  std::string line;
  return ReadLine(&line) ? IDOK : 0;
}

// --- controls made at run time --------------------------------------------------

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr || init->dwSize != sizeof *init) return FALSE;
  if (init->dwICC & ICC_PROGRESS_CLASS) g_progressClassRegistered = true;
  return TRUE;
}

namespace {

// The common controls, which a program loads when it first needs them.
HINSTANCE__* CommonControlsModule() {
  static char module;
  return reinterpret_cast<HINSTANCE__*>(&module);
}

}  // namespace

// comctl32.dll (in any letter case) loads, and stays loaded: nothing here
// frees it. A module loaded in every process gives its usual handle
// (GetModuleHandleA); anything else is ERROR_MOD_NOT_FOUND. Here beside the
// controls it serves, so that programs without windows do not carry them.
HMODULE LoadLibraryA(LPCSTR name) {
  if (name != nullptr && strcasecmp(name, "comctl32.dll") == 0) return CommonControlsModule();
  return GetModuleHandleA(name);
}

// comctl32.dll exports InitCommonControlsEx; the other system modules
// export nothing by name, as a Windows from before the functions a program
// looks up at run time: NULL with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == CommonControlsModule() && name != nullptr && strcmp(name, "InitCommonControlsEx") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&InitCommonControlsEx));
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  if (LiveDialog(parent) == nullptr) return nullptr;
  std::string name = className != nullptr ? className : "";
  if (name != "Static" && name != "Button" && !(name == PROGRESS_CLASSA && g_progressClassRegistered)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  std::unique_ptr<HWND__> control(new HWND__);
  control->parent = parent;
  control->id = (int)(intptr_t)menu;
  control->className = name;
  control->text = windowName != nullptr ? windowName : "";
  control->style = style;
  control->client = {0, 0, width, height};
  HWND made = control.get();
  {
    std::lock_guard<std::mutex> hold(g_postLock);
    parent->controls.push_back(std::move(control));
    g_windows.insert(made);
  }
  Repaint(made);
  return made;
}

BOOL DestroyWindow(HWND window) {
  if (Live(window) == nullptr) return FALSE;
  HWND dialog = window->parent;
  if (dialog == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> hold(g_postLock);
    g_windows.erase(window);
    for (auto it = g_queue.begin(); it != g_queue.end();)
      it = it->window == window ? g_queue.erase(it) : it + 1;
    auto& controls = dialog->controls;
    controls.erase(std::find_if(controls.begin(), controls.end(),
                                [window](const std::unique_ptr<HWND__>& c) { return c.get() == window; }));
  }
  Repaint(dialog);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (LiveDialog(dialog) == nullptr || rect == nullptr) return FALSE;
  rect->left = rect->left * 6 / 4;
  rect->right = rect->right * 6 / 4;
  rect->top = rect->top * 12 / 8;
  rect->bottom = rect->bottom * 12 / 8;
  return TRUE;
}

// --- menus ---------------------------------------------------------------------

HMENU GetSystemMenu(HWND window, BOOL revert) {
  if (LiveDialog(window) == nullptr || !window->hasSystemMenu) return nullptr;
  if (revert) {
    ResetSystemMenu(window);
    return nullptr;
  }
  return &window->systemMenu;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  if (LiveMenu(menu) == nullptr) return FALSE;
  if (flags & MF_SEPARATOR)
    menu->items.push_back({flags, 0, ""});
  else
    menu->items.push_back({flags, id, text != nullptr ? text : ""});
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  if (LiveMenu(menu) == nullptr) return -1;
  return (int)menu->items.size();
}

UINT GetMenuItemID(HMENU menu, int position) {
  if (LiveMenu(menu) == nullptr || position < 0 || (size_t)position >= menu->items.size())
    return (UINT)-1;
  return (UINT)menu->items[(size_t)position].id;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  if (LiveMenu(menu) == nullptr) return 0;
  const MenuItem* found = nullptr;
  if (flags & MF_BYPOSITION) {
    if (item < menu->items.size()) found = &menu->items[item];
  } else {
    for (const MenuItem& entry : menu->items)
      if (!(entry.flags & MF_SEPARATOR) && entry.id == item) found = &entry;
  }
  if (found == nullptr) return 0;
  if (buffer == nullptr || size <= 0) return (int)found->text.size();
  int length = (int)std::min(found->text.size(), (size_t)(size - 1));
  memcpy(buffer, found->text.data(), (size_t)length);
  buffer[length] = '\0';
  return length;
}

// --- icons, strings, painting --------------------------------------------------

// A handle for each icon of the resource table, the same one on every call
// (a shared icon); NULL for any other name.
HICON LoadIconA(HINSTANCE, LPCSTR name) {
  static std::map<UINT, HICON__> icons;
  if (IS_INTRESOURCE(name)) {
    UINT id = (UINT)(uintptr_t)name;
    for (int i = 0; i < g_qvResources.iconCount; ++i) {
      if (g_qvResources.icons[i] == id) {
        HICON__& icon = icons[id];
        icon.id = id;
        return &icon;
      }
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

// The string in the ANSI code page, cut to the buffer; 0 (and an empty
// buffer) when there is no such string.
int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  for (int i = 0; i < g_qvResources.stringCount; ++i) {
    if (g_qvResources.strings[i].id != id) continue;
    std::string text = HostToAnsiName(g_qvResources.strings[i].text);
    int length = (int)std::min(text.size(), (size_t)(size - 1));
    memcpy(buffer, text.data(), (size_t)length);
    buffer[length] = '\0';
    return length;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

// The icon size; 0 for every other metric.
int GetSystemMetrics(int index) {
  return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

// Nothing is drawn on the terminal.
BOOL DrawIcon(HDC dc, int, int, HICON icon) { return dc != nullptr && icon != nullptr; }

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (LiveDialog(window) == nullptr || paint == nullptr) return nullptr;
  memset(paint, 0, sizeof *paint);
  paint->hdc = &window->dc;
  paint->rcPaint = window->client;
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT*) { return LiveDialog(window) != nullptr; }
