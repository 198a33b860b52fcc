// The system modules the program looks into at run time: the common
// controls load when asked for and give the one function the progress bar
// needs; what a module does not export is not found.
#include "WinApi.h"

#include <gtest/gtest.h>

namespace {

TEST(Modules, TheCommonControlsLoadWhenAskedFor) {
  HMODULE hControls = LoadLibraryA("COMCTL32.DLL");
  ASSERT_NE(nullptr, hControls);
  typedef BOOL(WINAPI * InitControlsProc)(const INITCOMMONCONTROLSEX*);
  InitControlsProc pInit = (InitControlsProc)(void (*)())GetProcAddress(hControls, "InitCommonControlsEx");
  ASSERT_NE(nullptr, pInit);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  EXPECT_TRUE(pInit(&controls));
  EXPECT_EQ(nullptr, GetProcAddress(hControls, "NoSuchFunctionAnywhere"));
  EXPECT_EQ((DWORD)ERROR_PROC_NOT_FOUND, GetLastError());
}

TEST(Modules, AModuleNoWindowsHasIsNotFound) {
  EXPECT_EQ(nullptr, LoadLibraryA("qv-no-such-module.dll"));
  EXPECT_EQ((DWORD)ERROR_MOD_NOT_FOUND, GetLastError());
}

}  // namespace
