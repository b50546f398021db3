// End-to-end alert throughput: alerts raised by NotifyError and delivered
// by the notification thread to one e-mail contact, until the SMTP server
// has them all; against a plain client (Python's smtplib, one connection per
// message as ours) sending the same number of messages of the same size to
// the same server in the same run. The ratio of the two rates is the figure
// to watch; the goal is at least 0.8.
//
// The alerts are raised two ways. One NotifyError at a time, each alert
// durable on its own, as alerts raised from web pages are (the bench's
// first mode, on which the goal was set): every alert then waits for three
// flushes in a row (StoredMsgNo, its record, its list line), so this mode
// follows the disk's flush latency; and in passes of
// 50 or 500 alerts, each pass inside one AlertBatch that makes its alerts
// durable together, as the monitoring thread raises the alerts of the
// printers that report in one pass. Either way every alert is on disk
// before its pass (or its call) ends, and the raising is timed with the
// delivery.
#include "alerting/alert_batch.h"
#include "alerting/alert_records.h"
#include "alerting/email.h"
#include "alerting/notification.h"
#include "alerting/pending_list.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "tests/support/smtp_test_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

// VLTR_BENCH_ALERTS overrides the count for a quick look.
const int kAlerts =
    std::getenv("VLTR_BENCH_ALERTS") ? std::atoi(std::getenv("VLTR_BENCH_ALERTS")) : 1000;

// One SMTP server, registry and data directory for the whole run.
class BenchSetup {
public:
  BenchSetup() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vltr-delivery-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/data");
    setenv("VLTR_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    vlLog_SetLogFile((dir_ + "/bench.log").c_str());
    vlLog_SetLogLevel(3);
    std::string contacts = std::string(VLTR_ROOT_KEY) + "\\Contacts";
    // Room for every alert of a burst: with the default 50 numbers the
    // alerts after the 50th undelivered one are kept above the limit, which
    // is the exception, not the case to measure.
    vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 5000);
    vlREG_WriteString(contacts, "E-Mail Server", "127.0.0.1");
    vlREG_WriteNumber(contacts, "E-Mail Server Port", static_cast<std::uint32_t>(server_.port()));
    vlREG_WriteString(contacts, "EMail1", "ops@example.org");
    vlREG_WriteNumber(contacts, "EMailLevel1", 1023);
    vltr::base::ProcessState &h = vltr::base::processState();
    h.settings.dataDirectory = dir_ + "/data";
    h.settings.enableConsoleSupport = false;
    h.computerName = "BENCHHOST";
  }
  ~BenchSetup() {
    server_.stop();
    std::filesystem::remove_all(dir_);
  }
  vltr::test::SmtpTestServer &server() { return server_; }
  std::string dataFile(const std::string &name) const { return dir_ + "/data/" + name; }

private:
  std::string dir_;
  vltr::test::SmtpTestServer server_;
};

// The notification thread for one benchmark.
class NotificationThread {
public:
  NotificationThread() {
    vltr::base::processState().stopEvent.reset();
    thread_ = std::thread(vltr::alerting::RunAlertNotification);
  }
  ~NotificationThread() {
    vltr::base::processState().stopEvent.set();
    thread_.join();
    vltr::base::processState().stopEvent.reset();
  }

private:
  std::thread thread_;
};

// Alerts of one monitoring pass: one per printer that reports in it, from
// a few printers to all 500 of a large server jammed at once.
constexpr int kFewPassAlerts = 50;
constexpr int kManyPassAlerts = 500;

// Raises the alerts, in passes of passAlerts inside one AlertBatch each,
// or one at a time when passAlerts is 0.
void raiseAlerts(int passAlerts = 0) {
  std::optional<vltr::alerting::AlertBatch> pass;
  for (int i = 0; i < kAlerts; ++i) {
    if (passAlerts > 0 && i % passAlerts == 0)
      pass.emplace(); // ends the previous pass first
    std::string message = "Printer LaserJet-" + std::to_string(i) + " has a paper jam";
    vltr::alerting::NotifyError(2, 1, 0, "Check Error Conditions", "LaserJet", message, "LaserJet");
  }
}

BenchSetup &setup() {
  static BenchSetup instance;
  return instance;
}

