// The release line as start-up reads it from VERSION.INI, however the
// administrator's editor saved the file: plain, with a UTF-8 byte-order mark,
// or as UTF-16 with its mark. A mark read as part of the line sorted it after
// every plain line, so that no plain release ever installed again; a UTF-16
// line read as text came out as its mark and first letter.
#include "ReleaseLine.h"
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// UTF-16 little-endian with its mark, as editors save "Unicode" text.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += (char)(unit & 0xFF);
    bytes += (char)(unit >> 8);
  }
  return bytes;
}

struct LineCase {
  const char* name;
  std::string file;
  std::string line;
  UINT codePage;  // 0: the same under every code page
};

TEST(ReleaseLine, AByteOrderMarkIsNoPartOfTheLine) {
  const LineCase cases[] = {
      {"plain", "2.0\r\nnotes\r\n", "2.0", 0},
      {"UTF-8 mark", "\xEF\xBB\xBF" "2.0\r\nnotes\r\n", "2.0", 0},
      {"UTF-8 mark, LF", "\xEF\xBB\xBF" "2.0\n", "2.0", 0},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", "", 0},
      {"UTF-8 mark, then an empty line", "\xEF\xBB\xBF\r\n2.0\r\n", "", 0},
      // Only the first mark is the file's; a second one is text.
      {"UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" "2.0", "\xEF\xBB\xBF" "2.0", 0},
      {"UTF-16, CR LF", Utf16File(u"2.0\r\nnotes\r\n"), "2.0", 0},
      {"UTF-16, LF", Utf16File(u"2.0\nnotes\n"), "2.0", 0},
      {"UTF-16, no line end", Utf16File(u"2.0"), "2.0", 0},
      {"UTF-16, spaces kept", Utf16File(u" 2.0 \r\n"), " 2.0 ", 0},
      {"UTF-16, a lone CR is text", Utf16File(u"2.0\r3.0\r\n"), "2.0\r3.0", 0},
      {"UTF-16 mark alone", Utf16File(u""), "", 0},
      {"UTF-16, an empty first line", Utf16File(u"\r\n2.0\r\n"), "", 0},
      // 第 and 版, and 上, whose first byte in the file is an LF byte: the
      // line ends at an LF unit only.
      {"UTF-16, Japanese", Utf16File(u"\u7b2c2\u7248\r\n"), "\x91\xe6" "2\x94\xc5", 932},
      {"UTF-16, Japanese", Utf16File(u"\u7b2c2\u7248\r\n"), "?2?", 1252},
      {"UTF-16, a unit with an LF byte", Utf16File(u"2.0\u4e0a\r\n"), "2.0\x8f\xe3", 932},
      {"UTF-16, a unit with an LF byte", Utf16File(u"2.0\u4e0a\r\n"), "2.0?", 1252},
      // Hangul has a spelling in neither code page; a character beyond the
      // BMP is two UTF-16 units, each without one.
      {"UTF-16, unspellable", Utf16File(u"2.0\ud55c\r\n"), "2.0?", 0},
      {"UTF-16, beyond the BMP", Utf16File(u"2.0\U0001F600\r\n"), "2.0??", 0},
      {"UTF-16, accented", Utf16File(u"2.0\u00e9\r\n"), "2.0\xe9", 1252},
  };
  for (const LineCase& c : cases) {
    if (c.codePage != 0 && c.codePage != GetACP()) continue;
    CString path = SandboxDir() + "VERSION.INI";
    ASSERT_TRUE(WriteWholeFile(path, c.file)) << c.name;
    EXPECT_EQ(c.line, std::string(ReadFirstLine(path))) << c.name << ", code page " << GetACP();
  }
}

// Text mode reads in chunks; the UTF-16 line is read to its LF however many
// reads that takes, and no further.
TEST(ReleaseLine, ALongUtf16LineIsReadWhole) {
  for (size_t units : {2047u, 2048u, 2049u, 5000u}) {
    std::u16string text(units, u'9');
    CString path = SandboxDir() + "VERSION.INI";
    ASSERT_TRUE(WriteWholeFile(path, Utf16File(text + u"\r\n1.0\r\n")));
    EXPECT_EQ(std::string(units, '9'), std::string(ReadFirstLine(path))) << units << " units";
    ASSERT_TRUE(WriteWholeFile(path, Utf16File(text)));
    EXPECT_EQ(std::string(units, '9'), std::string(ReadFirstLine(path))) << units << " units, no line end";
  }
}

}  // namespace
