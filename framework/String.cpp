// CString and CStringArray.
//
// Characters are walked in the ANSI code page: a lead byte
// (IsDBCSLeadByte) and the byte after it form one character, so searches
// only ever start at a character boundary and a trail byte such as 0x5C is
// never taken for a backslash. A lead byte with nothing after it is a
// character of its own. In a single-byte code page every byte is a
// character and the same code gives plain byte semantics.
#include "String.h"

#include "Module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The system is asked about each byte value once, when a string is first
// walked: the ANSI code page is fixed for the life of a process, and an
// update walks its paths byte by byte some two thousand times for each file,
// each time a call into the system.
struct LeadBytes {
  bool lead[256];
  LeadBytes() {
    for (int byte = 0; byte < 256; ++byte) lead[byte] = IsDBCSLeadByte((BYTE)byte) != FALSE;
  }
};

bool IsLead(unsigned char byte) {
  static const LeadBytes table;
  return table.lead[byte];
}

// The length in bytes (1 or 2) of the character that starts at s[i].
size_t CharLength(const std::string& s, size_t i) {
  if (IsLead((unsigned char)s[i]) && i + 1 < s.size() && s[i + 1] != '\0') return 2;
  return 1;
}

// The first character boundary at or after `start` where `sub` begins, or
// npos. Boundaries are counted from the start of the string, so `start`
// itself may lie inside a character and is then skipped.
size_t FindAtBoundary(const std::string& s, const char* sub, size_t subLength, size_t start) {
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (i < start) continue;
    if (s.compare(i, subLength, sub, subLength) == 0) return i;
  }
  return subLength == 0 && start == s.size() ? start : std::string::npos;
}

// One character of a C string as _mbscmp sees it: a single byte counts as
// its value, a double-byte character as lead * 256 + trail, and a lead byte
// that is the last byte counts as the end of the string (0).
unsigned NextChar(const unsigned char*& p) {
  unsigned c = *p;
  if (c == 0) return 0;
  ++p;
  if (IsLead((unsigned char)c)) {
    if (*p == 0) return 0;
    c = (c << 8) | *p++;
  }
  return c;
}

// Lower case of one double-byte character in code page 932, as the system
// maps it: the full-width Latin, Greek and Cyrillic capitals, and the Roman
// numerals of both extension rows, whose small forms exist only at 0xFA40.
// Only a change of case is made: the system's own lower-casing goes through
// Unicode and so also folds duplicate codes of non-letters onto one code,
// which no caller here needs.
unsigned LowerDoubleByte932(unsigned c) {
  if (c >= 0x8754 && c <= 0x875D) return 0xFA40 + (c - 0x8754);  // Roman I..X
  if (c >= 0xFA4A && c <= 0xFA53) return 0xFA40 + (c - 0xFA4A);  // the same, IBM row
  if (c >= 0x8260 && c <= 0x8279) return c + 0x21;  // full-width A..Z
  if (c >= 0x839F && c <= 0x83B6) return c + 0x20;  // Greek Alpha..Omega
  if (c >= 0x8440 && c <= 0x8460) {                 // Cyrillic A..Ya
    unsigned k = c - 0x8440;
    // The lower-case row skips trail byte 0x7F, which Shift-JIS never uses.
    return k < 15 ? 0x8470 + k : 0x8480 + (k - 15);
  }
  return c;
}

// Lower case of one single byte. A..Z everywhere; in code page 1252 also the
// accented capitals and the four capitals of the 0x80 row, as the Windows C
// runtime's case table for that code page has them (0xD7, the multiplication
// sign, is no letter). Other single-byte code pages get A..Z only.
unsigned char LowerSingleByte(unsigned char c, UINT codePage) {
  if (c >= 'A' && c <= 'Z') return (unsigned char)(c + 0x20);
  if (codePage != 1252) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return (unsigned char)(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return c;
  }
}

int ClampIndex(int index, int length) {
  if (index < 0) return 0;
  return index > length ? length : index;
}

}  // namespace

// --- construction and access ------------------------------------------------

CString::CString() {}

CString::CString(const char* text) : m_data(text ? text : "") {}

CString::CString(const char* text, int length) {
  if (text && length > 0) m_data.assign(text, (size_t)length);
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) m_data.assign((size_t)repeat, ch);
}

int CString::GetLength() const { return (int)m_data.size(); }
BOOL CString::IsEmpty() const { return m_data.empty(); }
void CString::Empty() { m_data.clear(); }

char CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) return '\0';
  return m_data[(size_t)index];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || index >= GetLength()) return;
  m_data[(size_t)index] = ch;
}

char CString::operator[](int index) const { return GetAt(index); }
CString::operator const char*() const { return m_data.c_str(); }
const char* CString::GetString() const { return m_data.c_str(); }

CString CString::Left(int count) const {
  return CString(m_data.data(), ClampIndex(count, GetLength()));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  int from = ClampIndex(first, GetLength());
  int available = GetLength() - from;
  int take = count < 0 ? 0 : (count > available ? available : count);
  return CString(m_data.data() + from, take);
}

CString CString::Right(int count) const {
  int take = ClampIndex(count, GetLength());
  return CString(m_data.data() + (GetLength() - take), take);
}

