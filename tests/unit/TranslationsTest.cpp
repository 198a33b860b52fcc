// The translation file as it is loaded, looked up and turned into a caption.
// The table lives for the whole process and is never cleared, so every test
// uses keys of its own.
#include "platform/Sandbox.h"
#include "Translations.h"

#include <gtest/gtest.h>

namespace {

// Writes translations\quorva_0N.ini below a fresh installation folder and
// loads it with the given language selector; returns the folder.
CString LoadFile(const std::string& bytes, int nPkgKbn = 0) {
  CString dir = SandboxDir();
  CreateDirectoryA(dir + "translations", nullptr);
  EXPECT_TRUE(WriteWholeFile(dir + "translations\\" + (nPkgKbn == 1 ? "quorva_01.ini" : "quorva_00.ini"),
                             bytes));
  LoadTranslations(nPkgKbn, dir);
  return dir;
}

TEST(Translations, LineRules) {
  LoadFile(
      "[SECTION]\r\n"
      "; a comment without an equals sign\r\n"
      "\r\n"
      "LR_TWO=a=b\r\n"
      "LR_BLANK = text \r\n"
      "LR_REPEATED=first\r\n"
      "[OTHER]\r\n"
      "LR_REPEATED=second\r\n"
      "LR_LONE_CR=a\rb\r\n"
      "LR_CR_CR_LF=x\r\r\n"
      "LR_LF=lf\n"
      "LR_LAST=no line end");
  EXPECT_EQ(CString("a=b"), Translate("LR_TWO"));
  // Nothing is trimmed: the blanks belong to the key and to the text.
  EXPECT_EQ(CString(""), Translate("LR_BLANK"));
  EXPECT_EQ(CString(" text "), Translate("LR_BLANK "));
  // Sections play no part: the later line wins.
  EXPECT_EQ(CString("second"), Translate("LR_REPEATED"));
  EXPECT_EQ(CString("a\rb"), Translate("LR_LONE_CR"));
  EXPECT_EQ(CString("x\r"), Translate("LR_CR_CR_LF"));
  EXPECT_EQ(CString("lf"), Translate("LR_LF"));
  EXPECT_EQ(CString("no line end"), Translate("LR_LAST"));
}

TEST(Translations, CtrlZEndsTheFile) {
  LoadFile("CZ_BEFORE=kept\r\nCZ_CUT=up to\x1A here\r\nCZ_AFTER=never\r\n");
  EXPECT_EQ(CString("kept"), Translate("CZ_BEFORE"));
  EXPECT_EQ(CString("up to"), Translate("CZ_CUT"));
  EXPECT_EQ(CString(""), Translate("CZ_AFTER"));
}

TEST(Translations, ByteOrderMarkBelongsToTheFirstKey) {
  LoadFile("\xEF\xBB\xBF" "BOM_KEY=text\r\n");
  EXPECT_EQ(CString(""), Translate("BOM_KEY"));
  EXPECT_EQ(CString("text"), Translate("\xEF\xBB\xBF" "BOM_KEY"));
}

TEST(Translations, LongLineIsLoadedWhole) {
  std::string text(700, 'x');
  LoadFile("LONG_KEY=" + text + "\r\n");
  EXPECT_EQ(CString(text.c_str()), Translate("LONG_KEY"));
}

TEST(Translations, BackslashNBecomesCrLfOnTheWayOut) {
  LoadFile("NL_KEY=one\\ntwo\\n\r\n");
  EXPECT_EQ(CString("one\r\ntwo\r\n"), Translate("NL_KEY"));
  // The table keeps the pair: a second lookup expands it again.
  EXPECT_EQ(CString("one\r\ntwo\r\n"), Translate("NL_KEY"));
}

TEST(Translations, ShiftJisTrailByte5CBeforeNIsNoLineBreak) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Shift-JIS code page";
  // 0x95 0x5C is one character; the n after it is a letter.
  LoadFile("SJ_KEY=\x95\x5Cn\\n\r\n");
  EXPECT_EQ(CString("\x95\x5Cn\r\n"), Translate("SJ_KEY"));
}

