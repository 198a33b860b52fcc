// The twin's DOS-path module: where a path is cut, under the code page the
// test runs with (932 under a ja_JP locale, 1252 otherwise).
#include "platform/Sandbox.h"

#include "DosPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using Names = std::vector<std::string>;

// In code page 932 the second byte of 表 (95 5C), ソ (83 5C) and 能 (94 5C)
// is the byte of "\"; in code page 1252 those bytes are two characters, the
// second a separator.
struct TrailByteCase {
  const char* path;
  Names names932;
  size_t last932;  // LastSeparator
  Names names1252;
  size_t last1252;
};

const size_t npos = std::string::npos;

const TrailByteCase kTrailByteCases[] = {
    {"D:\\\x95\x5C\\NEW.DAT", {"D:", "\x95\x5C", "NEW.DAT"}, 5, {"D:", "\x95", "NEW.DAT"}, 5},
    {"\x83\x5C\\x", {"\x83\x5C", "x"}, 2, {"\x83", "x"}, 2},
    {"a\\\x94\x5C", {"a", "\x94\x5C"}, 1, {"a", "\x94"}, 3},
    {"\x94\x5C\x94\x5C", {"\x94\x5C\x94\x5C"}, npos, {"\x94", "\x94"}, 3},
    // A lead byte with nothing after it is a character of its own.
    {"a\\\x95", {"a", "\x95"}, 1, {"a", "\x95"}, 1},
    {"a/b\\\\c\\", {"a", "b", "c"}, 6, {"a", "b", "c"}, 6},
    {"\\\\", {}, 1, {}, 1},
    {"", {}, npos, {}, npos},
};

TEST(DosPaths, TrailByteIsNeverASeparator) {
  bool cp932 = GetACP() == 932;
  for (const TrailByteCase& c : kTrailByteCases) {
    std::string path = c.path;
    EXPECT_EQ(cp932 ? c.names932 : c.names1252, SplitDosPath(path, 0)) << path;
    EXPECT_EQ(cp932 ? c.last932 : c.last1252, LastSeparator(path)) << path;
    size_t last = LastSeparator(path);
    if (last != npos) {
      EXPECT_EQ(last, SeparatorPositions(path).back()) << path;
    }
  }
}

TEST(DosPaths, CharactersAreFoundWholeOnly) {
  bool cp932 = GetACP() == 932;
  // "ソ=x": the "=" after ソ; "\x81=" in 932 is one character.
  EXPECT_EQ(2u, FindChar("\x83\x5C=x", '='));
  EXPECT_EQ(cp932 ? 3u : 2u, FindChar("a\x81==", '='));
  EXPECT_EQ(cp932 ? npos : 1u, FindChar("\x83\x5C", '\\'));
  EXPECT_EQ(npos, FindChar("abc", '='));
  EXPECT_EQ(cp932 ? 2u : 1u, CharLength("\x95\x5C", 0));
  EXPECT_EQ(1u, CharLength("\x95", 0));
  // ポ is 83 7C in code page 932: its second byte is that of "|".
  EXPECT_EQ(cp932, IsValidDosName("\x83\x7C.DAT"));
  EXPECT_FALSE(IsValidDosName("a|b"));
  EXPECT_TRUE(IsValidDosName("a:b c.d"));
}

TEST(DosPaths, DotsResolveLikeWindows) {
  EXPECT_EQ((Names{"a", "c"}), ResolveDots({"a", "b", "..", ".", "c"}));
  EXPECT_EQ((Names{"x"}), ResolveDots({"..", "..", "x"}));
  EXPECT_EQ((Names{}), ResolveDots({"a", ".."}));
}

TEST(DosPaths, FolderLookupPrefersTheExactSpelling) {
  std::string folder = SandboxHostDir();
  std::ofstream(folder + "/Data.Txt") << "1";
  EXPECT_EQ("Data.Txt", FindNoCase(folder, "DATA.TXT", "DATA.TXT"));
  EXPECT_EQ("", FindNoCase(folder, "other.txt", "other.txt"));
  std::ofstream(folder + "/DATA.TXT") << "2";
  EXPECT_EQ("DATA.TXT", FindNoCase(folder, "DATA.TXT", "DATA.TXT"));
  EXPECT_EQ("", FindNoCase(folder + "/missing", "x", "x"));
}

}  // namespace