// The standard body of an alert is about this long.
const std::string kPlainBody(1400, 'x');

// Times raising kAlerts alerts (passAlerts as for raiseAlerts) until the
// SMTP server has them all.
void timeAlertsToTheServer(benchmark::State &state, int passAlerts) {
  BenchSetup &s = setup();
  for (auto _ : state) {
    std::size_t before = s.server().messageCount();
    auto start = std::chrono::steady_clock::now();
    raiseAlerts(passAlerts);
    std::chrono::duration<double> raising = std::chrono::steady_clock::now() - start;
    state.counters["raise_s"] = raising.count();
    if (!s.server().waitForMessages(before + kAlerts, std::chrono::minutes(10))) {
      state.SkipWithError("not every alert arrived");
      return;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  state.SetItemsProcessed(state.iterations() * kAlerts);
}

void BM_AlertsThroughNotifyError(benchmark::State &state) {
  NotificationThread thread;
  timeAlertsToTheServer(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_AlertsThroughNotifyError)
    ->ArgName("pass_alerts")
    ->Arg(0)
    ->Arg(kFewPassAlerts)
    ->Arg(kManyPassAlerts)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One at a time again, as on a server that has raised more alerts than it
// keeps records: every number has its record file from before, rewritten in
// place rather than created (the first mode creates a file per alert, as
// the first alerts of a new installation do).
void BM_AlertsOneAtATimeOverEarlierRecords(benchmark::State &state) {
  BenchSetup &s = setup();
  NotificationThread thread;
  const std::string root = VLTR_ROOT_KEY;
  vlREG_WriteNumber(root, "MaxStoredMsgs", static_cast<std::uint32_t>(kAlerts));
  vlREG_WriteNumber(root, "StoredMsgNo", 0);
  if (!std::filesystem::exists(s.dataFile("PRQ" + std::to_string(kAlerts) + ".err"))) {
    std::size_t before = s.server().messageCount();
    raiseAlerts(); // untimed: makes the files
    s.server().waitForMessages(before + kAlerts, std::chrono::minutes(10));
  }
  // Numbers still listed would be passed over: wait for the list to empty.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!vltr::alerting::ReadPendingRecords().empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  timeAlertsToTheServer(state, 0);
  vlREG_WriteNumber(root, "MaxStoredMsgs", 5000);
}
BENCHMARK(BM_AlertsOneAtATimeOverEarlierRecords)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Delivery alone: the alerts are raised first, untimed, then the pending
// list is drained as the notification thread does.
void BM_DeliveryOfPendingAlerts(benchmark::State &state) {
  BenchSetup &s = setup();
  for (auto _ : state) {
    raiseAlerts();
    std::size_t before = s.server().messageCount();
    auto start = std::chrono::steady_clock::now();
    int delivered = vltr::alerting::DeliverPendingAlerts();
    if (delivered != kAlerts ||
        !s.server().waitForMessages(before + kAlerts, std::chrono::minutes(10))) {
      state.SkipWithError("not every alert arrived");
      return;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  state.SetItemsProcessed(state.iterations() * kAlerts);
}
BENCHMARK(BM_DeliveryOfPendingAlerts)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PlainSmtplibClient(benchmark::State &state) {
  BenchSetup &s = setup();
  std::string script = "import smtplib,sys\n"
                       "port=int(sys.argv[1]); body='x'*1400\n"
                       "for i in range(" +
                       std::to_string(kAlerts) +
                       "):\n"
                       "  with smtplib.SMTP('127.0.0.1', port) as c:\n"
                       "    c.sendmail('Velorin/TR', ['ops@example.org'],\n"
                       "      'To: ops@example.org\\r\\nSubject: * Error detected on Server "
                       "BENCHHOST (Check Error Conditions)\\r\\n\\r\\n' + body)\n";
  for (auto _ : state) {
    std::size_t before = s.server().messageCount();
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      execlp("python3", "python3", "-c", script.c_str(), std::to_string(s.server().port()).c_str(),
             static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !s.server().waitForMessages(before + kAlerts, std::chrono::minutes(10))) {
      state.SkipWithError("the plain client failed");
      return;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  state.SetItemsProcessed(state.iterations() * kAlerts);
}
BENCHMARK(BM_PlainSmtplibClient)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