// --- search and change ------------------------------------------------------

int CString::Find(char ch, int start) const {
  if (start < 0) start = 0;
  for (size_t i = 0; i < m_data.size(); i += CharLength(m_data, i)) {
    if ((int)i >= start && m_data[i] == ch && CharLength(m_data, i) == 1) return (int)i;
  }
  return -1;
}

int CString::Find(const char* sub, int start) const {
  if (!sub || start > GetLength()) return -1;
  if (start < 0) start = 0;
  size_t at = FindAtBoundary(m_data, sub, strlen(sub), (size_t)start);
  return at == std::string::npos ? -1 : (int)at;
}

int CString::ReverseFind(char ch) const {
  int found = -1;
  for (size_t i = 0; i < m_data.size(); i += CharLength(m_data, i)) {
    if (m_data[i] == ch && CharLength(m_data, i) == 1) found = (int)i;
  }
  return found;
}

int CString::Replace(const char* oldText, const char* newText) {
  if (!oldText || !*oldText) return 0;
  if (!newText) newText = "";
  size_t oldLength = strlen(oldText);
  std::string result;
  int count = 0;
  size_t i = 0;
  while (i < m_data.size()) {
    if (m_data.compare(i, oldLength, oldText, oldLength) == 0) {
      result += newText;
      i += oldLength;
      ++count;
    } else {
      size_t length = CharLength(m_data, i);
      result.append(m_data, i, length);
      i += length;
    }
  }
  if (count > 0) m_data.swap(result);
  return count;
}

CString& CString::MakeLower() {
  UINT codePage = GetACP();
  for (size_t i = 0; i < m_data.size(); i += CharLength(m_data, i)) {
    unsigned char byte = (unsigned char)m_data[i];
    if (CharLength(m_data, i) == 1) {
      m_data[i] = (char)LowerSingleByte(byte, codePage);
    } else if (codePage == 932) {
      unsigned lower = LowerDoubleByte932((byte << 8) | (unsigned char)m_data[i + 1]);
      m_data[i] = (char)(lower >> 8);
      m_data[i + 1] = (char)(lower & 0xFF);
    }
  }
  return *this;
}

int CString::Compare(const char* other) const {
  const unsigned char* a = (const unsigned char*)m_data.c_str();
  const unsigned char* b = (const unsigned char*)(other ? other : "");
  for (;;) {
    unsigned ca = NextChar(a);
    unsigned cb = NextChar(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// --- formatting and resources -------------------------------------------------

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text(256, '\0');
  for (;;) {
    va_list attempt;
    va_copy(attempt, args);
    int needed = vsnprintf(&text[0], text.size(), format, attempt);
    va_end(attempt);
    if (needed >= 0 && (size_t)needed < text.size()) {
      text.resize((size_t)needed);
      break;
    }
    // A C runtime without C99 semantics answers -1 when the text is cut.
    text.resize(needed >= 0 ? (size_t)needed + 1 : text.size() * 2);
  }
  va_end(args);
  m_data.swap(text);
}

BOOL CString::LoadString(UINT id) {
  std::string buffer(256, '\0');
  for (;;) {
    int length = ::LoadStringA(AfxGetResourceHandle(), id, &buffer[0], (int)buffer.size());
    if (length <= 0) return FALSE;
    // A full buffer may mean the string was cut: try again with more room.
    if ((size_t)length < buffer.size() - 1) {
      m_data.assign(buffer, 0, (size_t)length);
      return TRUE;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// --- raw buffer ---------------------------------------------------------------

char* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_data.resize((size_t)minLength);
  return &m_data[0];
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    const void* end = memchr(m_data.data(), '\0', m_data.size());
    newLength = end ? (int)((const char*)end - m_data.data()) : GetLength();
  }
  m_data.resize((size_t)ClampIndex(newLength, GetLength()));
}

// --- assignment and concatenation -----------------------------------------

CString& CString::operator=(const char* text) {
  m_data = text ? text : "";
  return *this;
}

CString& CString::operator+=(const CString& text) {
  m_data += text.m_data;
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text) m_data += text;
  return *this;
}

CString& CString::operator+=(char ch) {
  m_data += ch;
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const CString& a, const char* b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const char* a, const CString& b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const CString& a, char b) {
  CString result(a);
  result += b;
  return result;
}

bool operator==(const CString& a, const CString& b) {
  return a.GetLength() == b.GetLength() &&
         memcmp(a.GetString(), b.GetString(), (size_t)a.GetLength()) == 0;
}

bool operator==(const CString& a, const char* b) { return strcmp(a, b ? b : "") == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }

// --- CStringArray -------------------------------------------------------------

int CStringArray::GetSize() const { return (int)m_items.size(); }
BOOL CStringArray::IsEmpty() const { return m_items.empty(); }
const CString& CStringArray::GetAt(int index) const { return m_items[(size_t)index]; }
const CString& CStringArray::operator[](int index) const { return m_items[(size_t)index]; }
CString& CStringArray::operator[](int index) { return m_items[(size_t)index]; }

int CStringArray::Add(const CString& text) {
  m_items.push_back(text);
  return (int)m_items.size() - 1;
}

