// The twin's reading of DOS paths, in one place: how a path in the ANSI code
// page is cut into characters, separators and components, and how a
// component is found in a host folder without regard to case.
//
// In code page 932 a lead byte starts a two-byte character whose second
// byte may be 0x5C, the byte of "\" (表, ソ, 能): that byte is part of the
// character, never a separator. Code page 1252 has no lead bytes. Private to
// platform/posix.
#pragma once

#include <string>
#include <vector>

// "\" or "/", which Windows takes as the same separator.
bool IsSeparator(char c);

// The bytes of the character that starts at text[i]: 2 for a lead byte of
// the code page with a byte after it, else 1.
size_t CharLength(const std::string& text, size_t i);

// Where the first character `c` of `text` stands, from `from` on, or npos;
// a byte inside a double-byte character never counts.
size_t FindChar(const std::string& text, char c, size_t from = 0);

// Where every separator of `path` stands, in order.
std::vector<size_t> SeparatorPositions(const std::string& path);

// Where the last separator of `path` stands, or npos.
size_t LastSeparator(const std::string& path);

// The names of `path` from `start` on, split at the separators; empty names
// (doubled separators) vanish, "." and ".." stay as written.
std::vector<std::string> SplitDosPath(const std::string& path, size_t start);

// A name the file functions accept: none of the wildcards and reserved
// characters ? * < > | " nor a control character (0x01 to 0x1F), looked for
// at character starts only, so the second byte of a double-byte character
// (0x7C is "|") never counts. ":" passes, as under Wine.
bool IsValidDosName(const std::string& name);

// A name that opens a device, not a file: CON, PRN, AUX, NUL, COM1 to COM9
// or LPT1 to LPT9 in any letter case, before the name's first dot (blanks
// before that dot ignored), with any extension: "aux.dat", "COM1 .txt".
bool IsDeviceName(const std::string& name);

// A path's last name as Windows reads it: its trailing dots and blanks
// removed ("DOT.DAT." is DOT.DAT); a name of dots alone stays as written.
std::string TrimmedLastName(const std::string& name);

// The names with "." removed and ".." taking away the name before it (none
// at the root), as Windows resolves a path before it looks at any file.
std::vector<std::string> ResolveDots(const std::vector<std::string>& names);

// The entry of host folder `folder` whose ANSI name equals `name` without
// ASCII case, or "" when none does; the entry spelled exactly `hostName`
// when there is one.
std::string FindNoCase(const std::string& folder, const std::string& name,
                       const std::string& hostName);
