// CString's ordering and substring search against the Windows C runtime's
// own _mbscmp and _mbsstr in code page 932, over many generated strings
// that mix single bytes, double-byte characters whose trail byte is 0x5C,
// half-width katakana, and lead bytes with nothing after them.
#include "String.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <mbctype.h>
#include <mbstring.h>
#include <windows.h>

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Where Wine's runtime differs from Windows' it is named below, and the
// test expects Windows' behaviour:
// - Wine's _mbsstr is a byte-wise strstr: it reports a match that begins on
//   the trail byte of a double-byte character ("\\n" inside 0x95 0x5C "n").
//   Windows' _mbsstr walks characters. Under Wine the expected result is the
//   runtime's own character walk (_ismbblead) with a byte comparison at each
//   character start, and every answer of Wine's that differs from it must be
//   a match on a trail byte.
// - Wine's _mbscmp takes a lead byte that is the last byte of a string as a
//   character of its own; Windows' takes it as the end of the string. Under
//   Wine the expected order is _mbscmp's on the strings without such a byte.
// - Wine's _mbslwr lowers only A..Z in code page 1252, where Windows' runtime
//   uses the code page's case table; the lower-casing is therefore compared
//   with the system's own case mapping through Unicode (CharLowerW).

// A fixed linear congruential generator, so that every run sees the same
// strings and a mismatch can be reproduced.
class Generator {
 public:
  explicit Generator(uint32_t seed) : m_state(seed) {}
  uint32_t Next(uint32_t bound) {
    m_state = m_state * 1664525u + 1013904223u;
    return (m_state >> 8) % bound;
  }

  // Up to `maxChars` characters; with some chance a lone lead byte at the end.
  std::string Text(int maxChars) {
    static const char singles[] = {'a', 'b', 'n', '\\', ' ', '1', '.', 'A', '\x7F', '\xB1', '\xDF'};
    static const unsigned char leads[] = {0x81, 0x82, 0x83, 0x88, 0x95, 0x9F, 0xE0, 0xFC};
    static const unsigned char trails[] = {0x40, 0x5C, 0x5C, 0x6E, 0x7E, 0x80, 0x9F, 0xFC};
    std::string text;
    int count = (int)Next((uint32_t)maxChars + 1);
    for (int i = 0; i < count; ++i) {
      if (Next(3) == 0) {
        text += (char)leads[Next(sizeof leads)];
        text += (char)trails[Next(sizeof trails)];
      } else {
        text += singles[Next(sizeof singles)];
      }
    }
    if (Next(5) == 0) text += (char)leads[Next(sizeof leads)];
    return text;
  }

 private:
  uint32_t m_state;
};

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : s) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return "[" + out + "]";
}

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

const unsigned char* U(const std::string& s) { return (const unsigned char*)s.c_str(); }

// The character starts of a string as the runtime's _ismbblead sees them.
std::vector<size_t> CharacterStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); i += (_ismbblead((unsigned char)s[i]) && i + 1 < s.size()) ? 2 : 1)
    starts.push_back(i);
  return starts;
}

// The string without a lead byte that is its last byte.
std::string WithoutLoneLead(const std::string& s) {
  std::vector<size_t> starts = CharacterStarts(s);
  if (!starts.empty() && starts.back() == s.size() - 1 && _ismbblead((unsigned char)s.back()))
    return s.substr(0, s.size() - 1);
  return s;
}

// The first character start where the needle's bytes follow, or -1.
int FindAtCharacterStart(const std::string& haystack, const std::string& needle) {
  for (size_t i : CharacterStarts(haystack))
    if (haystack.compare(i, needle.size(), needle) == 0) return (int)i;
  return -1;
}

class MbcsDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 932) GTEST_SKIP() << "compares against the runtime in code page 932";
    ASSERT_EQ(0, _setmbcp(932));
  }
};

