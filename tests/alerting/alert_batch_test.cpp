// Alerts raised inside an AlertBatch: written at once, flushed together at
// the batch's end, there after a kill of the process, and never named by a
// durable list before they are flushed. Outside a batch nothing changes.
#include "alerting/alert_batch.h"
#include "alerting/alert_log.h"
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/notification.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace vltr;
using vltr::test::ServiceEnvironment;

// The flushes seen through the seam: the files of each, and the pending
// list as it stood on disk when the flush was made.
struct Flush {
  std::set<std::string> paths;
  std::string listText;
};
std::vector<Flush> flushes;
int flushResult = 0;

int recordFlush(const std::string &, const std::set<std::string> &paths) {
  flushes.push_back({paths, test::readFile(alerting::PendingListPath())});
  return flushResult;
}

// Counts the flushes of the batches of one test, and fails them on demand.
class AlertBatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    flushes.clear();
    flushResult = 0;
    alerting::alertState().flushAlertFiles = recordFlush;
  }
  void TearDown() override { alerting::alertState().flushAlertFiles = nullptr; }

  static int raise(const std::string &message, int action = 0) {
    return alerting::NotifyError(2, 1, action, "Check Error Conditions", "LaserJet", message);
  }
  std::string record(int n) const {
    return env_.dataDirectory() + "/PRQ" + std::to_string(n) + ".err";
  }
  static std::uint32_t storedNumber() {
    std::uint32_t number = 0;
    vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number);
    return number;
  }

  ServiceEnvironment env_;
};

TEST_F(AlertBatchTest, WritesEveryAlertAtOnceAndFlushesThemTogetherAtItsEnd) {
  base::ProcessState &host = base::processState();
  {
    alerting::AlertBatch batch;
    for (int i = 1; i <= 3; ++i)
      ASSERT_EQ(raise("jam " + std::to_string(i)), 1);
    // Written and listed, in number order, but not yet flushed, counted or
    // announced.
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(profile::getString("Default", "Message", "", record(i)),
                "jam " + std::to_string(i));
    EXPECT_EQ(alerting::ReadPendingRecords(),
              (std::vector<std::string>{record(1), record(2), record(3)}));
    EXPECT_TRUE(flushes.empty());
    EXPECT_EQ(storedNumber(), 0u);
    EXPECT_FALSE(host.alertEvent.isSet());

    EXPECT_EQ(batch.commit(), 0);
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].paths, (std::set<std::string>{record(1), record(2), record(3),
                                                       alerting::PendingListPath()}));
    EXPECT_EQ(storedNumber(), 3u);
    EXPECT_TRUE(host.alertEvent.isSet());
    EXPECT_EQ(batch.commit(), 0); // once only
  }
  EXPECT_EQ(flushes.size(), 1u);

  // Outside a batch every alert is durable on its own, as it always was.
  host.alertEvent.reset();
  ASSERT_EQ(raise("alone"), 1);
  EXPECT_EQ(flushes.size(), 1u);
  EXPECT_EQ(storedNumber(), 4u);
  EXPECT_TRUE(host.alertEvent.isSet());
}

TEST_F(AlertBatchTest, AnInnerBatchJoinsTheOuterAndAnEmptyBatchCostsNothing) {
  { alerting::AlertBatch empty; }
  EXPECT_TRUE(flushes.empty());
  {
    alerting::AlertBatch outer;
    ASSERT_EQ(raise("first"), 1);
    {
      alerting::AlertBatch inner;
      ASSERT_EQ(raise("second"), 1);
      EXPECT_EQ(inner.commit(), 0);
      EXPECT_TRUE(flushes.empty());
      EXPECT_TRUE(alerting::InAlertBatch());
    }
    EXPECT_TRUE(flushes.empty());
  }
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].paths.size(), 3u);
  EXPECT_FALSE(alerting::InAlertBatch());
}

