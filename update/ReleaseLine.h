// The release line: the first line of a VERSION.INI, which names a release.
#pragma once

#include "Afx.h"

// The first line of a text file without its line end; empty when the file
// cannot be opened or holds no line. A byte-order mark is no part of it: a
// UTF-8 mark is dropped, and a UTF-16 file's line comes in the ANSI code
// page, '?' for what the code page cannot spell. Other programs may read
// the file meanwhile, and one that holds it otherwise is waited for;
// `pbHeld`, when given, tells whether an empty line is a file still held
// after that wait.
CString ReadFirstLine(CString strPath, BOOL* pbHeld = nullptr);
