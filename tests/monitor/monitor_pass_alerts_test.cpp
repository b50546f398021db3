// The alerts of one monitoring pass are made durable together at the end
// of the pass: one flush for every printer that reported.
#include "alerting/alert_state.h"
#include "alerting/pending_list.h"
#include "config_stores/vlTRREG.h"
#include "monitor/monitor_loop.h"
#include "spooler/spooler.h"
#include "tests/monitor/monitor_environment.h"

#include <future>
#include <mutex>

using namespace vltr;
using namespace vltr::test;

namespace {

// Runs the specific monitor thread against three jammed printers and checks that the first flush
// of alert files names all three alert records and the pending list together. recordFlush replaces
// alertState().flushAlertFiles, so each flush the pass makes lands in flushes. The monitor thread
// writes flushes while the test thread polls flushCount, so both take flushLock. The hook is
// installed after flushes is cleared and before the thread starts. It is reset to nullptr only
// after the stop event is set and the thread has been waited for.
std::mutex flushLock;
std::vector<std::set<std::string>> flushes;

// Every call returns 0 and ignores the first argument; only the set of paths is recorded.
int recordFlush(const std::string &, const std::set<std::string> &paths) {
  std::lock_guard lock(flushLock);
  flushes.push_back(paths);
  return 0;
}

// Called by waitFor on the test thread while the monitor thread may be pushing, hence the same
// lock as recordFlush.
std::size_t flushCount() {
  std::lock_guard lock(flushLock);
  return flushes.size();
}

} // namespace

TEST(MonitorPassAlerts, EveryAlertOfAPassIsFlushedInOneGo) {
  MonitorEnvironment env;
  const std::string root = VLTR_ROOT_KEY;
  // Sets the interval between passes to 1; the test only needs the first pass to flush.
  ASSERT_EQ(0, vlREG_WriteNumber(root, "PrinterInterval", 1));
  // Builds Printer1 to Printer3, each simulated with a paper jam and an enabled error-condition
  // check at alert level 1, so a single pass has three alerts to report.
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "Jammed" + std::to_string(n);
    env.setPrinter(name, spooler::PRINTER_STATUS_PAPER_JAM);
    const std::string key = root + "\\Printers\\Printer" + std::to_string(n);
    ASSERT_EQ(0, vlREG_WriteString(key, "Printer", name));
    const std::string check = key + "\\Check Error Conditions";
    ASSERT_EQ(0, vlREG_WriteNumber(check, "Enabled", 1));
    ASSERT_EQ(0, vlREG_WriteNumber(check, "AlertLevel", 1));
    // Reported once: the next passes stay quiet.
    ASSERT_EQ(0, vlREG_WriteNumber(check, "NonNotificationPeriod", 15));
  }
  // flushes outlives each test, so it is emptied before the hook goes in; otherwise flushes[0]
  // could be an earlier test's flush.
  flushes.clear();
  alerting::alertState().flushAlertFiles = recordFlush;
  base::ProcessState &host = base::processState();
  // A stop event left set by an earlier test would end the loop before its first pass.
  host.stopEvent.reset();
  auto thread = std::async(std::launch::async, [] { monitor::SpecificMonitor(); });
  // waitFor gives whether a flush arrived within 20 seconds; the thread is stopped before that
  // result is asserted, so a failed wait does not leave the monitor running.
  const bool flushed = waitFor([] { return flushCount() > 0; }, std::chrono::seconds(20));
  host.stopEvent.set();
  EXPECT_EQ(std::future_status::ready, thread.wait_for(std::chrono::seconds(20)));
  // Leaves the stop event clear and the flush hook removed for the tests that follow.
  host.stopEvent.reset();
  alerting::alertState().flushAlertFiles = nullptr;
  ASSERT_TRUE(flushed);

  // The lock is still taken because the thread may not have ended if its 20 second wait ran out.
  std::lock_guard lock(flushLock);
  // Comparing std::set values makes the order of the paths irrelevant; the set must hold exactly
  // the three records and the pending list.
  EXPECT_EQ(flushes[0], (std::set<std::string>{env.record(1), env.record(2), env.record(3),
                                               alerting::PendingListPath()}));
  EXPECT_EQ(env.alerts().size(), 3u);
  // The pass must also leave the process's alert event set.
  EXPECT_TRUE(host.alertEvent.isSet());
}
