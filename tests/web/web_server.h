// A running web server for the tests: its own registry, log, home, HTML
// and images directories, the listener on a free loopback port in a thread
// of the test, and raw clients that speak to it byte by byte.
#pragma once

#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "network/vlTRIP.h"
#include "runtime/process_state.h"
#include "settings/scrambled_values.h"
#include "tests/support/test_support.h"
#include "web/access_list.h"
#include "web/listener.h"
#include "web/settings.h"
#include "web/web_state.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vltr::test {

// A plain TCP client over loopback: it sends exactly what the test says,
// when the test says it. From another loopback address when one is given
// (127.0.0.2 and the like: all of 127/8 is this host's on Linux), so the
// server sees a second client address.
class RawClient {
public:
  explicit RawClient(int port, const char *from = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // What arrives within timeout; closed() tells whether the server closed.
  std::string receiveFor(std::chrono::milliseconds timeout) {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return received;
      pollfd fds{fd_, POLLIN, 0};
      if (poll(&fds, 1, static_cast<int>(left.count())) <= 0)
        return received;
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return received;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Everything until the server closes (at most timeout).
  std::string receiveAll(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline)
      all += receiveFor(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
    return all;
  }
  bool closed() const { return closed_; }

private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// One request, the whole reply.
inline std::string httpExchange(int port, const std::string &request, const char *from = nullptr) {
  RawClient client(port, from);
  if (!client.connected() || !client.send(request))
    return "";
  return client.receiveAll();
}

class WebServerFixture {
public:
  using Values = std::map<std::string, std::uint32_t>;

  WebServerFixture() {
    setenv("VLTR_REGISTRY", dir_.file("registry.reg").c_str(), 1);
    for (const char *folder : {"home", "html", "images", "outside"})
      std::filesystem::create_directories(dir_.file(folder));
    vlLog_SetLogFile(logPath().c_str());
    vlLog_SetLogLevel(5);
    vlREG_CreateKey(VLTR_ROOT_KEY);
    base::ProcessState &process = base::processState();
    process.settings.home = dir_.file("home");
    process.settings.htmlTargetDirectory = dir_.file("html");
    process.settings.imagesDirectory = dir_.file("images");
    process.settings.dataDirectory = dir_.file("home");
    process.settings.enableWebReports = true;
    process.settings.enableConsoleSupport = true;
    process.settings.sendOneOffWarnings = true;
    process.computerName = "WEBHOST";
    process.stopEvent.reset();
    web::webState().configurationAlertRaised = false;
    web::webState().requestTimeLimit = std::chrono::seconds(30);
    CheckWebAccessFromClient(web::kAccessFree, "");
  }
  ~WebServerFixture() {
    stop();
    CheckWebAccessFromClient(web::kAccessFree, "");
    unsetenv("VLTR_REGISTRY");
  }
  WebServerFixture(const WebServerFixture &) = delete;
  WebServerFixture &operator=(const WebServerFixture &) = delete;

  // Writes the settings (logon mode 3 unless given) and a free port.
  void configure(const Values &values = {}, const std::string &password = "") {
    Values all = {{"WebSessionLogon", 3}, {"WebSessionIPShutdownTimeout", 1}};
    for (const auto &[name, value] : values)
      all[name] = value;
    for (const auto &[name, value] : all)
      vlREG_WriteNumber(VLTR_ROOT_KEY, name, value);
    if (!password.empty())
      vlHlpSvc1(password, vlRootKey::HKeyLocalMachine, VLTR_ROOT_KEY, "Data2");
    port_ = freeLoopbackPort();
    profile::writeString("TrelliPrintQ", "Port", std::to_string(port_),
                         dir_.file("home/vlTRWebServer.ini"));
  }

  // Starts the listener; true once it listens.
  bool start() {
    thread_ = std::thread([this] { web::EmbeddedWebServer({&listening_, &cancelled_}); });
    return waitFor([this] { return listening_.load() != 0; }, std::chrono::seconds(10));
  }
  // Starts the listener and waits for its thread to end (a refused start).
  void startAndJoin() {
    thread_ = std::thread([this] { web::EmbeddedWebServer({&listening_, &cancelled_}); });
    thread_.join();
  }
  // What the service's stop does: set the event, cancel the listener, wait.
  void stop() {
    if (!thread_.joinable())
      return;
    cancelled_.set();
    if (int handle = listening_.exchange(0); handle != 0)
      vlIP_Abort(handle);
    thread_.join();
  }

  int port() const { return port_; }
  std::string logPath() const { return dir_.file("web.log"); }
  std::string logText() const { return readFile(logPath()); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  bool waitForLog(const std::string &text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return waitFor([&] { return logText().find(text) != std::string::npos; }, timeout);
  }

private:
  TempDir dir_;
  int port_ = 0;
  std::atomic<int> listening_{0};
  Event cancelled_;
  std::thread thread_;
};

} // namespace vltr::test
