// The translation table: every text of the update dialog, by key.
#include "Translations.h"

#include "HeldFiles.h"

#include <map>

namespace {

// Keys compare as exact byte strings, double-byte characters whole; the
// table lives from static initialisation to the end of the process.
std::map<CString, CString> g_translations;

}  // namespace

BOOL LoadTranslations(int nPkgKbn, const CString& strInstallDir) {
  CString strPath = strInstallDir + "\\" + "translations" + "\\";
  strPath += (nPkgKbn == 1) ? "quorva_01.ini" : "quorva_00.ini";

  // A scanner or an indexer may be reading it at this moment.
  CStdioFile file;
  if (!OpenWaiting(file, strPath, CFile::modeRead | CFile::shareDenyWrite)) {
    return !IsHoldersRefusal(GetLastError(), strPath);
  }

  BOOL bRead;
  do {
    CString strLine;
    bRead = file.ReadString(strLine);
    // The line is handled before the result is looked at, so a last line
    // without a line end is loaded too.
    int nEqual = strLine.IsEmpty() ? -1 : strLine.Find('=');
    if (nEqual >= 0) g_translations[strLine.Left(nEqual)] = strLine.Mid(nEqual + 1);
  } while (bRead);

  file.Close();
  return TRUE;
}

CString Translate(const CString& strKey) {
  CString strText = g_translations[strKey];
  if (strText.Find("\\n") >= 0) strText.Replace("\\n", "\r\n");
  return strText;
}

CString FormatTitle(const CString& strVersion) {
  CString strFormat = Translate("IDC_APLNAME");
  return FormatWithVersion(strFormat, strVersion);
}
