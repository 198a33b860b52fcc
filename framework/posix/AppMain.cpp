// The twin's entry point: the framework's start-up.
#include "Wnd.h"

int main() {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) app->m_hInstance = AfxGetResourceHandle();
  return AfxWinMain();
}
