// Text of the ANSI code page as UTF-16, which the reason the update gives
// Windows for refusing a log-off needs.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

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

}  // namespace
