// The ANSI code page and the conversion of file names between it and the
// host's UTF-8.
#include "TwinInternal.h"

#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace {

bool NamesJapaneseLocale(const char* value) {
  return strncmp(value, "ja_JP", 5) == 0;
}

UINT DecideCodePage() {
  // The first of LC_ALL, LC_CTYPE, LANG that is set and not empty decides.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value && *value) return NamesJapaneseLocale(value) ? 932 : 1252;
  }
  return 1252;
}

const char* IconvName() { return GetACP() == 932 ? "CP932" : "CP1252"; }

// The whole text converted, or FALSE at the first byte without a spelling.
BOOL Convert(const char* to, const char* from, const std::string& text, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return FALSE;
  out->assign(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = &(*out)[0];
  size_t outLeft = out->size();
  size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == (size_t)-1) return FALSE;
  out->resize(out->size() - outLeft);
  return TRUE;
}

// One UTF-16 unit in the code page, '?' where it has none. A surrogate has
// none on its own, so a character beyond the BMP is "??", as on Windows.
std::string SpellUnit(WCHAR unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return "?";
  std::string utf16 = {(char)(unit & 0xFF), (char)(unit >> 8)};
  std::string ansi;
  if (!Convert(IconvName(), "UTF-16LE", utf16, &ansi)) return "?";
  return ansi;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// Decided once per process from the environment, as Wine decides it.
UINT GetACP() {
  static const UINT codePage = DecideCodePage();
  return codePage;
}

// Lead bytes of code page 932; code page 1252 has none.
BOOL IsDBCSLeadByte(BYTE byte) {
  if (GetACP() != 932) return FALSE;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

BOOL AnsiToHostName(const std::string& ansi, std::string* host) {
  if (IsAscii(ansi)) {
    *host = ansi;
    return TRUE;
  }
  return Convert("UTF-8", IconvName(), ansi, host);
}

std::string HostToAnsiName(const std::string& host) {
  if (IsAscii(host)) return host;
  std::string ansi;
  if (Convert(IconvName(), "UTF-8", host, &ansi)) return ansi;
  // Character by character, marking what has no spelling.
  ansi.clear();
  for (size_t i = 0; i < host.size();) {
    unsigned char c = host[i];
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string one;
    if (Convert(IconvName(), "UTF-8", host.substr(i, length), &one))
      ansi += one;
    else
      ansi += length == 4 ? "??" : "?";  // beyond the BMP: two UTF-16 units
    i += length;
  }
  return ansi;
}

std::string Utf16ToAnsi(const std::string& utf16) {
  std::string utf8;
  if (!Convert("UTF-8", "UTF-16LE", utf16, &utf8)) return "";
  return HostToAnsiName(utf8);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i += CharLength(a, i)) {
    unsigned char x = a[i];
    unsigned char y = b[i];
    if (CharLength(a, i) == 2) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR buffer, int size) {
  if (codePage != CP_ACP || text == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string ansi = length < 0 ? std::string(text, strlen(text) + 1) : std::string(text, (size_t)length);
  std::string utf16;
  if (!Convert("UTF-16LE", IconvName(), ansi, &utf16)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  int units = (int)(utf16.size() / 2);
  if (size == 0) return units;
  if (units > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < units; ++i)
    buffer[i] = (WCHAR)((unsigned char)utf16[2 * i] | ((unsigned char)utf16[2 * i + 1] << 8));
  return units;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR buffer, int size,
                        LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (codePage != CP_ACP || flags != 0 || text == nullptr || length == 0 || size < 0 ||
      defaultChar != nullptr || usedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With a length of -1 the NUL is converted too.
  int units = length;
  if (length < 0) {
    units = 0;
    while (text[units] != 0) ++units;
    ++units;
  }
  std::string ansi;
  for (int i = 0; i < units; ++i) ansi += SpellUnit(text[i]);
  if (size == 0) return (int)ansi.size();
  if ((int)ansi.size() > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, ansi.data(), ansi.size());
  return (int)ansi.size();
}
