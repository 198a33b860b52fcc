// The caption's format comes from a file that anyone who can write to the
// installation may edit, so it never reaches printf: this formatter knows
// "%s" and "%%" and passes every other byte through as it stands.
#include "Translations.h"

namespace {

// A caption is one line of a title bar; a wider field only wastes memory.
const int kMaxFieldWidth = 1024;

// Reads decimal digits at text[pos], advancing pos; the value is capped.
int ReadNumber(const CString& text, int& pos, int cap) {
  int value = 0;
  while (pos < text.GetLength() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    if (value > cap) value = cap;
    ++pos;
  }
  return value;
}

}  // namespace

CString FormatWithVersion(const CString& strFormat, const CString& strVersion) {
  CString strResult;
  BOOL bVersionUsed = FALSE;
  const int nLength = strFormat.GetLength();
  int pos = 0;
  while (pos < nLength) {
    char ch = strFormat[pos];
    if (IsDBCSLeadByte(static_cast<BYTE>(ch)) && pos + 1 < nLength) {
      strResult += ch;
      strResult += strFormat[pos + 1];
      pos += 2;
      continue;
    }
    if (ch != '%') {
      strResult += ch;
      ++pos;
      continue;
    }
    if (pos + 1 < nLength && strFormat[pos + 1] == '%') {
      strResult += '%';
      pos += 2;
      continue;
    }

    // A directive: %[flags][width][.precision][length]conversion.
    const int nStart = pos++;
    BOOL bLeft = FALSE;
    while (pos < nLength && CString("-+ #0").Find(strFormat[pos]) >= 0) {
      if (strFormat[pos] == '-') bLeft = TRUE;
      ++pos;
    }
    BOOL bStar = FALSE;
    int nWidth = 0;
    if (pos < nLength && strFormat[pos] == '*') {
      bStar = TRUE;
      ++pos;
    } else {
      nWidth = ReadNumber(strFormat, pos, kMaxFieldWidth);
    }
    int nPrecision = -1;
    if (pos < nLength && strFormat[pos] == '.') {
      ++pos;
      if (pos < nLength && strFormat[pos] == '*') {
        bStar = TRUE;
        ++pos;
      } else {
        nPrecision = ReadNumber(strFormat, pos, strVersion.GetLength());
      }
    }
    BOOL bLengthModifier = FALSE;
    while (pos < nLength && CString("hlLqjztIw").Find(strFormat[pos]) >= 0) {
      bLengthModifier = TRUE;
      ++pos;
      // I32 and I64
      while (pos < nLength && strFormat[pos] >= '0' && strFormat[pos] <= '9') ++pos;
    }
    if (pos >= nLength) {
      // Cut off at the end of the text: not a directive, copied as it is.
      strResult += strFormat.Mid(nStart);
      break;
    }
    const char conversion = strFormat[pos++];
    // Only the first plain %s has an argument to take; any other directive,
    // a second %s among them, would read memory that was never passed.
    if (conversion != 's' || bStar || bLengthModifier || bVersionUsed) {
      strResult += strFormat.Mid(nStart, pos - nStart);
      continue;
    }
    bVersionUsed = TRUE;
    CString strField = nPrecision >= 0 ? strVersion.Left(nPrecision) : strVersion;
    int nPad = nWidth - strField.GetLength();
    if (nPad > 0 && !bLeft) strResult += CString(' ', nPad);
    strResult += strField;
    if (nPad > 0 && bLeft) strResult += CString(' ', nPad);
  }
  return strResult;
}
