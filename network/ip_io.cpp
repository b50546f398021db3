// Waits, sends and drains on the library's non-blocking sockets.
#include "network/ip_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace vltr::ip {

// Truncates the time left to whole milliseconds. A deadline already passed gives 0, so poll()
// returns at once, and a deadline further off than INT_MAX milliseconds is capped there.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// The product is formed in long long so it cannot overflow an int first: 3 gives 3000, -5 gives 0,
// and 3000000 gives 3000000000, which is capped to INT_MAX.
int secondsToMilliseconds(int seconds) {
  return static_cast<int>(std::clamp<long long>(seconds * 1000LL, 0, INT_MAX));
}

WaitResult waitFor(const Connection &connection, short events, int timeoutMs) {
  const bool unlimited = timeoutMs < 0;
  // The deadline is fixed once, so a poll() cut short by EINTR resumes with only the time that is
  // left. When the wait is unlimited, the deadline is never read.
  const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  for (;;) {
    if (connection.cancelled)
      return WaitResult::Cancelled;
    pollfd fds[2] = {{connection.fd, events, 0}, {connection.wakeFd, POLLIN, 0}};
    // Without a wake descriptor (wakeFd is -1), only the socket is polled.
    nfds_t count = connection.wakeFd >= 0 ? 2 : 1;
    int ready = poll(fds, count, unlimited ? -1 : millisecondsUntil(deadline));
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return WaitResult::Failed;
    }
    if (ready == 0)
      return WaitResult::Timeout;
    // The wake descriptor is checked before the socket, so a cancel wins even when both are ready.
    // Any revents on it counts as a cancel.
    if (count == 2 && fds[1].revents != 0)
      return WaitResult::Cancelled;
    // POLLNVAL means fd is not open. errno is set to EBADF so that socketError turns it into
    // -EBADF.
    if (fds[0].revents & POLLNVAL) {
      errno = EBADF;
      return WaitResult::Failed;
    }
    // Errors and hang-ups count as ready: the next socket call reports them.
    return WaitResult::Ready;
  }
}

// These three errno values mean the peer is gone. Any other errno is returned negated, e.g.
// ETIMEDOUT gives -ETIMEDOUT.
int socketError(int error) {
  if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
    return VLIP_CLOSED;
  return -error;
}

int sendAll(Connection &connection, const char *data, std::size_t size, int stallSeconds,
            std::size_t *sent) {
  *sent = 0;
  // Zero or a negative value falls back to the default: 0 gives 30000 ms. The limit applies to
  // each wait for progress, not to the whole send.
  const int stallMs =
      secondsToMilliseconds(stallSeconds > 0 ? stallSeconds : kDefaultSendStallSeconds);
  while (*sent < size) {
    if (connection.cancelled)
      return VLIP_CANCELLED;
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE. A return of 0 falls
    // through to the wait, as EAGAIN does.
    ssize_t written = send(connection.fd, data + *sent, size - *sent, MSG_NOSIGNAL);
    if (written > 0) {
      *sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return socketError(errno);
    switch (waitFor(connection, POLLOUT, stallMs)) {
    case WaitResult::Ready:
      continue;
    case WaitResult::Timeout:
      return *sent == 0 ? VLIP_BUSY : VLIP_TIMEOUT;
    case WaitResult::Cancelled:
      return VLIP_CANCELLED;
    case WaitResult::Failed:
      return socketError(errno);
    }
  }
  return VLIP_OK;
}

int flushPending(Connection &connection, int stallSeconds) {
  if (connection.pendingOutput.empty())
    return VLIP_OK;
  std::size_t sent = 0;
  int result = sendAll(connection, connection.pendingOutput.data(), connection.pendingOutput.size(),
                       stallSeconds, &sent);
  // Only VLIP_BUSY guarantees that nothing went out, so only then are the bytes kept.
  if (result != VLIP_BUSY)
    connection.pendingOutput.clear();
  return result;
}

void flushHeldOutput(Connection &connection, int stallSeconds) {
  std::lock_guard lock(connection.sendMutex);
  flushPending(connection, stallSeconds);
  // Swapping with an empty string frees the capacity that reserve() took. clear() alone would keep
  // it. The flush result is ignored because the connection is closing anyway.
  std::string().swap(connection.pendingOutput);
}

bool discardInput(Connection &connection, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  // Without a wait, still take what is already queued, but a peer that keeps
  // sending cannot hold the caller beyond this much.
  constexpr std::size_t kMaxImmediateDiscard = 256 * 1024;
  std::size_t discarded = 0;
  char scratch[4096];
  for (;;) {
    ssize_t got = recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) {
      discarded += static_cast<std::size_t>(got);
      // With a time-out, the drain stops once the deadline passes, even while data keeps coming.
      // With none, the deadline is already 0, so the drain stops after more than 256 KiB, which is
      // 65 reads of 4096 bytes.
      if (millisecondsUntil(deadline) == 0 && (timeoutMs > 0 || discarded > kMaxImmediateDiscard))
        return false;
      continue;
    }
    // A recv() of 0 is the peer's orderly close, which is what the drain waits for.
    if (got == 0)
      return true;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
    if (millisecondsUntil(deadline) == 0)
      return false;
    if (waitFor(connection, POLLIN, millisecondsUntil(deadline)) != WaitResult::Ready)
      return false;
  }
}

int closeReleased(const ConnectionPtr &connection, int seconds,
                  const std::function<bool(const ConnectionPtr &)> &waitElsewhere) {
  if (!connection)
    return VLIP_BAD_HANDLE;
  // A listening connection has nothing to flush or drain; it is only woken.
  if (!connection->server) {
    flushHeldOutput(*connection, connection->sendStallSeconds);
    // The flush must come before the half-close, because no send can follow SHUT_WR.
    shutdown(connection->fd, SHUT_WR);
    // When waitElsewhere takes the connection, it is not cancelled here.
    if (waitElsewhere && waitElsewhere(connection))
      return VLIP_OK;
    discardInput(*connection, secondsToMilliseconds(seconds));
  }
  // Wakes any thread still blocked on this connection so that it returns.
  cancelConnection(*connection);
  return VLIP_OK;
}

} // namespace vltr::ip
