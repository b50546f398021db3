// The home page's one-read view of vlTRWebServer.ini answers every lookup
// as the profile functions answer it from the same file, including the
// files it leaves to them (damaged lines, a directory in its place).
#include "config_stores/profile.h"
#include "tests/support/test_support.h"
#include "web/home_ini.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using vltr::test::TempDir;

// For each file, every section and key, including those that are absent, must give the same
// entries, text and number through HomeIni as through the profile functions reading the same path.
TEST(WebHomeIni, AnswersAsTheProfileFunctions) {
  struct Case {
    const char *name;
    std::string text; // empty: no file at all
  } cases[] = {
      {"installed monitors",
       "[Installed]\nTrelliPrintQ=1\nOther = 1\n\n[TrelliPrintQ]\nPort=8280\nIcon=Printer.bmp\n"
       "TrelliMonitorName=Velorin Trelli Print Queue Monitor\nReportName1=Status\n"
       "URLName1=PrintQStatus.vlp\nDescription1=Now\n[other]\nport= +81x \n"
       "trellimonitorname = \" Quoted Name \"\n"},
      {"numbers",
       "[Installed]\nA=1\n[A]\nPort=-5\n[B]\nPort=99999999999\n[C]\nPort=abc\n[D]\nPort=\n"
       "[E]\nPort=-99999999999\n[F]\nPort=+\n"},
      {"duplicates and comments",
       "Port=1\n[Installed]\n;B=1\nA=1\nA=2\n[A]\nPort=10\nPort=20\n[a]\nIcon=i.gif\n"},
      {"damaged line", "[Installed]\nA=1\n[A]\nPort=7\nIcon=" + std::string(70 * 1024, 'x') +
                           "\nTrelliMonitorName=Damaged\n"},
      {"no file", ""},
  };
  // A and a differ only in case, and missing is in no file, so lookups that find nothing are
  // compared as well.
  const char *sections[] = {"Installed", "TrelliPrintQ", "Other", "A", "B", "C", "D", "E", "F",
                            "a",         "missing"};
  const char *keys[] = {
      "Port", "Icon", "TrelliMonitorName", "ReportName1", "URLName1", "Description1", "A", "B"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("vlTRWebServer.ini");
    // Nothing is written in the no-file case, so both readers get a path that does not exist.
    if (!c.text.empty())
      vltr::test::writeFile(file, c.text);
    const vltr::web::HomeIni ini(file);
    for (const char *section : sections) {
      EXPECT_EQ(ini.entries(section), vltr::profile::sectionEntries(section, file)) << section;
      for (const char *key : keys) {
        EXPECT_EQ(ini.text(section, key), vltr::profile::getString(section, key, "", file))
            << section << "/" << key;
        // Both readers are given -7 as the default, so they must also agree on when the default
        // applies: a missing key, an empty value, or text that is not a number.
        EXPECT_EQ(ini.number(section, key, -7), vltr::profile::getInt(section, key, -7, file))
            << section << "/" << key;
      }
    }
  }
}

// With a directory at the file's path, HomeIni must give whatever the profile functions give for
// it.
TEST(WebHomeIni, ADirectoryInPlaceOfTheFileReadsAsTheProfileFunctionsReadIt) {
  TempDir dir;
  const std::string file = dir.file("vlTRWebServer.ini");
  std::filesystem::create_directories(file);
  const vltr::web::HomeIni ini(file);
  EXPECT_EQ(ini.entries("Installed"), vltr::profile::sectionEntries("Installed", file));
  EXPECT_EQ(ini.number("A", "Port", 3), vltr::profile::getInt("A", "Port", 3, file));
}

} // namespace
