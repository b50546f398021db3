// Alert records written by NotifyError and NotifyInternalError, their
// numbering, and what they queue, count and wake.
#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vltr;
using vltr::test::ServiceEnvironment;

// This gives the Default section's key names in file order, which checks both their order and
// which keys are absent.
std::vector<std::string> keysOf(const std::string &record) {
  std::vector<std::string> keys;
  for (const auto &[key, value] : profile::sectionEntries("Default", record))
    keys.push_back(key);
  return keys;
}

// A missing key reads as "N/A", so AdditionalInfo2 compares equal to "N/A" below even though
// keysOf does not list it.
std::string value(const std::string &record, const std::string &key) {
  return profile::getString("Default", key, "N/A", record);
}

TEST(AlertRecords, FirstAlertIsRecordOneWithEveryKeyInOrder) {
  ServiceEnvironment env;
  std::string message = "Paper jam\r\nin 'tray 2'";
  ASSERT_EQ(alerting::NotifyError(2, 4, 3, "Check Error Conditions", "LaserJet 5", message,
                                  "info one", std::nullopt, "info three", 1),
            1);
  // NotifyError rewrites the caller's string, turning each CR, LF and single quote into a space.
  // "Paper jam\r\nin 'tray 2'" becomes "Paper jam  in  tray 2 ".
  EXPECT_EQ(message, "Paper jam  in  tray 2 "); // cleaned in the caller's text
  std::string record = env.dataDirectory() + "/PRQ1.err";
  // std::nullopt for the second info leaves out the AdditionalInfo2 key entirely.
  EXPECT_EQ(keysOf(record), (std::vector<std::string>{
                                "Message", "MessageSize", "ErrorType", "AlertLevel", "AlertAction",
                                "Auto-Response", "UserID", "Time", "AppName", "Origin", "Sent",
                                "RunningTime", "ErrorTitle", "AdditionalInfo1", "AdditionalInfo3",
                                "APILogged", "LoggedOn", "TestID", "ErrorXStatus"}));
  struct Expected {
    const char *key;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {"Message", "Paper jam  in  tray 2 "},
      {"MessageSize", std::to_string(message.size())},
      {"ErrorType", "2"},
      {"AlertLevel", "4"},
      {"AlertAction", "3"},
      {"Auto-Response", "1"},
      {"UserID", "TESTHOST"},
      {"AppName", "LaserJet 5"},
      {"Origin", "50"},
      {"Sent", "N"},
      {"ErrorTitle", "Check Error Conditions"},
      {"AdditionalInfo1", "info one"},
      {"AdditionalInfo2", "N/A"},
      {"AdditionalInfo3", "info three"},
      {"APILogged", "N"},
      {"LoggedOn", "N/A"},
      {"TestID", "N/A"},
      {"ErrorXStatus", "5"},
  };
  for (const Expected &e : expected)
    EXPECT_EQ(value(record, e.key), e.text) << e.key;
  // The time depends on the clock, so only its 19-character length is checked, as in "12/12/2026
  // 10:00:00".
  EXPECT_EQ(value(record, "Time").size(), 19u);
  std::uint32_t stored = 0;
  EXPECT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &stored), VLREG_OK);
  EXPECT_EQ(stored, 1u);
  // A missing MaxStoredMsgs is replaced by 50 and written back.
  std::uint32_t maxStored = 0;
  EXPECT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", &maxStored), VLREG_OK);
  EXPECT_EQ(maxStored, 50u);
  EXPECT_TRUE(base::processState().alertEvent.isSet());
  EXPECT_EQ(alerting::ReadPendingRecords(), std::vector<std::string>{record});
}

