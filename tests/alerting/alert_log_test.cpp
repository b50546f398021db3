// The alert log: its header on a new installation, appends, the trimming
// rewrite every fiftieth append, whole lines of any length, and a log that
// stays complete when the process is killed during rewrites.
#include "alerting/alert_log.h"
#include "alerting/alert_state.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"
#include "tests/support/forked_child.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vltr;
using alerting::AlertRecord;
using vltr::test::readFile;
using vltr::test::ServiceEnvironment;

const std::string kHeader = "\r\n"
                            "Monitor: Velorin Trelli Print Queue Monitor\r\n"
                            "Version: 4.2\r\n"
                            "\r\n"
                            "Recent Alerts generated from TESTHOST will be listed below\r\n"
                            "--------------------------------------------------------------------"
                            "------\r\n"
                            "\r\n"
                            "Date/Time          \tError Source/Check Title      \tDetails or "
                            "Message\r\n"
                            "\r\n";

AlertRecord record(const std::string &title, const std::string &message = "Paper jam") {
  AlertRecord r;
  r.time = "12/12/2026 10:00:00";
  r.errorTitle = title;
  r.message = message;
  r.messageSize = static_cast<int>(message.size());
  return r;
}

// The log's record lines, without their line ends.
std::vector<std::string> recordLines(const std::string &log) {
  std::vector<std::string> lines;
  EXPECT_EQ(log.rfind(kHeader, 0), 0u) << "the log does not start with its header";
  if (log.rfind(kHeader, 0) != 0)
    return lines;
  for (std::size_t at = kHeader.size(); at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a record line without its line end";
    if (end == std::string::npos)
      break;
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class AlertLog : public ::testing::Test {
protected:
  void start(std::uint32_t maxStored) {
    ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", maxStored), 0);
    ASSERT_TRUE(alerting::StartAlertLog());
  }
  std::string log() const { return readFile(alerting::AlertLogPath()); }
  // A log of the header and n records titled "old1".."oldn".
  void writeOldLog(int n) {
    std::string text = kHeader;
    for (int i = 1; i <= n; ++i)
      text += alerting::AlertLogLine(record("old" + std::to_string(i))) + "\r\n";
    vltr::test::writeFile(alerting::AlertLogPath(), text);
  }
  // The titles of the log's records.
  std::vector<std::string> titles() {
    std::vector<std::string> result;
    for (const std::string &line : recordLines(log())) {
      std::size_t tab = line.find('\t');
      std::size_t end = line.find_first_of(" \t", tab + 1);
      result.push_back(line.substr(tab + 1, end - tab - 1));
    }
    return result;
  }

  ServiceEnvironment env_;
};

TEST_F(AlertLog, ANewInstallationGetsTheHeaderBeforeAnyAlert) {
  start(50);
  EXPECT_EQ(log(), kHeader);
  // A second start keeps what the log holds.
  ASSERT_TRUE(alerting::AppendToAlertLog(record("Check Error Conditions")));
  start(50);
  EXPECT_EQ(recordLines(log()).size(), 1u);
}

TEST_F(AlertLog, LinesAreAlignedAndNeverCut) {
  start(50);
  std::string longTitle(45, 'T');
  std::string longMessage(200000, 'm');
  ASSERT_TRUE(alerting::AppendToAlertLog(record("Short", "Paper jam")));
  ASSERT_TRUE(alerting::AppendToAlertLog(record(longTitle, longMessage)));
  std::vector<std::string> lines = recordLines(log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "12/12/2026 10:00:00\tShort                         \tPaper jam");
  EXPECT_EQ(lines[1], "12/12/2026 10:00:00\t" + longTitle + "\t" + longMessage);
  // A rewrite copies them whole too.
  alerting::alertState().alertLogAppends = alerting::kAlertLogTrimEvery - 1;
  ASSERT_TRUE(alerting::AppendToAlertLog(record("Third")));
  lines = recordLines(log());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "12/12/2026 10:00:00\t" + longTitle + "\t" + longMessage);
}

// The first append after a start trims to the newest limit - 1 records
// plus the new one.
TEST_F(AlertLog, FirstAppendAfterAStartTrims) {
  struct Case {
    std::uint32_t limit;
    int oldRecords;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {5, 8, {"old5", "old6", "old7", "old8", "new"}},
      {5, 5, {"old2", "old3", "old4", "old5", "new"}},
      {5, 4, {"old1", "old2", "old3", "old4", "new"}},
      {5, 0, {"new"}},
      {1, 3, {"new"}},
      {0, 52, {}}, // 0 is 50: the newest 49 and the new one
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", " + std::to_string(c.oldRecords) +
                 " old records");
    writeOldLog(c.oldRecords);
    start(c.limit);
    ASSERT_TRUE(alerting::AppendToAlertLog(record("new")));
    std::vector<std::string> expected = c.kept;
    if (c.limit == 0) {
      for (int i = 4; i <= 52; ++i)
        expected.push_back("old" + std::to_string(i));
      expected.push_back("new");
    }
    EXPECT_EQ(titles(), expected);
    EXPECT_FALSE(vltr::test::fileExists(alerting::AlertLogPath() + ".tmp"));
  }
}

