// The Alert Engine's network sends against the tools an administrator
// would otherwise call from a command file: one SysLog datagram per alert
// through vlTRSysLog_Send against one `logger` process per alert, and one
// HTTP POST through the HTTP client against one `curl` process per alert,
// all to loopback peers started here. Run with
//   build/bench/bench/alertengine_send_bench --benchmark_filter=.
// and compare the times per alert (each benchmark runs 1,000 alerts). The
// "received" counter is what the peer saw: UDP gives no guarantee, and a
// burst of datagrams faster than the receiver drains them loses some there.
#include "foundation/vlTRLog.h"
#include "network/http_client.h"
#include "network/syslog_sender.h"
#include "tests/support/http_test_server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr int kAlerts = 1000;
const std::string kMessage = "Print queue monitor on printhost: printer LaserJet-3: A paper jam "
                             "has occurred. Printing has stopped";

// Runs a program to its end; false when it could not run or failed.
bool run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A UDP receiver drained on its own thread, so the peer never drops.
class DrainedReceiver {
public:
  DrainedReceiver() {
    thread_ = std::thread([this] {
      std::string datagram;
      while (!stop_)
        if (receiver_.receive(&datagram, std::chrono::milliseconds(50)))
          ++count_;
    });
  }
  ~DrainedReceiver() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return receiver_.port(); }
  // The datagrams received once the last ones had up to two seconds to come.
  int countAfterDrain(int expected) const {
    for (int waited = 0; count_ < expected && waited < 200; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count_;
  }

private:
  vltr::test::UdpReceiver receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

void BM_SysLogSender(benchmark::State &state) {
  vlLog_SetLogLevel(0);
  DrainedReceiver receiver;
  for (auto _ : state)
    if (!vlTRSysLog_Send(nullptr, "127.0.0.1", receiver.port(), 14, 1, "printhost", kMessage))
      state.SkipWithError("send failed");
  state.counters["received"] = receiver.countAfterDrain(kAlerts);
}
BENCHMARK(BM_SysLogSender)->Iterations(kAlerts)->Unit(benchmark::kMicrosecond);

void BM_LoggerProcess(benchmark::State &state) {
  DrainedReceiver receiver;
  const std::string port = std::to_string(receiver.port());
  for (auto _ : state)
    if (!run({"logger", "-d", "-n", "127.0.0.1", "-P", port, "-p", "local6.alert", "--rfc3164",
              "-t", "printhost", kMessage}))
      state.SkipWithError("logger failed");
  state.counters["received"] = receiver.countAfterDrain(kAlerts);
}
BENCHMARK(BM_LoggerProcess)->Iterations(kAlerts)->Unit(benchmark::kMicrosecond);

void BM_HttpClient(benchmark::State &state) {
  vlLog_SetLogLevel(0);
  vltr::test::HttpTestServer server;
  const std::string body = "&printer=LaserJet-3&message=A%20paper%20jam";
  for (auto _ : state) {
    VLIPHANDLE handle = 0;
    std::string error, response;
    if (!vlHTTP_ConnectEx(&handle, "127.0.0.1", server.port()) ||
        !vlHTTP_SendRequestWithTextReturn(handle, vltr::http::kPost, "127.0.0.1", "/hooks/printers",
                                          {}, body, &error, 260, &response, 4999, 120, nullptr))
      state.SkipWithError("request failed");
    vlHTTP_DisconnectEx(handle);
  }
  state.counters["received"] = static_cast<double>(server.requests().size());
}
BENCHMARK(BM_HttpClient)->Iterations(kAlerts)->Unit(benchmark::kMicrosecond);

void BM_CurlProcess(benchmark::State &state) {
  vltr::test::HttpTestServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/hooks/printers";
  for (auto _ : state)
    if (!run({"curl", "-s", "-o", "/dev/null", "--data",
              "&printer=LaserJet-3&message=A%20paper%20jam", url}))
      state.SkipWithError("curl failed");
  state.counters["received"] = static_cast<double>(server.requests().size());
}
BENCHMARK(BM_CurlProcess)->Iterations(kAlerts)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
