// Reading an alert record into its value and the placemarker values built
// from it: the defaults the channels have always seen for missing keys.
#include "alerting/alert_record.h"
#include "tests/console/console_environment.h"

#include <gtest/gtest.h>

namespace {

using vltr::alerting::AlertRecord;
using vltr::alerting::ParseAlertRecord;
using vltr::alerting::PlacemarkerValuesFor;

TEST(AlertRecordValue, KeysAsStoredAndDefaultsForMissingOnes) {
  const std::string text = "[Default]\r\nmessage=Paper jam in tray 2\r\nMessageSize=9\r\n"
                           "ErrorType=2\r\nALERTLEVEL=4\r\nAlertAction=1 trailing\r\n"
                           "Time=09/12/2026 15:04:05\r\nAppName=LaserJet\r\n"
                           "ErrorTitle=Printer Error\r\nErrorTitle=second ignored\r\n"
                           "AdditionalInfo2=report.pdf\r\n[Other]\r\nAdditionalInfo1=elsewhere\r\n";
  AlertRecord record = ParseAlertRecord("/d/PRQ1.err", text);
  EXPECT_EQ(record.path, "/d/PRQ1.err");
  EXPECT_EQ(record.message, "Paper jam in tray 2");
  EXPECT_EQ(record.errorType, 2);
  EXPECT_EQ(record.alertLevel, 4);
  EXPECT_EQ(record.alertAction, 1);
  EXPECT_EQ(record.errorTitle, "Printer Error"); // the first of duplicates
  EXPECT_EQ(record.info1, "N/A");                // only the Default section counts
  EXPECT_EQ(record.info2, "report.pdf");
  EXPECT_EQ(record.info3, "N/A");
  EXPECT_EQ(record.smtpDelayed, "FALSE");

  vltr::test::ServiceEnvironment env;
  vltr::PlacemarkerValues values = PlacemarkerValuesFor(record, "10/12/2026 08:00:00");
  // The message as through a buffer of MessageSize + 5 bytes.
  EXPECT_EQ(values.message, "Paper jam in ");
  EXPECT_EQ(values.title, "Printer Error");
  EXPECT_EQ(values.loggedTime, "09/12/2026 15:04:05");
  EXPECT_EQ(values.timeNow, "10/12/2026 08:00:00");
  EXPECT_EQ(values.source, "LaserJet");
  EXPECT_EQ(values.info1, "N/A");
  EXPECT_EQ(values.info2, "report.pdf");
  EXPECT_EQ(values.level, 3);
  EXPECT_EQ(values.serverName, "TESTHOST");
  EXPECT_FALSE(values.osName.empty());
  EXPECT_FALSE(values.servicePack.empty());

  // A record that could not be read at all: every string "N/A", numbers 0.
  AlertRecord empty = ParseAlertRecord("/d/PRQ2.err", "");
  EXPECT_EQ(empty.message, "N/A");
  EXPECT_EQ(empty.errorTitle, "N/A");
  EXPECT_EQ(empty.alertLevel, 0);
  EXPECT_EQ(PlacemarkerValuesFor(empty, "").message, "N/A");
}

} // namespace
