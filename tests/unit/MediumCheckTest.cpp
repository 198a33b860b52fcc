// The medium check's table of names, without a whole program: what a
// medium may hold and what it names when it cannot be installed whole. The
// scenarios check the same on whole updates, a few of them.
#include "MediumCheck.h"
#include "UpdateRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const CUpdateFolders kFolders = {"Q:\\APLI\\PGM\\", "D:\\CAT\\APLI\\", "D:\\CAT\\APLI_BAK\\",
                                 "D:\\CAT\\QRBDATA\\APLI\\"};

CString Check(const std::vector<std::string>& relatives, const CString& strUnlisted = CString(),
              const CUpdateFolders& folders = kFolders) {
  CMediumFiles files;
  for (const std::string& relative : relatives) files.push_back(CMediumFile{relative.c_str(), 0, {0, 0}, 0});
  return FindUninstallable(files, strUnlisted, folders);
}

struct NameCase {
  const char* relative;
  bool installable;
};

const NameCase kNames[] = {
    {"A.DLL", true},
    {"SUB\\DEEP\\B.DAT", true},
    {"translations\\quorva_01.ini", true},
    {"no extension", true},
    {".hidden", true},
    // A component that leads out of the installation, or names no file.
    {"..\\EVIL.DLL", false},
    {"SUB\\..\\..\\EVIL.DLL", false},
    {".\\A.DLL", false},
    {"SUB\\\\B.DAT", false},
    // Devices, whatever follows the first dot, in any letter case.
    {"AUX.DAT", false},
    {"con.txt", false},
    {"NUL", false},
    {"COM1", false},
    {"lpt9.log", false},
    {"COM1 .txt", false},
    {"CONOUT$.DAT", false},
    {"SUB\\PRN.INI", false},
    {"COM10.DAT", true},
    {"CONSOLE.DAT", true},
    {"AUXILIARY.DAT", true},
    // Windows drops trailing dots and blanks: another file's name.
    {"DOT.DAT.", false},
    {"BLANK.DAT ", false},
    {"FOLDER.\\A.DAT", false},
    // Characters no file name holds.
    {"A<B.DAT", false},
    {"A|B.DAT", false},
    {"WHAT?.DAT", false},
    {"STAR*.DAT", false},
    {"TAB\t.DAT", false},
    // The names the update gives its own files, in any letter case.
    {"VERSION.INI.qvnew", false},
    {"version.ini.QVNEW\\INSIDE.DAT", false},
    {"update.QVOPEN", false},
    {"SUB\\UPDATE.qvopen", true},
    // An original on its way back in a rollback lies beside its file, in
    // any folder.
    {"A.DLL.qvback", false},
    {"SUB\\B.DAT.QVBACK", false},
    {"SUB.qvback\\B.DAT", false},
    {"A.qvbackup", true},
};

class MediumName : public ::testing::TestWithParam<NameCase> {};

// A file the medium cannot install is named as a failed file is, and
// nothing is changed for it; one it can install passes.
TEST_P(MediumName, IsRefusedExactlyWhenWindowsCannotHoldItWhereItGoes) {
  const NameCase& c = GetParam();
  EXPECT_EQ(c.installable ? CString() : CString(c.relative), Check({"VERSION.INI", c.relative}));
}

INSTANTIATE_TEST_SUITE_P(Names, MediumName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           std::string name = "n" + std::to_string(info.index) + "_";
                           for (const char* p = info.param.relative; *p; ++p)
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

// A case-insensitive installation holds one of two names that differ only
// in letter case: the second is named, whichever the listing met first.
TEST(MediumCheck, TwoNamesThatDifferOnlyInCaseNameTheSecond) {
  EXPECT_EQ(CString("a.dll"), Check({"A.DLL", "VERSION.INI", "a.dll"}));
  EXPECT_EQ(CString("version.ini"), Check({"VERSION.INI", "A.DLL", "version.ini"}));
  EXPECT_EQ(CString("SUB\\b.dat"), Check({"sub\\B.DAT", "SUB\\b.dat"}));
  EXPECT_EQ(CString(), Check({"SUB\\B.DAT", "SUB2\\B.DAT"}));
}

// A folder that could not be listed is named below the medium; the medium's
// own folder, which has no relative path, in full.
TEST(MediumCheck, AFolderThatCouldNotBeListedIsNamed) {
  EXPECT_EQ(CString("LOCKED"), Check({"A.DLL"}, "Q:\\APLI\\PGM\\LOCKED"));
  EXPECT_EQ(CString("SUB\\LINK"), Check({"A.DLL"}, "Q:\\APLI\\PGM\\SUB\\LINK"));
  EXPECT_EQ(CString("Q:\\APLI\\PGM\\"), Check({}, "Q:\\APLI\\PGM\\"));
}

// Every path the update writes for a file must fit the file calls, 259
// bytes and the terminating zero: the installed, the backed-up and the
// mirrored path; and the update's own files must fit too.
TEST(MediumCheck, APathTooLongWhereverTheUpdateWritesItIsNamed) {
  // The mirror's folder is the longest of the three.
  int nLongest = kFolders.strMirror.GetLength();
  std::string fits = std::string(259 - nLongest - 4, 'F') + ".DAT";
  std::string tooLong = std::string(260 - nLongest - 4, 'F') + ".DAT";
  EXPECT_EQ(CString(), Check({fits}));
  EXPECT_EQ(CString(tooLong.c_str()), Check({tooLong}));

  CUpdateFolders deep = kFolders;
  deep.strInstall = CString("D:\\") + std::string(240, 'I').c_str() + "\\";
  deep.strBackup = CString("D:\\") + std::string(240, 'I').c_str() + "_BAK\\";
  deep.strMirror = deep.strInstall;
  EXPECT_EQ(CString("VERSION.INI"), Check({"A.DLL"}, CString(), deep))
      << "the incoming release line or the record cannot be named";
}

// A rollback copies an original beside its file, ".qvback" after its name,
// before it renames it into place: in an installation that is its own
// mirror, that path is the longest, and a file whose original could not be
// put back must not be installed.
TEST(MediumCheck, WhereARollbackPutsAnOriginalMustFitToo) {
  CUpdateFolders own = {"Q:\\APLI\\PGM\\", "D:\\CAT\\PROG\\", "D:\\CAT\\PROG_BAK\\", "D:\\CAT\\PROG\\"};
  int nInstall = own.strInstall.GetLength();
  std::string fits = std::string(259 - nInstall - 7 - 4, 'F') + ".DAT";
  std::string tooLong = std::string(260 - nInstall - 7 - 4, 'F') + ".DAT";
  EXPECT_EQ(CString(), Check({fits}, CString(), own));
  EXPECT_EQ(CString(tooLong.c_str()), Check({tooLong}, CString(), own));
}

// In code page 932 the second byte of a double-byte character may be that
// of "\" or "|": it is part of the character, no separator and no
// forbidden character.
TEST(MediumCheck, ASecondByteIsNeverASeparatorNorForbidden) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8)";
  // 表 is 0x95 0x5C, ポ is 0x83 0x7C.
  EXPECT_EQ(CString(), Check({"\x95\x5C\\A.DAT", "\x83\x7C.DAT"}));
}

}  // namespace
