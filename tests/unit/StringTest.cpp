// CString: byte lengths and clamping, and the multibyte-aware search,
// replace, lower-casing and ordering in the ANSI code page.
#include "String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Shift-JIS characters whose trail byte is 0x5C, the byte of "\".
const char kHyo[] = "\x95\x5C";  // 表
const char kSo[] = "\x83\x5C";   // ソ

std::string Hex(const CString& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < s.GetLength(); ++i) {
    unsigned char b = (unsigned char)s[i];
    if (i) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Code page of a case: 0 for every code page, else the one it needs.
bool Applies(UINT codePage) { return codePage == 0 || codePage == GetACP(); }

TEST(CString, LengthsAndSlicesCountBytesAndClamp) {
  CString s = CString("ab") + kHyo + "c";
  EXPECT_EQ(5, s.GetLength());
  EXPECT_STREQ("ab", s.Left(2));
  EXPECT_STREQ("", s.Left(-1));
  EXPECT_STREQ(s, s.Left(99));
  EXPECT_STREQ("c", s.Mid(4));
  EXPECT_STREQ(s, s.Mid(-3));
  EXPECT_STREQ("", s.Mid(99));
  EXPECT_STREQ("b", s.Mid(1, 1));
  EXPECT_STREQ("", s.Mid(1, -1));
  EXPECT_STREQ(s.Mid(1), s.Mid(1, 99));
  EXPECT_STREQ("", s.Mid(99, 2));
  EXPECT_STREQ(s, s.Right(99));
  EXPECT_STREQ("", s.Right(-2));
  EXPECT_EQ('\0', s.GetAt(5));
  EXPECT_EQ('\0', s.GetAt(-1));
  EXPECT_EQ(3, CString("abc", 3).GetLength());
  EXPECT_EQ(0, CString("abc", -1).GetLength());
  EXPECT_EQ(0, CString('x', -2).GetLength());
  EXPECT_STREQ("xxx", CString('x', 3));
  EXPECT_STREQ("", CString(nullptr));
}

TEST(CString, BufferAndFormat) {
  CString dir;
  char* buffer = dir.GetBuffer(260);
  memcpy(buffer, "D:\\CAT\\APLI", 12);
  dir.ReleaseBuffer();
  EXPECT_STREQ("D:\\CAT\\APLI", dir);
  EXPECT_EQ(11, dir.GetLength());
  dir.GetBuffer(4);
  dir.ReleaseBuffer(2);
  EXPECT_STREQ("D:", dir);

  CString stamp;
  stamp.Format("%04d/%02d/%02d %02d:%02d:%02d ", 2024, 3, 7, 9, 5, 0);
  EXPECT_STREQ("2024/03/07 09:05:00 ", stamp);
  CString blanks;
  blanks.Format("%20s", " ");
  EXPECT_STREQ(std::string(20, ' ').c_str(), blanks);
  // Longer than any first guess at the buffer.
  std::string longText(5000, 'q');
  CString wide;
  wide.Format("<%s>", longText.c_str());
  EXPECT_EQ(5002, wide.GetLength());
  EXPECT_EQ('>', wide[5001]);
}

struct FindCase {
  UINT codePage;
  std::string text;
  std::string sub;
  int start;
  int expected;
};

TEST(CString, FindSubstringNeverStartsOnATrailByte) {
  const FindCase cases[] = {
      {0, "a\\nb", "\\n", 0, 1},
      {0, "abcabc", "bc", 2, 4},
      {0, "abc", "abcd", 0, -1},
      {0, "abc", "c", 4, -1},
      {0, "abc", "a", -5, 0},
      // The trail byte 0x5C of a double-byte character followed by "n" is no
      // "\n" escape.
      {932, std::string(kHyo) + "n", "\\n", 0, -1},
      {932, std::string(kHyo) + "n\\n", "\\n", 0, 3},
      {932, std::string(kSo) + "\\n", "\\n", 0, 2},
      {1252, std::string(kHyo) + "n", "\\n", 0, 1},
      // "APLI" right after a lead byte would begin on its trail byte.
      {932, "\x82" "APLI", "APLI", 0, -1},
      {932, "\x82" "AAPLI", "APLI", 0, 2},
      {1252, "\x82" "APLI", "APLI", 0, 1},
      // A start inside a character does not make its trail byte a start.
      {932, std::string(kHyo) + "\\", "\\", 1, 2},
  };
  for (const FindCase& c : cases) {
    if (!Applies(c.codePage)) continue;
    CString text(c.text.c_str());
    EXPECT_EQ(c.expected, text.Find(c.sub.c_str(), c.start))
        << "find \"" << c.sub << "\" in " << Hex(text) << " from " << c.start;
  }
}

TEST(CString, FindCharacterAndReverseFind) {
  EXPECT_EQ(3, CString("key=a=b").Find('='));
  EXPECT_EQ(5, CString("key=a=b").Find('=', 4));
  EXPECT_EQ(-1, CString("key").Find('='));
  EXPECT_EQ(6, CString("D:\\CAT\\x").ReverseFind('\\'));
  EXPECT_EQ(-1, CString("name").ReverseFind('\\'));
  CString dir = CString("D:\\") + kHyo;
  if (GetACP() == 932) {
    EXPECT_EQ(-1, CString(kHyo).Find('\\'));
    EXPECT_EQ(2, dir.ReverseFind('\\'));
    EXPECT_EQ(5, (dir + "=").Find('='));
  } else {
    EXPECT_EQ(1, CString(kHyo).Find('\\'));
    EXPECT_EQ(4, dir.ReverseFind('\\'));
  }
}

struct ReplaceCase {
  UINT codePage;
  std::string text;
  std::string oldText;
  std::string newText;
  std::string expected;
  int count;
};

TEST(CString, ReplaceEveryMatchFromTheLeftInOnePass) {
  const ReplaceCase cases[] = {
      {0, "D:\\APLI\\DATA\\APLI\\", "APLI", "QRBDATA\\APLI",
       "D:\\QRBDATA\\APLI\\DATA\\QRBDATA\\APLI\\", 2},
      {0, "D:\\apli\\APLIX\\", "APLI", "QRBDATA\\APLI", "D:\\apli\\QRBDATA\\APLIX\\", 1},
      {0, "D:\\CAT\\APLI\\Lintrosk.log", "\\APLI\\", "\\LOG\\", "D:\\CAT\\LOG\\Lintrosk.log", 1},
      {0, "aaaa", "aa", "a", "aa", 2},
      {0, "aaa", "aa", "b", "ba", 1},
      {0, "one\\ntwo\\n", "\\n", "\r\n", "one\r\ntwo\r\n", 2},
      {0, "abc", "x", "y", "abc", 0},
      {0, "abc", "", "y", "abc", 0},
      {0, "Q:\\APLI\\PGM\\sub\\a.ini", "Q:\\APLI\\PGM\\", "", "sub\\a.ini", 1},
      {932, std::string(kHyo) + "n\\n", "\\n", "\r\n", std::string(kHyo) + "n\r\n", 1},
      {932, "\x82" "APLI\\APLI", "APLI", "X", "\x82" "APLI\\X", 1},
      {1252, std::string(kHyo) + "n\\n", "\\n", "|", "\x95||", 2},
  };
  for (const ReplaceCase& c : cases) {
    if (!Applies(c.codePage)) continue;
    CString text(c.text.c_str());
    EXPECT_EQ(c.count, text.Replace(c.oldText.c_str(), c.newText.c_str())) << c.text;
    EXPECT_EQ(c.expected, std::string(text.GetString())) << c.text;
  }
}

struct LowerCase {
  UINT codePage;
  std::string text;
  std::string expected;
};

TEST(CString, MakeLowerWalksCharactersInTheCodePage) {
  const LowerCase cases[] = {
      {0, "D:\\CAT\\Quorvane.EXE", "d:\\cat\\quorvane.exe"},
      {0, "abc 123 @[`{", "abc 123 @[`{"},
      // Full-width Latin, Greek and Cyrillic capitals as whole characters.
      {932, "\x82\x60\x82\x79", "\x82\x81\x82\x9A"},
      {932, "\x83\x9F\x83\xB6", "\x83\xBF\x83\xD6"},
      {932, "\x84\x40\x84\x4E\x84\x4F\x84\x60", "\x84\x70\x84\x7E\x84\x80\x84\x91"},
      {932, "\x87\x54\xFA\x53", "\xFA\x40\xFA\x49"},
      // A trail byte in A..Z is not a letter: 0x8341 (katakana A) stays.
      {932, "\x83" "A" "B", "\x83" "Ab"},
      {932, "\xB1Z", "\xB1z"},
      // A lead byte at the end is a character of its own and no letter.
      {932, "Z\x83", "z\x83"},
      // Code page 1252: the accented capitals and the 0x80 row's capitals.
      {1252, "\xC0\xC9\xD6\xD7\xD8\xDE\xDF", "\xE0\xE9\xF6\xD7\xF8\xFE\xDF"},
      {1252, "\x8A\x8C\x8E\x9F\x83" "A", "\x9A\x9C\x9E\xFF\x83" "a"},
  };
  for (const LowerCase& c : cases) {
    if (!Applies(c.codePage)) continue;
    CString text(c.text.c_str());
    text.MakeLower();
    EXPECT_EQ(Hex(CString(c.expected.c_str())), Hex(text)) << "lower of " << Hex(c.text.c_str());
  }
}

struct CompareCase {
  UINT codePage;
  std::string a;
  std::string b;
  int sign;
};

TEST(CString, CompareOrdersAsTheMultibyteRuntime) {
  const CompareCase cases[] = {
      {0, "1.9", "1.10", 1},
      {0, "1.10", "1.9", -1},
      {0, "V1.0", "V1.0", 0},
      {0, "V1.0 ", "V1.0", 1},
      {0, "abc", "abcd", -1},
      {0, "", "a", -1},
      {0, "A", "a", -1},
      {0, "\x7F", "\x80", -1},
      // Double-byte characters count as lead * 256 + trail: after every
      // single byte, even the half-width katakana 0xDF.
      {932, "\x81\x40", "\xDF", 1},
      {1252, "\x81\x40", "\xDF", -1},
      {932, "\x88\x9F", "\x88\xA0", -1},
      {932, "\x95\x5C", "\x95\x5C" "a", -1},
      // A lead byte that is the last byte counts as the end of the string.
      {932, "abc\x81", "abc", 0},
      {932, "abc\x81", "abc\x81\x40", -1},
      {932, "abc\x81", "abc ", -1},
      {1252, "abc\x81", "abc", 1},
  };
  for (const CompareCase& c : cases) {
    if (!Applies(c.codePage)) continue;
    CString a(c.a.c_str());
    CString b(c.b.c_str());
    EXPECT_EQ(c.sign, Sign(a.Compare(b))) << Hex(a) << " vs " << Hex(b);
    EXPECT_EQ(-c.sign, Sign(b.Compare(a))) << Hex(b) << " vs " << Hex(a);
    EXPECT_EQ(c.sign < 0, a < b) << Hex(a) << " < " << Hex(b);
  }
}

TEST(CStringArray, KeepsOrderAndSize) {
  CStringArray list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(0, list.Add("b"));
  EXPECT_EQ(1, list.Add("a"));
  list[1] += "!";
  EXPECT_EQ(2, list.GetSize());
  EXPECT_STREQ("b", list.GetAt(0));
  EXPECT_STREQ("a!", list[1]);
}

}  // namespace
