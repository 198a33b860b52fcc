// The module that holds the program's resources: the strings need it as much
// as the windows do, so it stands apart from both.
#pragma once

#include "WinApi.h"

HINSTANCE AfxGetResourceHandle();