// The alerts stay written and are still delivered; the failure is logged
// and returned by the batch's end, also when it was the flush of a list
// rewrite during the batch that failed.
TEST_F(AlertBatchTest, AFailedFlushIsLoggedAndReported) {
  struct Case {
    const char *what;
    bool rewriteDuringTheBatch;
  };
  const std::vector<Case> cases = {
      {"at the batch's end", false},
      {"for a rewrite of the list during the batch", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(alerting::PendingListPath());
    base::processState().alertEvent.reset();
    flushes.clear();
    flushResult = EIO;
    alerting::AlertBatch batch;
    ASSERT_EQ(raise("jam", 1), 1);
    if (c.rewriteDuringTheBatch) {
      ASSERT_EQ(raise("second", 1), 1);
      ASSERT_TRUE(alerting::RemoveDeliveredRecords(alerting::PeekPendingRecords(1)));
      flushResult = 0;
    }
    EXPECT_EQ(batch.commit(), EIO);
    EXPECT_EQ(flushes.size(), 1u);
    const std::string log = env_.logText();
    const std::size_t at =
        log.rfind("Unable to flush the alert records of " + env_.dataDirectory() +
                  " to disk; they are delivered but may be lost if the "
                  "system stops: " +
                  std::strerror(EIO));
    ASSERT_NE(at, std::string::npos) << log;
    const std::size_t lineStart =
        log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    EXPECT_NE(log.substr(lineStart, at - lineStart).find(" L1 ["), std::string::npos)
        << "logged as an error";
    EXPECT_TRUE(base::processState().alertEvent.isSet());
    EXPECT_GT(alerting::DeliverPendingAlerts(), 0);
    EXPECT_TRUE(alerting::ReadPendingRecords().empty());
  }
  EXPECT_EQ(storedNumber(), 3u);
}

// The notification thread's rewrite of the list is durable at once, so the
// records it names are flushed before it; the batch's end then has nothing
// left to flush but still stores the number.
TEST_F(AlertBatchTest, AListRewriteDuringABatchFlushesItsRecordsFirst) {
  alerting::AlertBatch batch;
  ASSERT_EQ(raise("delivered", 1), 1);
  ASSERT_EQ(raise("still pending", 1), 1);
  ASSERT_TRUE(alerting::RemoveDeliveredRecords(alerting::PeekPendingRecords(1)));
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].listText, record(1) + "\n" + record(2) + "\n");
  EXPECT_EQ(alerting::ReadPendingRecords(), std::vector<std::string>{record(2)});
  EXPECT_EQ(batch.commit(), 0);
  EXPECT_EQ(flushes.size(), 1u);
  EXPECT_EQ(storedNumber(), 2u);
}

// What write() has handed to the kernel outlives the process: a service
// killed inside a batch leaves every record and list line, and the next
// start delivers them and numbers on past them.
TEST_F(AlertBatchTest, AlertsOfABatchSurviveAKillBeforeItsEnd) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alerting::AlertBatch batch;
    for (int i = 1; i <= 3; ++i)
      if (raise("killed " + std::to_string(i), 1) != 1)
        _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(alerting::ReadPendingRecords(),
            (std::vector<std::string>{record(1), record(2), record(3)}));
  EXPECT_EQ(storedNumber(), 0u); // the batch never came to store it

  ASSERT_EQ(raise("after the restart", 1), 1);
  EXPECT_EQ(profile::getString("Default", "Message", "", record(4)), "after the restart");
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 4);
  const std::string log = test::readFile(alerting::AlertLogPath());
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(log.find("killed " + std::to_string(i)), std::string::npos) << i;
  EXPECT_TRUE(alerting::ReadPendingRecords().empty());
}

// A list line whose record a machine crash left empty holds no alert: it is
// logged and removed, not delivered as an alert of "N/A" texts.
TEST_F(AlertBatchTest, AnEmptyListedRecordIsNotDelivered) {
  ASSERT_EQ(raise("before", 1), 1);
  test::writeFile(record(2), "");
  ASSERT_EQ(alerting::AddToUnsentMsgFile(record(2), alerting::PendingListPath()), 1);
  ASSERT_EQ(raise("after", 1), 1);
  EXPECT_EQ(alerting::DeliverPendingAlerts(), 2);
  EXPECT_TRUE(alerting::ReadPendingRecords().empty());
  EXPECT_NE(env_.logText().find("The alert record " + record(2) +
                                " is empty (the system stopped before it was written) and is "
                                "not delivered"),
            std::string::npos);
  EXPECT_EQ(test::countText(test::readFile(alerting::AlertLogPath()), "N/A"), 0u);
}

} // namespace
