// Reading profile (.ini) files: GetPrivateProfileStringA and
// GetPrivateProfileIntA.
//
// The file's text, as Windows reads it:
// - A file that starts with the UTF-16 little-endian byte-order mark is
//   UTF-16, its text converted to the ANSI code page; any other file is read
//   as ANSI bytes. A UTF-8 byte-order mark is not recognised: its bytes begin
//   the first line, so a section header on that line is none.
// - A line "[name]" (blanks around it and inside the brackets dropped)
//   starts the section "name"; "[]" starts the section "". Lines before the
//   first header belong to no section, not even "".
// - Blanks are spaces, tabs and vertical tabs.
// Differs from Wine, which reads a UTF-8 byte-order mark, files the lines
// before the first header under "" and finds nothing below "[]".
#include "TwinInternal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\v");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\v");
  return text.substr(first, last - first + 1);
}

// The whole file, or FALSE when it cannot be read: missing, or held by a
// handle that excludes an open for reading that shares reading and writing,
// which is how Windows opens it.
BOOL ReadProfile(LPCSTR file, std::string* bytes) {
  std::string host;
  if (!HostPathOf(file, &host)) return FALSE;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FailFromErrno(host);
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      !ClaimShareAccess(fd, kReadAccess, kReadAccess | kWriteAccess)) {
    close(fd);
    return FALSE;
  }
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes->append(chunk, (size_t)n);
  close(fd);
  if (n != 0) return Fail(ERROR_ACCESS_DENIED);
  if (bytes->compare(0, 2, "\xFF\xFE") == 0) *bytes = Utf16ToAnsi(bytes->substr(2));
  return TRUE;
}

// The value of `key` in `section`, as Windows finds it: names compared
// without ASCII case, blanks around names and values dropped, one pair of
// matching single or double quotes around the value dropped. "[]" names the
// section "". Only the first section of a name counts; a line without "=" is
// no key.
BOOL FindValue(const std::string& bytes, const std::string& section, const std::string& key,
               std::string* value) {
  bool inSection = false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (!line.empty() && line[0] == '[') {
      size_t close = FindChar(line, ']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      if (inSection) return FALSE;
      inSection = EqualNoCase(Trim(name), section);
      continue;
    }
    if (!inSection) continue;
    size_t equals = FindChar(line, '=');
    if (equals == std::string::npos || !EqualNoCase(Trim(line.substr(0, equals)), key)) continue;
    std::string text = Trim(line.substr(equals + 1));
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
      text = text.substr(1, text.size() - 2);
    *value = text;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Copies the key's value, or the default when the file, the section or the
// key is missing (trailing blanks of the default dropped, as Windows does),
// cut to size-1 bytes and a NUL; returns the bytes copied, without the NUL.
// Differs from Windows: a NULL section or key (listing the names) is not
// supported and gives the default.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR file) {
  if (size == 0) return 0;
  std::string bytes;
  std::string value;
  bool found = section && key && ReadProfile(file, &bytes) &&
               FindValue(bytes, Trim(section), Trim(key), &value);
  if (!found) {
    value = defaultValue ? defaultValue : "";
    value.erase(value.find_last_not_of(' ') + 1);
  }
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return (DWORD)length;
}

// The leading number of the value's first 29 characters (what Windows reads
// into its buffer of 30), after any blanks or control characters, with its
// sign ("-12abc" is -12 as a UINT), in decimal, or after "0x", "0o" or "0b"
// in hexadecimal, octal or binary as Windows reads integers; 0 when the value
// starts with no number; the default when the key is missing or its value is
// empty. So " 1" (quoted) is 1, and thirty zeros before a 1 are 0.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
  char text[30];
  if (GetPrivateProfileStringA(section, key, "", text, sizeof text, file) == 0)
    return (UINT)defaultValue;
  const char* p = text;
  while (*p != '\0' && (unsigned char)*p <= ' ') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  UINT base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16;
  if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) base = 8;
  if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) base = 2;
  if (base != 10) p += 2;
  UINT number = 0;
  for (;; ++p) {
    char c = (char)(*p | 0x20);
    UINT digit = *p >= '0' && *p <= '9' ? (UINT)(*p - '0') : c >= 'a' && c <= 'f' ? (UINT)(c - 'a' + 10) : 99;
    if (digit >= base) break;
    number = number * base + digit;
  }
  return negative ? 0u - number : number;
}
