// The translation table: every text of the update dialog, by key.
#include "Translations.h"

#include <map>

namespace {

// Keys compare as exact byte strings, double-byte characters whole; the
// table lives from static initialisation to the end of the process.
std::map<CString, CString> g_translations;

}  // namespace

void LoadTranslations(int nPkgKbn, const CString& strInstallDir) {
  CString strPath = strInstallDir + "\\" + "translations" + "\\";
  strPath += (nPkgKbn == 1) ? "quorva_01.ini" : "quorva_00.ini";

  CStdioFile file;
  if (!file.Open(strPath, 0, nullptr)) return;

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
