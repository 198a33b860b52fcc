// The program's entry point on Windows: the framework's start-up.
#include "Wnd.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) app->m_hInstance = ::GetModuleHandleA(nullptr);
  return AfxWinMain();
}
