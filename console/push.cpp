// Sending console messages. Each pushed message uses a connection of its own;
// a console that cannot be reached is the caller's to drop. Pushes run on
// non-blocking sockets, so that many can be on their way at once and a
// console that never answers holds up nobody but itself.
#include "console/push.h"

#include "console/console_table.h"
#include "foundation/vlTRLog.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vltr::console {

using vltr::console::kConsoleModule;

namespace {

// The result is a vlIP code, or a negative errno when a push fails on its own socket. A port of 0
// selects the shorter line, which leaves the port out. ServeConsoleRequest always passes 0 that
// way.
void logSendFailure(const std::string &address, int port, int result) {
  if (port != 0)
    vlLog_Line(kLogError, kConsoleModule, "SendConsoleMessageToClient", "slsssl", "TCP/IP error ",
               result, " occurred when sending reply to ", address, " on port ", port);
  else
    vlLog_Line(kLogError, kConsoleModule, "SendConsoleMessageToClient", "sls", "TCP/IP error ",
               result, " occurred when sending reply to " + address);
}

// The socket address of a numeric address text; false for a host name.
bool numericAddress(const ConsoleTarget &target, sockaddr_storage *address, socklen_t *length) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST makes getaddrinfo fail instead of resolving a host name. That failure is what
  // sends a named console down the blocking path in the constructor. No lookup ever happens here.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  if (getaddrinfo(target.address.c_str(), std::to_string(target.port).c_str(), &hints, &found) !=
          0 ||
      found == nullptr)
    return false;
  // Only the first result is used. sockaddr_storage is large enough for any address family, so the
  // copy fits.
  std::memcpy(address, found->ai_addr, found->ai_addrlen);
  *length = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

} // namespace

ConsolePush::ConsolePush(ConsoleTarget target, std::shared_ptr<const std::string> message,
                         Clock::time_point deadline)
    : target_(std::move(target)), message_(std::move(message)), deadline_(deadline) {
  sockaddr_storage address{};
  socklen_t length = 0;
  // A host name is pushed through the library's blocking connect with a one-second wait. The push
  // is finished before the constructor returns, and fd_ stays -1, so the caller has nothing to
  // poll.
  if (!numericAddress(target_, &address, &length)) {
    VLIPHANDLE connection = 0;
    int result = vlIP_Connect(&connection, target_.address, target_.port, 1);
    // connected_ lets logFailure tell a refused connection from a failed send.
    connected_ = result == VLIP_OK;
    if (connected_) {
      // With an empty message, only the connection is tested, and the result stays VLIP_OK.
      if (!message_->empty())
        result = vlIP_Send(connection, *message_, 0);
      vlIP_Disconnect(connection);
    }
    finish(result);
    return;
  }
  // The socket is non-blocking, so connect returns at once and many pushes can be on their way
  // together.
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    finish(-errno);
    return;
  }
  // A connect that completes at once goes straight to sending. EINPROGRESS leaves the push waiting
  // for POLLOUT. Any other errno ends it as -errno.
  if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0)
    advance();
  else if (errno != EINPROGRESS)
    finish(-errno);
}

ConsolePush::~ConsolePush() {
  if (fd_ >= 0)
    ::close(fd_);
}

void ConsolePush::advance() {
  if (done_)
    return;
  // Writability after a non-blocking connect only says the attempt has ended. SO_ERROR says how it
  // ended; for example, ECONNREFUSED becomes the result -ECONNREFUSED.
  if (!connected_) {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      error = errno;
    if (error == EINPROGRESS || error == EALREADY)
      return;
    if (error != 0) {
      finish(-error);
      return;
    }
    connected_ = true;
  }
  const std::string &message = *message_;
  // sent_ keeps progress across calls. If the kernel takes 4096 bytes of a 10000-byte message, the
  // next POLLOUT resumes at offset 4096. MSG_NOSIGNAL turns a console that closed early into EPIPE
  // rather than SIGPIPE.
  while (sent_ < message.size()) {
    ssize_t sent =
        ::send(fd_, message.data() + sent_, message.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      sent_ += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR)
      continue;
    // The send buffer is full, so the push waits for the next POLLOUT without finishing.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    // A send that returns 0 bytes is reported as VLIP_CLOSED.
    finish(sent < 0 ? -errno : VLIP_CLOSED);
    return;
  }
  finish(VLIP_OK);
}

