// The version gate: an update is due exactly when the installed release line
// sorts before the medium's, compared as strings the way start-up compares
// them. The rows are the lines that tempt a reader to think otherwise.
#include "UpdaterApp.h"

#include <gtest/gtest.h>

namespace {

struct GateCase {
  const char* local;
  const char* medium;
  bool due;
  UINT codePage;  // 0: the same under every code page
};

const GateCase kCases[] = {
    {"1.0", "1.1", true, 0},
    {"1.1", "1.0", false, 0},
    {"1.0", "1.0", false, 0},
    // Strings, not numbers: at the third character 1 sorts before 9.
    {"1.9", "1.10", false, 0},
    {"1.10", "1.9", true, 0},
    // A trailing space makes the medium's line newer, and the installed one.
    {"2.0", "2.0 ", true, 0},
    {"2.0 ", "2.0", false, 0},
    // A proper prefix sorts first.
    {"2.0", "2.0.1", true, 0},
    // Upper case sorts before lower case.
    {"V2.0", "v2.0", true, 0},
    {"v2.0", "V2.0", false, 0},
    // A double-byte character sorts after every single-byte one, even after
    // a half-width katakana with a larger first byte; byte order says the
    // opposite.
    {"1.\xDF", "1.\x82\xA0", true, 932},
    {"1.\xDF", "1.\x82\xA0", false, 1252},
    // A lead byte that ends the line counts as its end.
    {"1.0", "1.0\x82", false, 932},
    {"1.0", "1.0\x82", true, 1252},
};

TEST(VersionGate, DueExactlyWhenTheInstalledLineSortsFirst) {
  for (const GateCase& c : kCases) {
    if (c.codePage != 0 && c.codePage != GetACP()) continue;
    EXPECT_EQ(c.due, IsNewerRelease(c.local, c.medium) != FALSE)
        << "installed \"" << c.local << "\", medium \"" << c.medium << "\", code page " << GetACP();
  }
}

}  // namespace
