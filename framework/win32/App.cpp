// The application's Windows side: the module that holds the resources and
// the message loop.
#include "Module.h"
#include "Wnd.h"

// The resources are linked into the executable itself.
HINSTANCE AfxGetResourceHandle() { return ::GetModuleHandleA(nullptr); }

int CWinApp::Run() {
  MSG msg;
  // GetMessage gives -1 on failure: that ends the loop as WM_QUIT does.
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return ExitInstance();
}
