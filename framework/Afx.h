// The application framework the program is written against: one include for
// the logic, as the framework's own umbrella header would be.
#pragma once

#include "WinApi.h"
#include "String.h"
#include "File.h"
#include "FileFind.h"
#include "Wnd.h"
