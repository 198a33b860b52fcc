// Start-up as a whole: which installations open the update dialog, which
// only start the catalog with "-v", and which start nothing, on the twin and
// as quorvane.exe under Wine.
#include "scenario/Harness.h"

#include <gtest/gtest.h>

namespace {

using qv::Runner;
using qv::Scenario;

const char* const kAbsent = nullptr;

struct StartupCase {
  const char* name;
  const char* environment;       // QRBENV.INI, or kAbsent
  const char* installedVersion;  // VERSION.INI of the installation, or kAbsent
  const char* mediumVersion;     // VERSION.INI on the medium, or kAbsent
  bool mediumInDrive;
  // What start-up does: the dialog, or the catalog's starts (none, or "-v").
  bool dialog;
  std::vector<std::string> starts;
  // Set where Wine is known to behave otherwise than Windows.
  const char* wineDiffers;
  // QRBENV.INI written as UTF-16 with its byte-order mark.
  bool environmentInUtf16 = false;
};

std::string Utf16WithMark(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

const char* const kQ = "[ENVSET]\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=Q:\\DATA\r\n";

const StartupCase kCases[] = {
    {"SystemKind3WithNewerMedium", "[ENVSET]\r\nSystemENV=3\r\n[DatasetSA]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, false, {"-v"}, nullptr},
    {"NoInstalledVersion", kQ, kAbsent, "2.0\r\n", true, false, {}, nullptr},
    {"EmptyInstalledVersion", kQ, "", "2.0\r\n", true, false, {}, nullptr},
    {"InstalledVersionBeginsWithEmptyLine", kQ, "\r\n1.0\r\n", "2.0\r\n", true, false, {}, nullptr},
    {"InstalledLineCrLfEqual", kQ, "1.0\r\n", "1.0\r\n", true, false, {"-v"}, nullptr},
    {"InstalledLineLfEqual", kQ, "1.0\n", "1.0\r\n", true, false, {"-v"}, nullptr},
    {"InstalledLineUnterminatedEqual", kQ, "1.0", "1.0\r\n", true, false, {"-v"}, nullptr},
    {"InstalledLineLfOlder", kQ, "1.0\nrest\n", "1.1", true, true, {}, nullptr},
    {"InstalledLineUnterminatedOlder", kQ, "1.0", "1.1\r\n", true, true, {}, nullptr},
    {"MediumNotInDrive", kQ, "1.0\r\n", kAbsent, false, false, {"-v"}, nullptr},
    {"MediumWithoutVersion", kQ, "1.0\r\n", kAbsent, true, false, {"-v"}, nullptr},
    {"EmptyMediumVersion", kQ, "1.0\r\n", "", true, false, {"-v"}, nullptr},
    {"NoEnvironmentFile", kAbsent, "1.0\r\n", "2.0\r\n", true, false, {"-v"}, nullptr},
    {"EmptyA1", "[ENVSET]\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=\r\n", "1.0\r\n", "2.0\r\n", true,
     false, {"-v"}, nullptr},
    {"Kind1WithCdAreaVer", "[ENVSET]\r\nSystemENV=1\r\nCDAreaVer=V7\r\n[DatasetSAV7]\r\nA1=Q:\r\n",
     "1.0\r\n", "2.0\r\n", true, true, {}, nullptr},
    {"Kind1WithoutCdAreaVer", "[ENVSET]\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=Q\r\n", "1.0\r\n",
     "2.0\r\n", true, true, {}, nullptr},
    {"Kind2WithCdAreaVer", "[ENVSET]\r\nSystemENV=2\r\nCDAreaVer=V7\r\n[DatasetSVV7]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, true, {}, nullptr},
    {"Kind2WithoutCdAreaVer", "[ENVSET]\r\nSystemENV=2\r\n[DatasetSV]\r\nA1=Q:\\\r\n", "1.0\r\n",
     "2.0\r\n", true, true, {}, nullptr},
    // The section name carries the suffix: without it the drive is not found.
    {"Kind2SectionWithoutItsSuffix",
     "[ENVSET]\r\nSystemENV=2\r\nCDAreaVer=V7\r\n[DatasetSV]\r\nA1=Q:\\\r\n", "1.0\r\n", "2.0\r\n",
     true, false, {"-v"}, nullptr},
    {"Kind1WhileOnlyKind2SectionExists", "[ENVSET]\r\nSystemENV=1\r\n[DatasetSV]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, false, {"-v"}, nullptr},
    // Any other kind reads A1 from the section with the empty name.
    {"Kind0ReadsEmptySection", "[ENVSET]\r\nSystemENV=0\r\n[]\r\nA1=Q:\\\r\n", "1.0\r\n", "2.0\r\n",
     true, true, {}, "Wine 8 finds no key below a [] section header"},
    {"Kind4WithoutEmptySection", "[ENVSET]\r\nSystemENV=4\r\n[DatasetSA]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, false, {"-v"}, nullptr},
    {"OlderMedium", kQ, "2.0\r\n", "1.0\r\n", true, false, {"-v"}, nullptr},
    {"NewerMedium", kQ, "1.0\r\n", "1.1\r\n", true, true, {}, nullptr},
    // Lines are strings: at the third character 1 sorts before 9.
    {"OneNineAgainstOneTen", kQ, "1.9\r\n", "1.10\r\n", true, false, {"-v"}, nullptr},
    {"MediumLineWithTrailingSpace", kQ, "2.0\r\n", "2.0 \r\n", true, true, {}, nullptr},
    {"InstalledLineWithTrailingSpace", kQ, "2.0 \r\n", "2.0\r\n", true, false, {"-v"}, nullptr},
    // The environment file's form, as Windows reads it.
    {"EnvironmentInUtf16", kQ, "1.0\r\n", "2.0\r\n", true, true, {}, nullptr, true},
    {"Utf8MarkHidesTheFirstSection", "\xEF\xBB\xBF[ENVSET]\r\nSystemENV=1\r\n[DatasetSA]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, false, {"-v"},
     "Wine 8 reads a UTF-8 byte-order mark; Windows takes it for part of the first line"},
    {"KeysBeforeAnyHeaderAreInNoSection", "SystemENV=0\r\nA1=Q:\\\r\n", "1.0\r\n", "2.0\r\n",
     true, false, {"-v"}, "Wine 8 files the keys before the first header under the section \"\""},
    {"KindWithBlankInQuotes", "[ENVSET]\r\nSystemENV=\" 1\"\r\n[DatasetSA]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, true, {}, nullptr},
    // Only 29 characters of an integer value are read: thirty zeros are 0.
    {"KindAfterThirtyZerosIsZero",
     "[ENVSET]\r\nSystemENV=0000000000000000000000000000001\r\n[DatasetSA]\r\nA1=Q:\\\r\n",
     "1.0\r\n", "2.0\r\n", true, false, {"-v"}, nullptr},
};

class StartupScenario : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupScenario, StartsWhatTheInstallationCallsFor) {
  const StartupCase& c = GetParam();
  if (c.wineDiffers && Scenario::CurrentRunner() == Runner::Wine) GTEST_SKIP() << c.wineDiffers;

  Scenario scenario;
  scenario.InstallCatalog();
  if (c.environment)
    scenario.PutEnvironment(c.environmentInUtf16 ? Utf16WithMark(c.environment) : c.environment);
  if (c.installedVersion) scenario.PutInstalledVersion(c.installedVersion);
  if (c.mediumVersion) scenario.PutMediumVersion(c.mediumVersion);
  scenario.PutMedium("vorex.exe", "new catalog", true);
  scenario.PutTranslations(0, "IDC_APLNAME=Update %s\r\nIDC_LB001=Heading\r\n");
  if (!c.mediumInDrive) scenario.RemoveMedium();
  const qv::Tree installBefore = Scenario::ReadTree(scenario.DriveD());
  const qv::Tree mediumBefore = Scenario::ReadTree(scenario.DriveQ());

  qv::RunOptions options;
  const qv::RunResult result = scenario.Run(options);
  ASSERT_TRUE(result.finished);

  if (c.dialog) {
    // The dialog runs the update itself; here only that it opened counts.
    if (Scenario::CurrentRunner() == Runner::Native) {
      EXPECT_NE(std::string::npos, result.stdoutText.find("dialog: Update ")) << result.stdoutText;
    } else {
      // The installation has no log folder here, so the update's trace is
      // the release line it brought from the medium.
      EXPECT_EQ(Scenario::ReadTree(scenario.MediumDir())["VERSION.INI"],
                Scenario::ReadTree(scenario.InstallDir())["VERSION.INI"])
          << "the dialog's update did not run";
    }
    EXPECT_TRUE(scenario.CatalogStarts().empty() || scenario.CatalogStarts()[0] != "-v");
    return;
  }
  EXPECT_EQ(std::string::npos, result.stdoutText.find("dialog:")) << result.stdoutText;
  EXPECT_EQ(c.starts, scenario.CatalogStarts());
  qv::Tree installAfter = Scenario::ReadTree(scenario.DriveD());
  installAfter.erase("CAT/APLI/vorex.log");
  EXPECT_EQ(installBefore, installAfter) << qv::DescribeDifference(installBefore, installAfter);
  const qv::Tree mediumAfter = Scenario::ReadTree(scenario.DriveQ());
  EXPECT_EQ(mediumBefore, mediumAfter) << qv::DescribeDifference(mediumBefore, mediumAfter);
}

INSTANTIATE_TEST_SUITE_P(Installations, StartupScenario, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                           return std::string(info.param.name);
                         });

// Starting the catalog may fail; the program ends as after a start.
TEST(StartupScenarioCatalog, MissingCatalogProgramEndsQuietly) {
  Scenario scenario;
  scenario.PutEnvironment(kQ);
  scenario.PutInstalledVersion("1.0\r\n");
  scenario.PutMediumVersion("1.0\r\n");
  const qv::Tree before = Scenario::ReadTree(scenario.DriveD());
  const qv::RunResult result = scenario.Run();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(before, Scenario::ReadTree(scenario.DriveD()));
}

// The twin's catalog starts detached; the harness must still wait for it,
// or its record would be read before it is written.
TEST(StartupScenarioCatalog, TheStartedCatalogHasWrittenItsRecordWhenTheRunEnds) {
  Scenario scenario;
  scenario.InstallCatalog();
  scenario.PutEnvironment("[ENVSET]\r\nSystemENV=3\r\n");
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(scenario.Run().finished);
    EXPECT_EQ(std::vector<std::string>(run, "-v"), scenario.CatalogStarts());
  }
}

}  // namespace

namespace {

// A current directory whose DOS path does not fit 260 bytes: every path of
// the run would be cut, so the program reads and starts nothing.
TEST(StartupScenarioCatalog, CurrentDirectoryTooLongStartsNothing) {
  Scenario scenario;
  std::string folder = scenario.DriveD();
  std::string dos = "D:";
  while (dos.size() < 270) {
    folder += "/" + std::string(40, 'L');
    dos += "\\" + std::string(40, 'L');
  }
  const std::string relative = folder.substr(scenario.DriveD().size() + 1);
  Scenario::Put(scenario.DriveD(), relative + "/QRBENV.INI", "[ENVSET]\r\nSystemENV=3\r\n");
  Scenario::Put(scenario.DriveD(), relative + "/VERSION.INI", "1.0\r\n");
  scenario.InstallCatalog();
  Scenario::Put(scenario.DriveD(), relative + "/vorex.exe", "");
  ASSERT_EQ(0, system(("cp " + scenario.InstallDir() + "/vorex.exe " + folder + "/vorex.exe").c_str()));
  const qv::Tree before = Scenario::ReadTree(scenario.DriveD());

  qv::RunOptions options;
  options.currentDir = folder;
  ASSERT_TRUE(scenario.Run(options).finished);
  EXPECT_EQ(before, Scenario::ReadTree(scenario.DriveD()))
      << qv::DescribeDifference(before, Scenario::ReadTree(scenario.DriveD()));
}

}  // namespace