TEST(Translations, MissingKeyAndMissingFileGiveEmptyText) {
  EXPECT_EQ(CString(""), Translate("NEVER_IN_ANY_FILE"));
  EXPECT_EQ(CString(""), Translate("NEVER_IN_ANY_FILE"));
  // No file at all: the table stays as it was.
  LoadFile("MF_KEY=kept\r\n");
  LoadTranslations(0, SandboxDir() + "nowhere\\");
  EXPECT_EQ(CString("kept"), Translate("MF_KEY"));
}

TEST(Translations, LanguageSelectorChoosesTheFile) {
  CString dir = SandboxDir();
  CreateDirectoryA(dir + "translations", nullptr);
  ASSERT_TRUE(WriteWholeFile(dir + "translations\\quorva_00.ini", "LANG_KEY=00\r\n"));
  ASSERT_TRUE(WriteWholeFile(dir + "translations\\quorva_01.ini", "LANG_KEY=01\r\n"));
  for (int selector : {0, 2, -1}) {
    LoadTranslations(1, dir);
    ASSERT_EQ(CString("01"), Translate("LANG_KEY"));
    LoadTranslations(selector, dir);
    EXPECT_EQ(CString("00"), Translate("LANG_KEY")) << "selector " << selector;
  }
}

TEST(Translations, FormatTitleUsesTheCaptionKey) {
  LoadFile("IDC_APLNAME=Catalog update %s\r\n");
  EXPECT_EQ(CString("Catalog update 1.0"), FormatTitle("1.0"));
}

// The caption's format is file text: printf never sees it.
struct FormatCase {
  const char* format;
  const char* expected;
};

const FormatCase kFormatCases[] = {
    {"Update %s", "Update 1.2.3"},
    {"No directive", "No directive"},
    {"", ""},
    {"100%% %s", "100% 1.2.3"},
    {"[%8s]", "[   1.2.3]"},
    {"[%-8s]", "[1.2.3   ]"},
    {"[%.3s]", "[1.2]"},
    {"[%-10.3s]", "[1.2       ]"},
    {"[%.s]", "[]"},
    {"[%2s]", "[1.2.3]"},
    // Nothing else takes the one argument: a later %s, %n, %d, %p and
    // friends come out as written.
    {"%s%s%s", "1.2.3%s%s"},
    {"%n%s", "%n1.2.3"},
    {"%d %x %p %s", "%d %x %p 1.2.3"},
    {"%ls %hs %s", "%ls %hs 1.2.3"},
    {"%*s %.*s %s", "%*s %.*s 1.2.3"},
    {"trailing %", "trailing %"},
    {"trailing %-12", "trailing %-12"},
    {"%y %s", "%y 1.2.3"},
    // A huge width is capped instead of asking for a gigabyte.
    {"%999999999s", nullptr},
};

TEST(FormatWithVersion, HostileAndOrdinaryCaptions) {
  for (const FormatCase& c : kFormatCases) {
    CString result = FormatWithVersion(c.format, "1.2.3");
    if (c.expected) {
      EXPECT_EQ(CString(c.expected), result) << "format \"" << c.format << "\"";
    } else {
      EXPECT_LE(result.GetLength(), 1024) << "format \"" << c.format << "\"";
      EXPECT_EQ(CString("1.2.3"), result.Right(5));
    }
  }
  // The version is data: its own percent signs are not read.
  EXPECT_EQ(CString("v %s%n"), FormatWithVersion("v %s", "%s%n"));
}

TEST(FormatWithVersion, DoubleByteTextPassesThroughWhole) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Shift-JIS code page";
  // 0x25 is never a Shift-JIS trail byte; these pairs end in '%'-like
  // neighbours (0x73 's', 0x5C) that must not start or end a directive.
  EXPECT_EQ(CString("\x83\x73\x81\x5C 1.2.3 \x93\x73"), FormatWithVersion("\x83\x73\x81\x5C %s \x93\x73", "1.2.3"));
  // A lead byte right after '%' is not a conversion: copied as it is.
  EXPECT_EQ(CString("%\x82\x73 1.2.3"), FormatWithVersion("%\x82\x73 %s", "1.2.3"));
}

}  // namespace
