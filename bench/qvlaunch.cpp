// The floor of a start with nothing to update: a program that starts the
// catalog through the shell with the very call the program makes (the same
// fields of SHELLEXECUTEINFOA, the process handle asked for and let go) and
// ends. It opens no window and reads no file. Both platforms: on the twin
// the shell is the twin's.
//
//   qvlaunch.exe    (started in the catalog's program folder, where vorex.exe is)
//
// Exit status 1 when the shell could not start the catalog.
#include "WinApi.h"

int main() {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = "vorex.exe";
  info.lpParameters = "-v";
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  BOOL started = ShellExecuteExA(&info);
  if (info.hProcess != nullptr) {
    CloseHandle(info.hProcess);
  }
  return started ? 0 : 1;
}
