// A small HTTP server on a loopback port for the tests of the HTTP client
// and the Alert Engine's HTTP files. It reads one request per connection
// (head, then as many body bytes as Content-Length announces), records it
// and answers a chosen reply; it can also stay silent. Beside it, the UDP
// receiver that SysLog tests read datagrams from.
#pragma once

#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vltr::test {

class HttpTestServer {
public:
  struct Request {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers; // in order, as sent
    std::string body;
    std::string raw; // the whole request as received

    // The first header of that name (without regard to case), or "" when none.
    std::string header(const std::string &name) const {
      for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
          return value;
      return {};
    }
    bool hasHeader(const std::string &name) const {
      for (const auto &entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
          return true;
      return false;
    }
  };

  HttpTestServer() {
    listener_ = listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpTestServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
      thread_.join();
    close(listener_);
  }
  HttpTestServer(const HttpTestServer &) = delete;
  HttpTestServer &operator=(const HttpTestServer &) = delete;

  int port() const { return port_; }

  // The whole reply to every later request; empty: answer nothing and keep
  // the connection open until the client gives up.
  void answer(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  bool waitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

private:
  void serve() {
    while (!stopping_) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_)
          return;
        continue;
      }
      session(client);
      close(client);
    }
  }

  // Reads more bytes into *buffer; false at the end, an error or 10 s of quiet.
  bool fill(int client, std::string *buffer) {
    pollfd ready{client, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0)
      return false;
    char chunk[4096];
    ssize_t got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0)
      return false;
    buffer->append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  void session(int client) {
    std::string buffer;
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill(client, &buffer))
        return;
    Request request;
    std::string head = buffer.substr(0, headEnd + 2);
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    std::size_t first = line.find(' ');
    std::size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = second == std::string::npos ? "" : line.substr(second + 1);
    for (std::size_t at = lineEnd + 2; at < head.size();) {
      std::size_t end = head.find("\r\n", at);
      std::string header = head.substr(at, end - at);
      std::size_t colon = header.find(':');
      std::string value = colon == std::string::npos ? "" : header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(header.substr(0, colon), value);
      at = end + 2;
    }
    const std::string announced = request.header("Content-Length");
    std::size_t length = announced.empty() ? 0 : std::stoul(announced);
    while (buffer.size() < headEnd + 4 + length)
      if (!fill(client, &buffer))
        break;
    request.body = buffer.substr(headEnd + 4);
    request.raw = buffer;
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      reply = reply_;
    }
    changed_.notify_all();
    if (reply.empty()) {
      // Silent: wait for the client to go away.
      while (!stopping_ && fill(client, &buffer)) {
      }
      return;
    }
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Request> requests_;
  std::string reply_ = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
};

// Receives UDP datagrams on a loopback port and keeps each one's bytes.
class UdpReceiver {
public:
  UdpReceiver() {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("cannot bind a loopback UDP port");
    port_ = ntohs(address.sin_port);
    // Room for a burst of datagrams (benchmarks send a thousand at once);
    // beyond the system's limit only when running as root.
    int room = 8 << 20;
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
      setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  ~UdpReceiver() { close(socket_); }
  UdpReceiver(const UdpReceiver &) = delete;
  UdpReceiver &operator=(const UdpReceiver &) = delete;

  int port() const { return port_; }

  // The next datagram, or false when none came within the time-out.
  bool receive(std::string *datagram,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
      return false;
    char buffer[65536];
    ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0)
      return false;
    datagram->assign(buffer, static_cast<std::size_t>(got));
    return true;
  }

private:
  int socket_ = -1;
  int port_ = 0;
};

} // namespace vltr::test