TEST(AlertRecords, NumberingWrapsAndLeavesNoKeyOfTheOldRecord) {
  ServiceEnvironment env;
  // With a limit of 3, the fourth alert must reuse a number from 1 to 3.
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 3);
  // Record 1 first gets all three info values and an auto-response of 1, so the fourth alert can
  // show that none of them survive.
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "Check Printer Paused", "P1", "first", "old detail",
                                  "old 2", "old 3", 1),
            1);
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P1", "second"), 1);
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P1", "third"), 1);
  std::string record = env.dataDirectory() + "/PRQ1.err";
  // Record 1 has been delivered: its number is free again.
  ASSERT_EQ(alerting::TakeNextPendingRecord(), record);
  ASSERT_EQ(alerting::NotifyError(15, 1, 0, "Check Printer Offline", "P2", "fourth"), 1);
  EXPECT_EQ(value(record, "Message"), "fourth");
  EXPECT_EQ(value(record, "ErrorType"), "15");
  EXPECT_EQ(value(record, "Auto-Response"), "0");
  for (const char *key : {"AdditionalInfo1", "AdditionalInfo2", "AdditionalInfo3"})
    EXPECT_EQ(value(record, key), "N/A") << key;
  // Number 4 stays unused because a number within the limit was free.
  EXPECT_FALSE(test::fileExists(env.dataDirectory() + "/PRQ4.err"));
  // The list keeps listing order, so the reused record 1 comes last.
  EXPECT_EQ(alerting::ReadPendingRecords(),
            (std::vector<std::string>{env.dataDirectory() + "/PRQ2.err",
                                      env.dataDirectory() + "/PRQ3.err", record}));
  // A value lowered below the last number starts again at 1.
  alerting::TakeNextPendingRecord();
  alerting::TakeNextPendingRecord();
  alerting::TakeNextPendingRecord();
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 2);
  // StoredMsgNo 7 lies above the lowered limit of 2, so the next number is 1, not 8.
  vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", 7);
  EXPECT_EQ(alerting::GetNextFileNo(), 1);
}

// A record still waiting for delivery is never overwritten: the numbering
// passes over pending numbers, and with every number pending the alert is
// kept above MaxStoredMsgs (logged once) instead of replacing one.
TEST(AlertRecords, PendingRecordsAreNeverOverwritten) {
  ServiceEnvironment env;
  // Numbers 1 to 3 are in use after the loop.
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 3);
  auto path = [&](int n) { return env.dataDirectory() + "/PRQ" + std::to_string(n) + ".err"; };
  for (const char *message : {"one", "two", "three"})
    ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", message), 1);
  // Record 2 delivered; 1 and 3 still pending: the next alert takes 2.
  test::writeFile(alerting::PendingListPath(), path(1) + "\n" + path(3) + "\n");
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "four"), 1);
  EXPECT_EQ(value(path(2), "Message"), "four");
  EXPECT_EQ(value(path(1), "Message"), "one");
  EXPECT_EQ(value(path(3), "Message"), "three");
  // All three pending: kept above the limit, each at the lowest free number.
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "five"), 1);
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "six"), 1);
  EXPECT_EQ(value(path(4), "Message"), "five");
  EXPECT_EQ(value(path(5), "Message"), "six");
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(value(path(n), "Message"), "five");
  EXPECT_EQ(alerting::ReadPendingRecords(),
            (std::vector<std::string>{path(1), path(3), path(2), path(4), path(5)}));
  std::string warning = "Every alert record up to the limit of MaxStoredMsgs (3) still waits";
  std::string log = env.logText();
  ASSERT_NE(log.find(warning), std::string::npos);
  // The warning appears once, even though two alerts went over the limit.
  EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << "logged once";
  // Once a number below the limit is free, numbering returns there.
  ASSERT_EQ(alerting::TakeNextPendingRecord(), path(1));
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "seven"), 1);
  EXPECT_EQ(value(path(1), "Message"), "seven");
}

// While the registry cannot be read, numbering goes on from the last number
// this process used instead of starting again at 1.
TEST(AlertRecords, UnreadableRegistryContinuesTheNumbering) {
  ServiceEnvironment env;
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 5);
  for (const char *message : {"one", "two", "three"})
    ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", message), 1);
  // The list is drained until TakeNextPendingRecord returns nothing, so the numbers are free
  // again.
  while (alerting::TakeNextPendingRecord()) {
  }
  // The working registry text is saved so it can be put back at the end.
  std::string good = test::readFile(vlREG_FilePath());
  test::writeFile(vlREG_FilePath(), "garbage while an editor saves\n[broken\n");
  // After 3, this process goes on to 4 and 5 rather than starting again at 1.
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "four"), 1);
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "five"), 1);
  EXPECT_EQ(value(env.dataDirectory() + "/PRQ4.err", "Message"), "four");
  EXPECT_EQ(value(env.dataDirectory() + "/PRQ5.err", "Message"), "five");
  // Record 1 still holds its old text, so it was not reused.
  EXPECT_EQ(value(env.dataDirectory() + "/PRQ1.err", "Message"), "one");
  // While the registry cannot be read, it is left exactly as found.
  EXPECT_EQ(test::readFile(vlREG_FilePath()), "garbage while an editor saves\n[broken\n");
  test::writeFile(vlREG_FilePath(), good);
}