// Only an unfinished push is changed. A push that has already finished keeps its result, so
// calling this on every push is harmless.
void ConsolePush::expire() {
  if (!done_)
    finish(VLIP_TIMEOUT);
}

// Ends the push: what the console may have sent is read first, since unread
// input would make the close a reset that can destroy the message.
void ConsolePush::finish(int result) {
  result_ = result;
  done_ = true;
  // fd_ is -1 after the host-name path or a failed socket call, so there is nothing to drain or
  // close.
  if (fd_ < 0)
    return;
  char discard[512];
  // MSG_DONTWAIT drains only input that has already arrived, so finishing never waits on the
  // console.
  while (::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
  ::close(fd_);
  // Resetting fd_ keeps the destructor from closing the descriptor a second time.
  fd_ = -1;
}

// Nothing is logged for a push that is unfinished or that succeeded.
void ConsolePush::logFailure() const {
  if (!done_ || result_ == VLIP_OK)
    return;
  if (connected_) {
    logSendFailure(target_.address, target_.port, result_);
    return;
  }
  vlLog_Line(kLogError, kConsoleModule, "NotifyConsoleMessage", "ssslsl",
             "Unable to send console message to client ", target_.address, " on port ",
             target_.port, ". Cannot connect to the client. Error ", result_);
}

std::vector<int> PushToConsoles(const std::vector<ConsoleTarget> &targets,
                                const std::string &message, std::chrono::milliseconds timeout,
                                bool logFailures) {
  // One deadline is shared by all pushes, so the whole call waits at most timeout, however many
  // targets there are.
  const auto deadline = ConsolePush::Clock::now() + timeout;
  // A single copy of the message is shared by every push.
  auto shared = std::make_shared<const std::string>(message);
  std::vector<std::unique_ptr<ConsolePush>> pushes;
  // Some pushes finish inside their constructor, such as host names, refused connects and socket
  // failures. Those pushes are never polled.
  for (const ConsoleTarget &target : targets)
    pushes.push_back(std::make_unique<ConsolePush>(target, shared, deadline));
  std::vector<pollfd> waiting;
  std::vector<ConsolePush *> waitingPush;
  for (;;) {
    waiting.clear();
    waitingPush.clear();
    for (auto &push : pushes) {
      // The poll set is rebuilt each round from the unfinished pushes only. The loop ends when
      // none are left.
      if (!push->done()) {
        waiting.push_back({push->fd(), POLLOUT, 0});
        waitingPush.push_back(push.get());
      }
    }
    if (waiting.empty())
      break;
    // The remaining time is rounded up. With 0.4 ms left, poll gets 1 ms rather than 0, so the
    // last instant is not spent spinning.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ConsolePush::Clock::now());
    if (left.count() <= 0)
      break;
    // EINTR simply loops again. Any other poll failure stops the waiting, and the pushes still
    // open become VLIP_TIMEOUT below.
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 &&
        errno != EINTR)
      break;
    // revents also carries POLLERR and POLLHUP. advance picks these up through SO_ERROR or a
    // failing send.
    for (std::size_t k = 0; k < waiting.size(); ++k)
      if (waiting[k].revents != 0)
        waitingPush[k]->advance();
  }
  std::vector<int> results;
  for (auto &push : pushes) {
    // Any push still unfinished at this point ends with VLIP_TIMEOUT.
    push->expire();
    if (logFailures)
      push->logFailure();
    // Results are in the same order as targets.
    results.push_back(push->result());
  }
  return results;
}

int NotifyConsoleMessage(const std::string &address, int port, const std::string &message) {
  // With one target there is exactly one result, so front() exists. The default timeout of
  // kPushTimeout applies.
  return PushToConsoles({{address, port}}, message).front() == VLIP_OK ? 1 : 0;
}

// Sends on an open connection.
int SendConsoleMessageToClient(VLIPHANDLE connection, const std::string &message,
                               const std::string &address, int port) {
  int result = vlIP_Send(connection, message, 0);
  if (result == VLIP_OK)
    return 1;
  logSendFailure(address, port, result);
  return 0;
}

} // namespace vltr::console
