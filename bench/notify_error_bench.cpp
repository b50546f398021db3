// NotifyError per alert, durable writes included, against writing and
// fsyncing one file of the record's size: what the record, the pending-list
// append and StoredMsgNo cost over the least a durable record could cost
// (an alert alone makes three fsyncs: StoredMsgNo's state file, record,
// list). And the same
// alerts raised as a monitoring pass raises them, inside an AlertBatch that
// makes them durable together at its end: the cost per alert of a pass of
// 1, 50 and 500 alerts, the batch's end included.
#include "alerting/alert_batch.h"
#include "alerting/alert_records.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A data directory and registry of its own, below $TMPDIR (default /tmp).
class BenchService {
public:
  BenchService() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vltr-notify-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    directory_ = pattern;
    setenv("VLTR_REGISTRY", (directory_ + "/registry.reg").c_str(), 1);
    vlLog_SetLogFile((directory_ + "/bench.log").c_str());
    vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 50);
    std::filesystem::create_directories(directory_ + "/data");
    auto &host = vltr::base::processState();
    host.settings.dataDirectory = directory_ + "/data";
    host.settings.home = directory_;
    host.settings.enableConsoleSupport = true;
    host.computerName = "BENCHHOST";
  }
  ~BenchService() { std::filesystem::remove_all(directory_); }
  const std::string &directory() const { return directory_; }

private:
  std::string directory_;
};

const std::string kMessage = "The printer LaserJet 5 reports an error condition: paper jam in "
                             "tray 2 (status 0x00000008)";

void NotifyErrorPerAlert(benchmark::State &state) {
  BenchService service;
  for (auto _ : state) {
    if (vltr::alerting::NotifyError(2, 1, 0, "Check Error Conditions", "LaserJet 5", kMessage,
                                    "0x00000008") != 1)
      state.SkipWithError("NotifyError failed");
    // The notification thread's take, outside the measurement.
    state.PauseTiming();
    vltr::alerting::TakeNextPendingRecord();
    state.ResumeTiming();
  }
  struct stat info {};
  stat((service.directory() + "/data/PRQ1.err").c_str(), &info);
  state.counters["record_bytes"] = static_cast<double>(info.st_size);
}
BENCHMARK(NotifyErrorPerAlert)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// A pass of range(0) alerts in one batch, its end included; the list is
// emptied between passes, untimed, so every pass starts alike.
void NotifyErrorPerAlertInBatch(benchmark::State &state) {
  BenchService service;
  const int alerts = static_cast<int>(state.range(0));
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 1000);
  const std::string list = vltr::alerting::PendingListPath();
  for (auto _ : state) {
    vltr::alerting::AlertBatch batch;
    for (int i = 0; i < alerts; ++i)
      if (vltr::alerting::NotifyError(2, 1, 0, "Check Error Conditions", "LaserJet 5", kMessage,
                                      "0x00000008") != 1)
        state.SkipWithError("NotifyError failed");
    if (batch.commit() != 0)
      state.SkipWithError("the batch could not be flushed");
    state.PauseTiming();
    unlink(list.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * alerts);
  state.counters["per_alert_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * alerts),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(NotifyErrorPerAlertInBatch)
    ->ArgName("alerts")
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// One write and one fsync of a file as large as a record.
void WriteAndFsyncSameSize(benchmark::State &state) {
  BenchService service;
  vltr::alerting::NotifyError(2, 1, 0, "Check Error Conditions", "LaserJet 5", kMessage,
                              "0x00000008");
  struct stat info {};
  stat((service.directory() + "/data/PRQ1.err").c_str(), &info);
  std::string content(static_cast<std::size_t>(info.st_size), 'x');
  std::string path = service.directory() + "/data/plain.txt";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        fsync(fd) != 0)
      state.SkipWithError("write failed");
    close(fd);
  }
  state.counters["record_bytes"] = static_cast<double>(content.size());
}
BENCHMARK(WriteAndFsyncSameSize)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// One key written through the profile functions, as a record is written
// key by key: where NotifyError's time goes.
void ProfileWriteOneKey(benchmark::State &state) {
  BenchService service;
  std::string path = service.directory() + "/data/PRQ1.err";
  int n = 0;
  for (auto _ : state) {
    if (!vltr::profile::writeString("Default", "RunningTime", std::to_string(++n), path))
      state.SkipWithError("profile write failed");
  }
}
BENCHMARK(ProfileWriteOneKey)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
