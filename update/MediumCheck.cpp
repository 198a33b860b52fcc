// What of a medium cannot be installed whole.
#include "MediumCheck.h"

#include "UpdateNames.h"
#include "FileTree.h"
#include "UpdateRecord.h"

#include <set>
#include <string>
#include <vector>

namespace {

// A character as UTF-16 units, for the rules Windows states in Unicode.
std::vector<WCHAR> Wide(const CString& strText) {
  int nLength = MultiByteToWideChar(CP_ACP, 0, strText, strText.GetLength(), nullptr, 0);
  std::vector<WCHAR> wide(nLength > 0 ? nLength : 0);
  if (nLength > 0) {
    MultiByteToWideChar(CP_ACP, 0, strText, strText.GetLength(), wide.data(), nLength);
  }
  return wide;
}

WCHAR LowerAscii(WCHAR ch) { return ch >= 'A' && ch <= 'Z' ? (WCHAR)(ch + ('a' - 'A')) : ch; }

BOOL Spells(const std::vector<WCHAR>& wide, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != '\0'; i++) {
    if (i >= wide.size() || LowerAscii(wide[i]) != (WCHAR)ascii[i]) {
      return FALSE;
    }
  }
  return i == wide.size();
}

// A digit as Windows counts it in a device's name: 0 to 9 and the
// superscripts one, two and three (in code page 1252 the bytes B9, B2, B3).
BOOL IsDeviceDigit(WCHAR ch) { return (ch >= '0' && ch <= '9') || ch == 0xB9 || ch == 0xB2 || ch == 0xB3; }

// A device's name, which opens the device whatever extension follows: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit, in any letter
// case; the name is what comes before the first dot, blanks after it
// ignored ("aux.dat" and "COM1 .txt" are devices).
BOOL IsDeviceName(const CString& strName) {
  int nDot = strName.Find('.');
  CString strBase = nDot < 0 ? strName : strName.Left(nDot);
  while (strBase.Right(1) == " ") {
    strBase = strBase.Left(strBase.GetLength() - 1);
  }
  // The shortest device's name is 3 characters, the longest 7 (CONOUT$):
  // other names need no conversion.
  if (strBase.GetLength() < 3 || strBase.GetLength() > 7) {
    return FALSE;
  }
  std::vector<WCHAR> base = Wide(strBase);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (Spells(base, device)) {
      return TRUE;
    }
  }
  if (base.size() != 4 || !IsDeviceDigit(base[3])) {
    return FALSE;
  }
  base.pop_back();
  return Spells(base, "com") || Spells(base, "lpt");
}

// A byte no file name may hold: a control character, a wildcard or one of
// the characters Windows keeps for paths and devices. A name the code page
// cannot spell is listed with a "?" for each character it lacks. The second
// byte of a double-byte character is never one (in code page 932 many are
// "|" or "\").
BOOL HasForbiddenCharacter(const CString& strName) {
  for (int i = 0; i < strName.GetLength(); i++) {
    BYTE ch = (BYTE)strName[i];
    if (IsDBCSLeadByte(ch) && i + 1 < strName.GetLength()) {
      i++;
      continue;
    }
    if (ch < 0x20 || CString("<>:\"/|?*").Find((char)ch) >= 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// A component that does not name a file of its own below the folder: an
// empty, "." or ".." component would lead out of the installation and the
// mirror, or name a folder as a file (a host file system can hold a name
// such as "..\..\EVIL.DLL"); a device's name would not be a file; a name
// ending in a dot or a blank loses them and names another file; a forbidden
// character names no file at all.
BOOL HasUnfitComponent(const CString& strRelative) {
  int nStart = 0;
  for (;;) {
    int nEnd = strRelative.Find('\\', nStart);
    CString strComponent = nEnd < 0 ? strRelative.Mid(nStart) : strRelative.Mid(nStart, nEnd - nStart);
    if (strComponent.IsEmpty() || strComponent == "." || strComponent == ".." ||
        strComponent.Right(1) == "." || strComponent.Right(1) == " " || IsDeviceName(strComponent) ||
        HasForbiddenCharacter(strComponent)) {
      return TRUE;
    }
    if (nEnd < 0) {
      return FALSE;
    }
    nStart = nEnd + 1;
  }
}

// The names the update gives files of its own: the incoming release line
// beside the installed one, the record of the open update among the
// backups, and an original on its way back beside any installed file, its
// name with ".qvback" after it. A medium file of such a name would be taken
// by them, and a folder of such a name would stand in their way.
BOOL IsNameOfTheUpdate(const CString& strRelative) {
  CString strLower = strRelative;
  strLower.MakeLower();
  int nSeparator = strLower.Find('\\');
  CString strFirst = nSeparator < 0 ? strLower : strLower.Left(nSeparator);
  CString strIncoming = kIncomingReleaseLine;
  strIncoming.MakeLower();
  CString strRecord = kRecordName;
  strRecord.MakeLower();
  return strFirst == strIncoming || strFirst == strRecord || (strLower + "\\").Find(CString(kRestoringSuffix) + "\\") >= 0;
}

// Longer than the program's file calls can hold: MAX_PATH bytes with the
// terminating zero.
BOOL IsTooLong(const CString& strPath) { return strPath.GetLength() >= MAX_PATH; }

// Each path the update writes for a file of the medium: where it is
// installed, backed up and mirrored, and where a rollback puts its original
// before it renames it into place.
BOOL HasPathTooLong(const CString& strRelative, const CUpdateFolders& folders) {
  return IsTooLong(folders.strInstall + strRelative) || IsTooLong(folders.strBackup + strRelative) ||
         IsTooLong(folders.strMirror + strRelative) || IsTooLong(folders.strInstall + strRelative + kRestoringSuffix);
}

}  // namespace

// A folder that could not be listed would be missing after a "succeeded"; a
// case-insensitive installation cannot hold two names that differ only in
// letter case (the second is named), nor the medium's two release lines.
// The files of the update's own, beside the release line and among the
// backups, are named as the release line is.
CString FindUninstallable(const CMediumFiles& files, const CString& strUnlisted,
                          const CUpdateFolders& folders) {
  if (!strUnlisted.IsEmpty()) {
    CString strFolder = RelativePath(strUnlisted, folders.strSource);
    // The medium's own folder has no relative path: it is named in full.
    return strFolder.IsEmpty() ? folders.strSource : strFolder;
  }
  // Compared byte by byte: the order does not matter, only sameness.
  std::set<std::string> seen;
  for (const CMediumFile& file : files) {
    const CString& strRelative = file.strRelative;
    CString strLower = strRelative;
    strLower.MakeLower();
    if (HasUnfitComponent(strRelative) || IsNameOfTheUpdate(strRelative) ||
        HasPathTooLong(strRelative, folders) || !seen.insert(strLower.GetString()).second) {
      return strRelative;
    }
  }
  if (IsTooLong(folders.strInstall + kIncomingReleaseLine) || IsTooLong(folders.strBackup + kRecordName)) {
    return "VERSION.INI";
  }
  return CString();
}