TEST_F(AlertLog, GrowsByFortyNineBetweenTrims) {
  start(5);
  for (int i = 1; i <= 50; ++i)
    ASSERT_TRUE(alerting::AppendToAlertLog(record("a" + std::to_string(i))));
  EXPECT_EQ(titles().size(), 50u); // one trimmed append, then 49 plain ones
  ASSERT_TRUE(alerting::AppendToAlertLog(record("a51")));
  EXPECT_EQ(titles(), (std::vector<std::string>{"a47", "a48", "a49", "a50", "a51"}));
}

TEST_F(AlertLog, FailuresAreLoggedAndReported) {
  start(50);
  const std::string path = alerting::AlertLogPath();
  // Names taken by directories: first the temporary file of the rewrite
  // (the log stays as it was), then the log itself for a plain append.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  EXPECT_FALSE(alerting::AppendToAlertLog(record("rewrite")));
  EXPECT_EQ(log(), kHeader);
  ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_FALSE(alerting::AppendToAlertLog(record("append")));
  EXPECT_EQ(alerting::AppendAlertLog(env_.file("missing.err"), 0), 0);
  std::string text = env_.logText();
  EXPECT_NE(text.find("Unable to open the Alert log " + path +
                      ".tmp. One or more entries will be missing"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("Unable to open the Alert Log " + path + ". One or more entries may be missing"),
      std::string::npos);
  EXPECT_NE(text.find("Unable to open the Alert file " + env_.file("missing.err") +
                      ". No entry will be written"),
            std::string::npos);
}

// A child rewrites the log again and again and is killed at a different
// moment each round; the log it leaves always has its header and whole
// lines only.
TEST_F(AlertLog, KillDuringRewritesLeavesACompleteLog) {
  start(20);
  writeOldLog(30);
  const std::string path = alerting::AlertLogPath();
  for (int round = 1; round <= 8; ++round) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string message(3000 + round * 1000, 'x');
      for (int i = 0;; ++i) {
        alerting::alertState().alertLogAppends = alerting::kAlertLogTrimEvery - 1;
        alerting::AppendToAlertLog(record("r" + std::to_string(i), message));
      }
    }
    // Killed after a varying number of finished rewrites, mid-way through
    // a later one.
    int renames = 0;
    ino_t last = before.st_ino;
    EXPECT_TRUE(vltr::test::waitFor([&] {
      struct stat now {};
      if (stat(path.c_str(), &now) == 0 && now.st_ino != last) {
        last = now.st_ino;
        ++renames;
      }
      return renames >= round;
    }));
    kill(child, SIGKILL);
    vltr::test::waitChild(child);
    std::vector<std::string> lines = recordLines(log());
    EXPECT_GE(lines.size(), 19u) << "round " << round;
    EXPECT_LE(lines.size(), 20u) << "round " << round;
    for (const std::string &line : lines)
      ASSERT_EQ(line.rfind("12/12/2026 10:00:00\t", 0), 0u) << "round " << round;
  }
}

} // namespace
