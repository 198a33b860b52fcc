// A fresh folder for each test, named by a DOS path, so that one test source
// runs against the POSIX twin and against Windows (or Wine).
//
// On POSIX the process runs with QUORVANE_PREFIX set to a temporary prefix
// whose dosdevices/t: links to a temporary folder; each test gets its own
// folder below T:. On Windows each test gets a folder below the temporary
// directory. Either way the folder is made on first use within a test and
// removed, read-only files included, when the test ends.
#pragma once

#include "WinApi.h"
#include "String.h"

#include <string>

// The current test's folder: a DOS path on a drive letter, ending in "\".
CString SandboxDir();

// The same folder as the host names it: a POSIX path without a trailing "/"
// on the twin; on Windows the DOS path without its trailing "\".
std::string SandboxHostDir();

// The whole file through CreateFileA/WriteFile: created or truncated.
BOOL WriteWholeFile(const char* path, const std::string& bytes);
// The whole file through CreateFileA/ReadFile; FALSE when it cannot be read.
BOOL ReadWholeFile(const char* path, std::string* bytes);
// Sets or clears the read-only attribute, keeping the other bits.
BOOL SetReadOnly(const char* path, BOOL readOnly);

// This build's qvhold (tools/qvhold.cpp) as a DOS path: on Windows beside
// the test program, where the Wine runs stage it; on the twin the native
// build's.
CString HolderProgram();

// TRUE when the Windows build runs under Wine, so that a test can name a
// known difference of Wine's; FALSE on Windows and on the twin.
BOOL RunningUnderWine();
