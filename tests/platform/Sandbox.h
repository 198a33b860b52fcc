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
#include <vector>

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

// Where a program that a test starts runs, for the named objects that a
// session, a machine or a user keeps to itself.
enum class Session {
  kThis,                   // the test's own session
  kOtherOfThisMachine,     // another session of this machine, of the same user
  kOtherUserOfThisMachine, // another user's session of this machine
  kOfAnotherMachine,       // a session of another machine
};

// Why this platform gives the tests no session of `where`; empty where it
// does. The twin's sessions are prefixes of their own, all mapping T: to the
// same folder, those of one machine sharing one QUORVANE_GLOBAL; another
// user's needs root. Windows gives a test its own session only.
std::string NoSessionReason(Session where);

// Starts this build's qvhold with `arguments`, its current directory `dir`
// (a folder below SandboxDir()), in a session of `where`; FALSE when it
// could not be started. *process is the handle to wait on for its end, on
// Windows; NULL on the twin, where qvhold's sign gone is the end, and where
// a holder still running when the test ends is killed then.
BOOL StartHolder(Session where, const std::vector<std::string>& arguments, const CString& dir,
                 HANDLE* process);

// TRUE when the Windows build runs under Wine, so that a test can name a
// known difference of Wine's; FALSE on Windows and on the twin.
BOOL RunningUnderWine();