TEST_F(MbcsDifferential, CompareMatchesMbscmp) {
  Generator generate(20240307u);
  for (int i = 0; i < 20000; ++i) {
    std::string a = generate.Text(6);
    // Often a near copy, so that the strings share a long common start.
    std::string b = generate.Next(2) ? a.substr(0, generate.Next((uint32_t)a.size() + 1)) +
                                           generate.Text(2)
                                     : generate.Text(6);
    int ours = Sign(CString(a.c_str()).Compare(b.c_str()));
    int runtime = RunningUnderWine() ? Sign(_mbscmp(U(WithoutLoneLead(a)), U(WithoutLoneLead(b))))
                                     : Sign(_mbscmp(U(a), U(b)));
    ASSERT_EQ(runtime, ours) << "case " << i << ": " << Hex(a) << " vs " << Hex(b);
  }
}

TEST_F(MbcsDifferential, FindMatchesMbsstr) {
  Generator generate(19970401u);
  int wineTrailMatches = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string haystack = generate.Text(8);
    std::string needle;
    // Needles cut from the haystack at any byte, so that some of them begin
    // with a trail byte, and short generated ones such as "\" "n".
    if (generate.Next(2) && !haystack.empty()) {
      size_t from = generate.Next((uint32_t)haystack.size());
      needle = haystack.substr(from, 1 + generate.Next(3));
    } else {
      needle = generate.Text(2);
    }
    if (needle.empty()) continue;
    const unsigned char* hit = _mbsstr(U(haystack), U(needle));
    int runtime = hit ? (int)(hit - U(haystack)) : -1;
    int ours = CString(haystack.c_str()).Find(needle.c_str());
    if (RunningUnderWine()) {
      int walked = FindAtCharacterStart(haystack, needle);
      if (runtime != walked) {
        std::vector<size_t> starts = CharacterStarts(haystack);
        ASSERT_TRUE(runtime >= 0 && std::find(starts.begin(), starts.end(), (size_t)runtime) == starts.end())
            << "Wine's _mbsstr differs other than by a trail-byte match, case " << i << ": "
            << Hex(needle) << " in " << Hex(haystack);
        ++wineTrailMatches;
      }
      runtime = walked;
    }
    ASSERT_EQ(runtime, ours) << "case " << i << ": " << Hex(needle) << " in " << Hex(haystack);
  }
  if (RunningUnderWine()) {
    EXPECT_GT(wineTrailMatches, 0) << "the generator reaches Wine's difference";
  }
}

// Lower case of a character through the system: the code page to Unicode,
// CharLowerW, and back; a character without a lower-case form stays as it is.
std::string SystemLower(UINT codePage, const std::string& character) {
  WCHAR wide[2];
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, character.data(), (int)character.size(),
                          wide, 2) != 1)
    return character;
  WCHAR lower = (WCHAR)(UINT_PTR)CharLowerW((LPWSTR)(UINT_PTR)wide[0]);
  if (lower == wide[0]) return character;
  char bytes[4];
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(codePage, 0, &lower, 1, bytes, sizeof bytes, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return character;
  return std::string(bytes, (size_t)length);
}

TEST(MbcsLower, MakeLowerMatchesTheSystemsCaseMapping) {
  UINT codePage = GetACP();
  if (codePage != 932 && codePage != 1252) GTEST_SKIP() << "needs code page 932 or 1252";
  std::vector<std::string> characters;
  for (int first = 1; first < 256; ++first) {
    if (!IsDBCSLeadByte((BYTE)first)) {
      characters.push_back(std::string(1, (char)first));
      continue;
    }
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) characters.push_back({(char)first, (char)trail});
  }
  for (const std::string& character : characters) {
    CString ours(character.c_str());
    ours.MakeLower();
    ASSERT_EQ(Hex(SystemLower(codePage, character)), Hex(ours.GetString()))
        << "lower of " << Hex(character) << " in code page " << codePage;
  }
}

}  // namespace
