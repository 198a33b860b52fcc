// Conformance of GetPrivateProfileStringA and GetPrivateProfileIntA.
#include "platform/Sandbox.h"

#include <gtest/gtest.h>

namespace {

const char kProfile[] =
    "[ENVSET]\r\n"
    "PkgKBN = 1\r\n"
    "  SystemENV=3  \r\n"
    "Name =  hello world  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Unmatched=\"abc'\r\n"
    "Negative=-12abc\r\n"
    "Plus=+7\r\n"
    "Word=abc\r\n"
    "Empty=\r\n"
    "Hex=0x1F\r\n"
    "Spaced=\" 1\"\r\n"
    "Tabbed=\"\t-1\"\r\n"
    "SpacedHex=\" 0x10\"\r\n"
    "SignThenSpace=\"+ 1\"\r\n"
    "Digits29=00000000000000000000000000001\r\n"
    "Digits30=000000000000000000000000000001\r\n"
    "\vVertical\v=\v2\v\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ Other Section ]\r\n"
    "Key=other\r\n"
    "[ENVSET2]\r\n"
    "PkgKBN=2\r\n"
    "[]\r\n"
    "NoName=yes\r\n"
    "[envset]\r\n"
    "Later=1\r\n";

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_file = SandboxDir() + "QRBENV.INI";
    ASSERT_TRUE(WriteWholeFile(m_file, kProfile));
  }
  CString m_file;
};

struct StringCase {
  const char* section;
  const char* key;
  const char* defaultValue;
  const char* expected;
};

TEST_F(ProfileTest, ReadsStringsAsWindowsDoes) {
  const StringCase cases[] = {
      {"ENVSET", "PkgKBN", "", "1"},
      {"envset", "pkgkbn", "", "1"},                 // names without case
      {"ENVSET", "SystemENV", "", "3"},              // blanks around the line
      {"ENVSET", "Name", "", "hello world"},         // blanks around the value
      {"ENVSET", "Quoted", "", "  spaced  "},        // one pair of quotes dropped
      {"ENVSET", "Single", "", "x"},
      {"ENVSET", "Unmatched", "", "\"abc'"},         // unmatched quotes kept
      {"ENVSET", "Empty", "dflt", ""},               // a present empty value
      {"ENVSET", "Missing", "dflt", "dflt"},
      {"Nowhere", "PkgKBN", "dflt", "dflt"},
      {"Other Section", "KEY", "", "other"},         // blanks inside the brackets
      {"ENVSET2", "PkgKBN", "", "2"},                // a prefix is not the section
      {"ENVSET", "Key", "dflt", "dflt"},             // the key of another section
      {"ENVSET", "NoEquals", "dflt", "dflt"},        // a line without "=" is no key
      {"ENVSET", "Later", "dflt", "dflt"},           // only the first [ENVSET] counts
      {"ENVSET", "Missing", "dflt  ", "dflt"},       // trailing blanks of the default
  };
  for (const StringCase& c : cases) {
    char buffer[1024] = "garbage";
    DWORD length = GetPrivateProfileStringA(c.section, c.key, c.defaultValue, buffer,
                                            sizeof buffer, m_file);
    EXPECT_STREQ(c.expected, buffer) << c.section << "/" << c.key;
    EXPECT_EQ(strlen(c.expected), length) << c.section << "/" << c.key;
  }
}

TEST_F(ProfileTest, EmptyBracketsNameTheEmptySection) {
  if (RunningUnderWine())
    GTEST_SKIP() << "Wine 8 finds no key below a [] header; Windows finds it";
  char buffer[64] = "";
  GetPrivateProfileStringA("", "NoName", "dflt", buffer, sizeof buffer, m_file);
  EXPECT_STREQ("yes", buffer);
}

// Files whose form decides what is found: their encoding, and keys outside
// every section.
struct FileCase {
  const char* name;
  std::string bytes;
  const char* section;
  const char* expected;  // the value of A1 there, "dflt" when not found
  const char* wineDiffers;
};

std::string Utf16WithMark(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

TEST(ProfileFile, FormDecidesWhatIsFound) {
  const std::string text = "[DatasetSV]\r\nA1=Q:\\\r\n";
  const FileCase cases[] = {
      {"UTF-16 with its mark", Utf16WithMark(text), "DatasetSV", "Q:\\", nullptr},
      {"UTF-8 mark on the header's line", "\xEF\xBB\xBF" + text, "DatasetSV", "dflt",
       "Wine 8 reads a UTF-8 byte-order mark; Windows takes it for part of the first line"},
      {"UTF-8 mark on a line of its own", "\xEF\xBB\xBF\r\n" + text, "DatasetSV", "Q:\\", nullptr},
      {"keys before any header", "A1=Q:\\\r\n" + text, "", "dflt",
       "Wine 8 files the keys before the first header under the section \"\""},
      {"keys below []", "[]\r\nA1=Q:\\\r\n", "", "Q:\\",
       "Wine 8 finds no key below a [] section header"},
  };
  CString file = SandboxDir() + "FORM.INI";
  for (const FileCase& c : cases) {
    if (c.wineDiffers && RunningUnderWine()) continue;
    ASSERT_TRUE(WriteWholeFile(file, c.bytes));
    char buffer[64] = "";
    GetPrivateProfileStringA(c.section, "A1", "dflt", buffer, sizeof buffer, file);
    EXPECT_STREQ(c.expected, buffer) << c.name;
  }
}

TEST_F(ProfileTest, ValueIsCutToTheBuffer) {
  char buffer[6];
  memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(5u, GetPrivateProfileStringA("ENVSET", "Name", "", buffer, sizeof buffer, m_file));
  EXPECT_STREQ("hello", buffer);
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
  CString missing = SandboxDir() + "NONE.INI";
  CString missingFolder = SandboxDir() + "none\\NONE.INI";
  char buffer[64] = "garbage";
  EXPECT_EQ(4u, GetPrivateProfileStringA("ENVSET", "PkgKBN", "dflt", buffer, sizeof buffer, missing));
  EXPECT_STREQ("dflt", buffer);
  GetPrivateProfileStringA("ENVSET", "PkgKBN", "", buffer, sizeof buffer, missingFolder);
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(0u, GetPrivateProfileIntA("ENVSET", "PkgKBN", 0, missing));
  EXPECT_EQ(9u, GetPrivateProfileIntA("ENVSET", "PkgKBN", 9, missingFolder));
}

TEST_F(ProfileTest, ReadsTheLeadingNumberWithItsSign) {
  struct IntCase {
    const char* key;
    INT defaultValue;
    UINT expected;
  };
  const IntCase cases[] = {
      {"PkgKBN", 0, 1},
      {"SystemENV", 0, 3},
      {"Negative", 0, (UINT)-12},
      {"Plus", 0, 7},
      {"Hex", 0, 0x1F},
      {"Word", 5, 0},       // present, but no number
      {"Empty", 5, 5},      // present, but empty
      {"Missing", 5, 5},
      {"Missing", 0, 0},
      // Blanks and control characters before the number are skipped, not
      // those after its sign.
      {"Spaced", 0, 1},
      {"Tabbed", 0, (UINT)-1},
      {"SpacedHex", 0, 0x10},
      {"SignThenSpace", 5, 0},
      // Only the first 29 characters of the value are read.
      {"Digits29", 0, 1},
      {"Digits30", 0, 0},
      {"Vertical", 0, 2},  // vertical tabs are blanks around names and values
  };
  for (const IntCase& c : cases)
    EXPECT_EQ(c.expected, GetPrivateProfileIntA("ENVSET", c.key, c.defaultValue, m_file)) << c.key;
}

}  // namespace
