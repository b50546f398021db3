// vlTRIP - closing a connection in the background (vlIP_CloseLater).
//
// vlIP_Close waits for the peer to close its side, so that request bytes
// still arriving do not make the kernel reset the connection and destroy a
// reply the peer has not read. For a server thread that wait is a sleep and
// a wake-up per connection, while the next client waits. Here one thread of
// the library waits for all such peers at once: the caller hands the
// connection over and goes on. A bounded number wait here; past that the
// caller waits itself, as vlIP_Close does, so a crowd of peers that never
// close cannot run the process out of descriptors.
#include "network/ip_handles.h"
#include "network/ip_io.h"
#include "network/vlTRIP.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace vltr::ip;

namespace {

// At most this many connections wait for their peers here at once.
constexpr std::size_t kMaxClosing = 512;
// A peer that keeps sending is read this far at a time.
constexpr std::size_t kMaxDrain = 256 * 1024;
constexpr int kDeadlineCheckMs = 250;

struct Closing {
  ConnectionPtr connection;
  Clock::time_point deadline;
};

// The connections waiting for their peers, by descriptor, and the thread's
// epoll set that watches them and its wake descriptor.
struct Closer {
  std::mutex lock;
  std::map<int, Closing> closing;
  int epollFd = -1;
  int wakeFd = -1;
  bool started = false;
};

Closer &closer() {
  static Closer *instance = new Closer; // lives as long as its thread
  return *instance;
}

// Takes what has arrived; true when the peer has closed, or the connection
// failed: nothing can come any more that would reset it.
bool peerDone(Connection &connection) {
  char scratch[4096];
  for (std::size_t taken = 0; taken < kMaxDrain;) {
    ssize_t got = recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) {
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0)
      return true;
    if (errno == EINTR)
      continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
  return false;
}

void forget(Closer &state, std::map<int, Closing>::iterator at) {
  epoll_ctl(state.epollFd, EPOLL_CTL_DEL, at->first, nullptr);
  state.closing.erase(at); // the last reference: the descriptor closes
}

// Drops the connections whose peer is done or whose time is up; returns
// how long the thread may wait for the next event. Lock held.
int dropFinished(Closer &state, const epoll_event *events, int count) {
  for (int i = 0; i < count; ++i) {
    auto found = state.closing.find(events[i].data.fd);
    if (found != state.closing.end() && peerDone(*found->second.connection))
      forget(state, found);
  }
  if (state.closing.empty())
    return -1;
  const auto now = Clock::now();
  for (auto at = state.closing.begin(); at != state.closing.end();) {
    auto next = std::next(at);
    if (at->second.deadline <= now)
      forget(state, at);
    at = next;
  }
  // Deadlines are looked at this often: a late one only holds a descriptor
  // a little longer, nobody waits for it.
  return state.closing.empty() ? -1 : kDeadlineCheckMs;
}

// The closing thread: waits for the peers' closes and the deadlines.
void closerThread() {
  Closer &state = closer();
  int wait = -1;
  for (;;) {
    epoll_event events[64];
    int count = epoll_wait(state.epollFd, events, 64, wait);
    std::uint64_t woken = 0;
    [[maybe_unused]] ssize_t got = read(state.wakeFd, &woken, sizeof woken);
    std::lock_guard guard(state.lock);
    wait = dropFinished(state, events, std::max(count, 0));
  }
}

// Starts the closing thread; false when it cannot be had. Lock held.
bool startCloser(Closer &state) {
  state.epollFd = epoll_create1(EPOLL_CLOEXEC);
  state.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = state.wakeFd;
  if (state.epollFd >= 0 && state.wakeFd >= 0 &&
      epoll_ctl(state.epollFd, EPOLL_CTL_ADD, state.wakeFd, &event) == 0) {
    try {
      std::thread(closerThread).detach();
      state.started = true;
      return true;
    } catch (const std::system_error &) {
    }
  }
  for (int *fd : {&state.epollFd, &state.wakeFd})
    if (*fd >= 0)
      close(std::exchange(*fd, -1));
  return false;
}

// Takes the connection into the closing thread's care; false when it is
// full or cannot be had.
bool handToCloser(const ConnectionPtr &connection, int seconds) {
  Closer &state = closer();
  std::lock_guard guard(state.lock);
  if (!state.started && !startCloser(state))
    return false;
  if (state.closing.size() >= kMaxClosing)
    return false;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = connection->fd;
  if (epoll_ctl(state.epollFd, EPOLL_CTL_ADD, connection->fd, &event) != 0)
    return false;
  const bool wasEmpty = state.closing.empty();
  state.closing[connection->fd] = {
      connection, Clock::now() + std::chrono::milliseconds(secondsToMilliseconds(seconds))};
  // An empty set lets the thread sleep without a time limit: it must start
  // counting this deadline.
  if (wasEmpty) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(state.wakeFd, &one, sizeof one);
  }
  return true;
}

} // namespace

int vlIP_CloseLater(VLIPHANDLE handle, int seconds) {
  return closeReleased(
      releaseConnection(handle), seconds, [seconds](const ConnectionPtr &connection) {
        // A peer that is done already needs no waiting, here or there.
        if (seconds <= 0 || peerDone(*connection) || !handToCloser(connection, seconds))
          return false;
        connection->cancelled = true; // for a wait still under way elsewhere
        return true;
      });
}
