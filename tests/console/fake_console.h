// A remote console for the tests: listens on a loopback port of its own,
// as a real console does, and keeps every message the service pushes to it.
#pragma once

#include "network/vlTRIP.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vltr::test {

class FakeConsole {
public:
  FakeConsole() {
    if (vlIP_CreateServer(&listening_, 0, 5, "127.0.0.1") != VLIP_OK ||
        vlIP_Listen(listening_) != VLIP_OK)
      throw std::runtime_error("fake console cannot listen");
    port_ = vlIP_LocalPort(listening_);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~FakeConsole() { stop(); }
  FakeConsole(const FakeConsole &) = delete;
  FakeConsole &operator=(const FakeConsole &) = delete;

  int port() const { return port_; }

  // Stops listening: from now on the console cannot be reached.
  void stop() {
    if (!acceptor_.joinable())
      return;
    vlIP_Abort(listening_);
    acceptor_.join();
    vlIP_Disconnect(listening_);
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // Messages whose type field is type ("CSL##len##TYPE##...").
  std::vector<std::string> messagesOfType(int type) const {
    std::vector<std::string> found;
    std::string marker = "##" + std::to_string(type) + "##";
    for (const std::string &message : messages()) {
      std::size_t lengthEnd = message.find("##", 5);
      if (lengthEnd != std::string::npos && message.compare(lengthEnd, marker.size(), marker) == 0)
        found.push_back(message);
    }
    return found;
  }

  bool
  waitForMessageContaining(const std::string &text,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return waitFor(
        [&] {
          for (const std::string &message : messages()) {
            if (message.find(text) != std::string::npos)
              return true;
          }
          return false;
        },
        timeout);
  }

private:
  void acceptLoop() {
    for (;;) {
      VLIPHANDLE client = 0;
      std::string address;
      int result = vlIP_Accept(listening_, &client, &address);
      if (result == VLIP_CANCELLED)
        return;
      if (result != VLIP_OK)
        continue;
      std::string message;
      char buffer[4096];
      for (;;) {
        std::size_t count = 0;
        if (vlIP_Receive(client, buffer, sizeof buffer, &count, 5) != VLIP_OK || count == 0)
          break;
        message.append(buffer, count);
      }
      vlIP_Disconnect(client);
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
  }

  VLIPHANDLE listening_ = 0;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// A console port that never answers, like one behind a firewall that drops
// packets: its listener (backlog 0) holds one connection that is never
// accepted, so the kernel drops every further connection request and a
// connect waits until its time-out.
class SilentPort {
public:
  explicit SilentPort(const std::string &address = "127.0.0.1") {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1)
      throw std::runtime_error("silent port: bad address " + address);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof bound;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&bound), length) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
      throw std::runtime_error("silent port cannot listen on " + address);
    address_ = bound;
    port_ = ntohs(bound.sin_port);
    fill();
  }
  ~SilentPort() {
    for (int fd : held_)
      close(fd);
    close(listener_);
  }
  SilentPort(const SilentPort &) = delete;
  SilentPort &operator=(const SilentPort &) = delete;

  int port() const { return port_; }

  // Accepts the connection that fills the queue: the next connection
  // request is taken (and then fills it again).
  void admitOne() {
    int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0)
      held_.push_back(accepted);
  }

private:
  void fill() {
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler < 0 ||
        connect(filler, reinterpret_cast<const sockaddr *>(&address_), sizeof address_) != 0)
      throw std::runtime_error("silent port cannot be filled");
    held_.push_back(filler);
  }

  int listener_ = -1;
  int port_ = 0;
  sockaddr_in address_{};
  std::vector<int> held_;
};

// A console request frame as a console program builds it.
inline std::string consoleRequest(int request, const std::string &text) {
  std::string body = std::to_string(request) + "##" + text;
  // The same length rule as the service's own frames.
  std::size_t withoutField = 3 + 2 + 2 + 2 + std::to_string(request).size() + text.size();
  std::size_t field = withoutField + std::to_string(withoutField).size();
  return "CSL##" + std::to_string(field) + "##" + body;
}

} // namespace vltr::test
