// The Windows operations the program calls: on Windows, the system's own.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <imagehlp.h>
