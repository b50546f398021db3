// The alert data file: one line per alert from the template, written only
// when enabled and named, a failure logged.
#include "alerting/alert_data_file.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr;
using vltr::test::readFile;
using vltr::test::ServiceEnvironment;

// The values below are written under this subkey, with a backslash joining it to VLTR_ROOT_KEY.
const std::string kKey = std::string(VLTR_ROOT_KEY) + "\\AlertLogging";

alerting::AlertRecord printerAlert() {
  alerting::AlertRecord r;
  r.time = "12/12/2026 10:00:00";
  r.errorType = 2;
  r.alertLevel = 1;
  r.errorTitle = "Check Error Conditions";
  r.appName = "LaserJet";
  r.message = "Paper jam";
  // 9 is the length of "Paper jam".
  r.messageSize = 9;
  return r;
}

TEST(AlertDataFile, WritesOneLinePerAlertWhenEnabledAndNamed) {
  ServiceEnvironment env;
  const std::string path = env.file("alerts.csv");
  struct Case {
    const char *name;
    bool enabled;
    std::string file;
    std::string lineTemplate;
    std::string written; // "": no file
  };
  // The default template joins the time, errorType, "[not defined]", title, appName and message
  // with commas. The own template shows <$$SERVER>, <$$TEST> and <$$ERROR> replaced, and the
  // apostrophe kept as it is.
  const Case cases[] = {
      {"disabled", false, path, "", ""},
      {"enabled, no file named", true, "", "", ""},
      {"default template", true, path, "",
       "12/12/2026 10:00:00,2,[not defined],Check Error Conditions,LaserJet,Paper jam\r\n"},
      {"own template", true, path, "<$$SERVER>;<$$TEST>;it's <$$ERROR>",
       "TESTHOST;Check Error Conditions;it's Paper jam\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first, so an empty written value can mean that no file was made.
    std::filesystem::remove(path);
    ASSERT_EQ(vlREG_WriteFlag(kKey, "EnableAlertLogging", c.enabled), 0);
    ASSERT_EQ(vlREG_WriteString(kKey, "AlertDataFile", c.file), 0);
    ASSERT_EQ(vlREG_WriteString(kKey, "AlertString", c.lineTemplate), 0);
    // When logging is disabled or no file is named, nothing is written, yet the call still returns
    // true.
    EXPECT_TRUE(alerting::WriteAlertDataFile(printerAlert()));
    EXPECT_EQ(vltr::test::fileExists(path) ? readFile(path) : "", c.written);
    // Appended, not replaced.
    if (!c.written.empty()) {
      EXPECT_TRUE(alerting::WriteAlertDataFile(printerAlert()));
      EXPECT_EQ(readFile(path), c.written + c.written);
    }
  }
  // None of the cases logs a line naming the Alert File.
  EXPECT_EQ(env.logText().find("Alert File"), std::string::npos) << env.logText();
}

TEST(AlertDataFile, AFileThatCannotBeWrittenIsLogged) {
  ServiceEnvironment env;
  // The parent directory does not exist, so the file cannot be opened and the call returns false.
  const std::string path = env.file("no such directory/alerts.csv");
  ASSERT_EQ(vlREG_WriteFlag(kKey, "EnableAlertLogging", true), 0);
  ASSERT_EQ(vlREG_WriteString(kKey, "AlertDataFile", path), 0);
  EXPECT_FALSE(alerting::WriteAlertDataFile(printerAlert()));
  EXPECT_NE(env.logText().find("Unable to write triggered alert to the Alert File " + path +
                               ". The Alert was not written"),
            std::string::npos)
      << env.logText();
}

} // namespace