TEST(AlertRecords, SameRecordPathQueuedTwiceStandsOnce) {
  ServiceEnvironment env;
  std::string record = env.dataDirectory() + "/PRQ1.err";
  std::string list = alerting::PendingListPath();
  // AddToUnsentMsgFile returns 1 after listing the record 1 path.
  ASSERT_EQ(alerting::AddToUnsentMsgFile(record, list), 1);
  EXPECT_TRUE(alerting::CheckFileForFile(list, record));
  // NotifyError passes over the listed number and lists its own once.
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P1", "one"), 1);
  base::processState().alertEvent.reset();
  EXPECT_EQ(test::readFile(list), record + "\n" + env.dataDirectory() + "/PRQ2.err\n");
}

// Values too long for a record line are stored cut, with a mark, and the
// alert is still written and queued.
TEST(AlertRecords, LongValuesAreCutNotLost) {
  ServiceEnvironment env;
  const std::string marker(alerting::kCutMarker);
  // The 70 KiB document is far longer than kRecordValueLimit.
  const std::string document(70 * 1024, 'd');
  std::string message = "Document " + document + " is too large";
  // The title, app name, message and second info are all too long, while the first and third info
  // are short.
  ASSERT_EQ(alerting::NotifyError(2, 1, 0, std::string(5000, 't'), std::string(5000, 's'), message,
                                  "LaserJet", document, "17"),
            1);
  std::string record = env.dataDirectory() + "/PRQ1.err";
  EXPECT_EQ(alerting::ReadPendingRecords(), std::vector<std::string>{record});
  struct Case {
    const char *key;
    std::string expected;
  };
  // A cut value is kept up to this length and then the marker is added, so it is exactly
  // kRecordValueLimit long.
  const std::size_t kept = alerting::kRecordValueLimit - marker.size();
  const std::vector<Case> cases = {
      {"Message", message.substr(0, kept) + marker},
      {"MessageSize", std::to_string(alerting::kRecordValueLimit)},
      {"ErrorTitle", std::string(kept, 't') + marker},
      {"AppName", std::string(kept, 's') + marker},
      {"AdditionalInfo1", "LaserJet"},
      {"AdditionalInfo2", std::string(kept, 'd') + marker},
      {"AdditionalInfo3", "17"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(value(record, c.key), c.expected) << c.key;
  // A cut never splits a UTF-8 sequence.
  std::string accented;
  // This builds a run of two-byte UTF-8 sequences.
  while (accented.size() < 5000)
    accented += "\xc3\xa4";
  std::string cut = alerting::CutRecordValue(accented);
  EXPECT_LE(cut.size(), alerting::kRecordValueLimit);
  ASSERT_TRUE(cut.ends_with(marker));
  std::string kept2 = cut.substr(0, cut.size() - marker.size());
  // An even kept length means the cut fell between two sequences.
  EXPECT_EQ(kept2.size() % 2, 0u);
  // A value within the limit comes back unchanged, with no marker.
  EXPECT_EQ(alerting::CutRecordValue("short"), "short");
}

TEST(AlertRecords, InternalErrorIsRecordedButNeitherQueuedNorCounted) {
  ServiceEnvironment env;
  std::uint32_t monitorBefore = alerting::MonitorAlertCount();
  ASSERT_EQ(alerting::NotifyInternalError(1, "Alerting Error", "Alerting Error", "SMTP 'down'\n"),
            1);
  std::string record = env.dataDirectory() + "/PRQ1.err";
  // An internal error record has no AlertLevel, AlertAction, Auto-Response or AdditionalInfo keys.
  EXPECT_EQ(keysOf(record),
            (std::vector<std::string>{"Message", "MessageSize", "ErrorType", "UserID", "Time",
                                      "AppName", "Origin", "Sent", "RunningTime", "ErrorTitle",
                                      "APILogged", "LoggedOn", "TestID", "ErrorXStatus"}));
  EXPECT_EQ(value(record, "ErrorType"), "16");
  // The quotes and the newline become spaces, which leaves 12 bytes.
  EXPECT_EQ(value(record, "Message"), "SMTP  down  ");
  EXPECT_EQ(value(record, "MessageSize"), "12");
  // Nothing is queued, so the pending list file is never created.
  EXPECT_FALSE(test::fileExists(alerting::PendingListPath()));
  EXPECT_FALSE(base::processState().alertEvent.isSet());
  EXPECT_EQ(alerting::MonitorAlertCount(), monitorBefore);
}

TEST(AlertRecords, OnlyMonitorAlertsAreCounted) {
  ServiceEnvironment env;
  // This call returns the count and clears it, so counting starts from zero.
  alerting::TakeMonitorAlertCount();
  alerting::NotifyError(2, 1, 0, "t", "P", "a");
  alerting::NotifyError(15, 1, 0, "t", "P", "b");
  alerting::NotifyError(2, 1, 0, "t", "P", "c");
  // The two ErrorType 2 alerts count and the ErrorType 15 alert does not.
  EXPECT_EQ(alerting::TakeMonitorAlertCount(), 2u);
  EXPECT_EQ(alerting::MonitorAlertCount(), 0u);
}

TEST(AlertRecords, UnwritableRecordIsRefusedWithoutSideEffects) {
  ServiceEnvironment env;
  alerting::TakeMonitorAlertCount();
  // The data directory is pointed at one that does not exist, so the record cannot be written.
  base::processState().settings.dataDirectory = env.file("no-such-directory");
  EXPECT_EQ(alerting::NotifyError(2, 1, 0, "t", "P", "lost"), 0);
  EXPECT_EQ(alerting::NotifyInternalError(1, "t", "P", "lost"), 0);
  EXPECT_FALSE(base::processState().alertEvent.isSet());
  EXPECT_EQ(alerting::MonitorAlertCount(), 0u);
  // The missing directory is not created.
  EXPECT_FALSE(test::fileExists(env.file("no-such-directory")));
  // Number 1 was chosen before the write failed, so the log line names PRQ1.err.
  EXPECT_NE(env.logText().find("Unable to write the error message to the file " +
                               env.file("no-such-directory") + "/PRQ1.err"),
            std::string::npos);
  // The setting is put back because processState outlives this test's env.
  base::processState().settings.dataDirectory = env.dataDirectory();
}

// The record of a number that comes round replaces whatever stood at its
// path: an older, longer record is overwritten without a trace of it, and a
// link is replaced rather than written through.
TEST(AlertRecords, ARecordReplacesWhatStoodAtItsPath) {
  struct Case {
    const char *what;
    std::function<void(const std::string &record, const std::string &outside)> place;
  };
  const std::vector<Case> cases = {
      {"an older, longer record",
       [](const std::string &record, const std::string &) {
         // The old record is longer and has an AdditionalInfo1 that the new alert does not set.
         test::writeFile(record, "[Default]\r\nMessage=" + std::string(5000, 'o') +
                                     "\r\nAdditionalInfo1=old detail\r\n");
       }},
      {"a hard link to another file",
       [](const std::string &record, const std::string &outside) {
         // Writing through this link would change outside.
         ASSERT_EQ(link(outside.c_str(), record.c_str()), 0);
       }},
      {"a symbolic link to another file",
       [](const std::string &record, const std::string &outside) {
         ASSERT_EQ(symlink(outside.c_str(), record.c_str()), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ServiceEnvironment env;
    const std::string record = env.dataDirectory() + "/PRQ1.err";
    const std::string outside = env.file("outside.txt");
    test::writeFile(outside, "not a record");
    c.place(record, outside);
    ASSERT_EQ(alerting::NotifyError(2, 1, 0, "t", "P1", "new"), 1);
    EXPECT_EQ(test::readFile(outside), "not a record");
    struct stat info {};
    // lstat does not follow links, so S_ISREG shows that a symbolic link was replaced by a file. A
    // link count of 1 shows the file is no longer shared with outside.
    ASSERT_EQ(lstat(record.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    const std::string text = test::readFile(record);
    EXPECT_EQ(value(record, "Message"), "new");
    EXPECT_EQ(value(record, "AdditionalInfo1"), "N/A");
    // ErrorXStatus is the last key written, so no text of the older record follows it.
    EXPECT_TRUE(text.ends_with("ErrorXStatus=5\n")) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
  }
}

} // namespace
