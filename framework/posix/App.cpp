// The application's POSIX side: the module that holds the resources and the
// message loop.
#include "Module.h"
#include "Wnd.h"

namespace {
// The twin's resources are one table linked into the program; any non-null
// handle names it.
char g_module;
}  // namespace

HINSTANCE AfxGetResourceHandle() { return reinterpret_cast<HINSTANCE>(&g_module); }

// The twin's windows exist only inside modal dialogs, which drain their own
// messages; outside them there is nothing to wait for.
int CWinApp::Run() { return ExitInstance(); }
