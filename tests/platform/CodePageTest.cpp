// Text of the ANSI code page as UTF-16, which the reason the update gives
// Windows for refusing a log-off needs, and UTF-16 text in the code page,
// which a release line saved as UTF-16 needs.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The code page's own spelling of one character, and that character.
struct Spelling {
  UINT codePage;
  const char* ansi;
  WCHAR unit;
};

TEST(CodePage, AnsiTextBecomesUtf16) {
  const Spelling spellings[] = {
      {932, "\x95\x5c", 0x8868},  // a second byte that is the byte of "\"
      {932, "\xb1", 0xff71},       // a half-width katakana, one byte
      {1252, "\xe9", 0x00e9},
      {1252, "\x80", 0x20ac},
  };
  for (const Spelling& spelling : spellings) {
    if (spelling.codePage != GetACP()) continue;
    std::string text = std::string("A") + spelling.ansi;
    std::vector<WCHAR> wide(8, 0xffff);
    // With a length of -1 the terminating NUL is counted and converted too.
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0)) << spelling.ansi;
    ASSERT_EQ(3, MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), (int)wide.size()));
    EXPECT_EQ((WCHAR)'A', wide[0]);
    EXPECT_EQ(spelling.unit, wide[1]) << spelling.ansi;
    EXPECT_EQ((WCHAR)0, wide[2]);
  }
  std::vector<WCHAR> small(2);
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "ABC", -1, small.data(), (int)small.size()));
  EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

// A UTF-16 text and its spelling in one code page (0: in both); what the
// code page cannot spell is '?', Windows' default character. Look-alikes
// that Windows spells by best fit (A for U+0100 in 1252) are left out: the
// twin has none.
struct Spelled {
  UINT codePage;
  std::u16string text;
  const char* ansi;
};

TEST(CodePage, Utf16TextBecomesAnsi) {
  const Spelled cases[] = {
      {0, u"2.0", "2.0"},
      {932, u"\u7b2c2\u7248", "\x91\xe6" "2\x94\xc5"},
      {932, u"\u8868", "\x95\x5c"},
      {932, u"\uff71", "\xb1"},
      {1252, u"\u7248", "?"},
      {1252, u"\u00e9\u20ac", "\xe9\x80"},
      {0, u"A\ud55cB", "A?B"},
      // Beyond the BMP: two units, each without a spelling; a surrogate
      // without its partner has none either.
      {0, u"A\U0001F600B", "A??B"},
      {0, std::u16string(u"A") + (char16_t)0xd83d + u"B", "A?B"},
  };
  for (const Spelled& c : cases) {
    if (c.codePage != 0 && c.codePage != GetACP()) continue;
    std::vector<WCHAR> wide(c.text.begin(), c.text.end());
    std::string expected = c.ansi;
    int length = (int)wide.size();
    int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ((int)expected.size(), needed) << expected;
    // Nothing is written past the spelling.
    std::string ansi(16, '#');
    int written = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &ansi[0], (int)ansi.size(), nullptr, nullptr);
    EXPECT_EQ((int)expected.size(), written) << expected;
    EXPECT_EQ(expected + std::string(16 - expected.size(), '#'), ansi);
  }
}

TEST(CodePage, Utf16CountsAndErrors) {
  const WCHAR text[] = {'A', 'B', 'C', 0};
  // With a length of -1 the terminating NUL is counted and converted too.
  EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr));
  char buffer[8] = "#######";
  ASSERT_EQ(4, WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr));
  EXPECT_STREQ("ABC", buffer);
  char small[2];
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, text, -1, small, sizeof small, nullptr, nullptr));
  EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

}  // namespace
