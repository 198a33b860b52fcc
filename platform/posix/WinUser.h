// The window operations the dialogs use, emulated for the twin's terminal
// dialog: windows are records in memory, posted messages wait in a queue that
// the framework's modal loop drains, and a message box asks on the terminal.
#pragma once

// Included from WinApi.h, after the basic types.
//
// The terminal dialog (UTF-8 on stdout, input from stdin):
// - A modal dialog prints, once WM_INITDIALOG has returned and then whenever
//   a text or the visibility of a control changes what it shows,
//   "dialog: <caption>" and one line per visible control with text, in
//   template order: two spaces, the control id, ": ", the text.
// - A message box prints "message box: <caption>" and "  <text>", flushes,
//   and reads one line; until it comes, messages posted meanwhile reach
//   their dialogs, as the box's modal loop delivers them under Windows.
// - In both, a CR LF inside a text becomes a newline and eight spaces, and
//   texts are converted from the ANSI code page to UTF-8.
// - A modal dialog with no posted message left waits for one: meanwhile it
//   reads a line from stdin whenever one comes. The end of stdin, or the
//   line "cancel", is the Esc key (WM_COMMAND IDCANCEL); any other line is
//   ignored. A dialog that the end of stdin did not close waits for posted
//   messages alone. Nothing else reads stdin, and only whole lines are taken
//   from it (byte by byte), so what follows stays for others.
// - A progress bar (PROGRESS_CLASSA) prints "progress: N%" whenever, while
//   it is visible, its position reaches a further tenth of its range.
// - Messages may be posted from any thread; everything else is the dialog
//   thread's.
// Window and menu handles are checked: a stale one fails with
// ERROR_INVALID_WINDOW_HANDLE / ERROR_INVALID_MENU_HANDLE.

#define CALLBACK
#define WINAPI

typedef intptr_t LONG_PTR;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

#define IS_INTRESOURCE(r) ((((uintptr_t)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)((WORD)(i)))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))

#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_ENDSESSION 0x0016
#define WM_PAINT 0x000F
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400
#define WM_APP 0x8000

#define ICON_SMALL 0
#define ICON_BIG 1

#define MF_STRING 0x00000000
#define MF_SEPARATOR 0x00000800
#define MF_BYCOMMAND 0x00000000
#define MF_BYPOSITION 0x00000400

#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC ((int)(DWLP_MSGRESULT + sizeof(LRESULT)))
#define DWLP_USER ((int)(DWLP_DLGPROC + sizeof(DLGPROC)))

#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_INVALID_MENU_HANDLE 1401
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_CONTROL_ID_NOT_FOUND 1421
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814

#define SM_CXICON 11
#define SM_CYICON 12

#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define BN_CLICKED 0
#define IDOK 1
#define IDCANCEL 2

#define MB_OK 0x00000000
#define MB_ICONERROR 0x00000010

#define SC_MOVE 0xF010
#define SC_CLOSE 0xF060

HICON LoadIconA(HINSTANCE instance, LPCSTR name);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
BOOL ShowWindow(HWND window, int command);
BOOL IsIconic(HWND window);
BOOL IsWindowVisible(HWND window);
int GetSystemMetrics(int index);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// --- controls made at run time --------------------------------------------------

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
typedef INITCOMMONCONTROLSEX* LPINITCOMMONCONTROLSEX;
#define ICC_PROGRESS_CLASS 0x00000020
#define PROGRESS_CLASSA "msctls_progress32"
#define PBM_SETPOS (WM_USER + 2)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETPOS (WM_USER + 8)

// Registers the progress bar's class (ICC_PROGRESS_CLASS); without it,
// CreateWindowExA knows no PROGRESS_CLASSA, as on Windows.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
// A child control of a dialog only ("Static", "Button" or PROGRESS_CLASSA),
// placed after the template's controls, with `menu` as its id. NULL with
// ERROR_INVALID_WINDOW_HANDLE for a parent that is not a live dialog,
// ERROR_CANNOT_FIND_WND_CLASS for another class.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// A control made by CreateWindowExA only; messages posted to it go with it.
BOOL DestroyWindow(HWND window);
// Dialog units in pixels, for the dialogs' base units of 6 by 12 pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// --- dialogs -------------------------------------------------------------------

// Runs a modal dialog from the program's template `name` (an integer id):
// creates the window record, sends WM_INITDIALOG (lParam = param) through
// `proc`, prints the dialog, then delivers posted messages and reads stdin
// until EndDialog. The EndDialog result; -1 with
// ERROR_RESOURCE_NAME_NOT_FOUND for an unknown template, 0 for a stale owner.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Marks the dialog ended with `result`; its loop returns once the running
// message is done.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog's window procedure: offers the message to the dialog procedure
// first, then does the default processing when it returns FALSE: SC_CLOSE
// sends WM_CLOSE, WM_CLOSE posts WM_COMMAND IDCANCEL, WM_SETICON/WM_GETICON
// keep the icons, the rest gives 0.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Only DWLP_MSGRESULT and DWLP_USER (and DWLP_DLGPROC to read) of a dialog.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
BOOL IsWindow(HWND window);

// --- menus ---------------------------------------------------------------------

// A dialog's system menu starts with "&Move" (SC_MOVE) and "&Close" (SC_CLOSE).
int GetMenuItemCount(HMENU menu);
// 0 for a separator; (UINT)-1 past the end.
UINT GetMenuItemID(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
