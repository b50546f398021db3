// Worker threads; see worker_pool.h.
#include "web/worker_pool.h"

#include "web/admission.h"
#include "web/web_state.h"
#include "web/worker.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vltr::web {

namespace {

// An idle thread ends after this long without a connection.
constexpr std::chrono::seconds kIdleLifetime{30};

// The most worker threads the limit lets answer at once.
int threadLimit(const WebState &state) {
  return state.settings.maxWorkerThreads + 1;
}

// Takes a connection the listener handed over; poolLock held.
bool takeHandedOver(WebState &state, PendingConnection *connection) {
  if (state.handedOver.empty())
    return false;
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t got = read(state.handOverFd, &count, sizeof count);
  *connection = std::move(state.handedOver.front());
  state.handedOver.pop_front();
  return true;
}

// The thread stops waiting for a connection; poolLock held.
void leaveIdle(WebState &state) {
  if (--state.idleWorkers == 0)
    state.noIdleWorker.notify_all();
}

// The thread ends; poolLock held.
void endThread(WebState &state) {
  leaveIdle(state);
  --state.workerThreads;
}

// Waits for the next connection, accepting on the listening handle or
// taking one the listener handed over; false when the thread is to end: the
// pool closed, the listening handle went, or nothing came for the idle
// lifetime.
bool nextConnection(PendingConnection *connection) {
  WebState &state = webState();
  int listening = 0;
  int handOverFd = -1;
  {
    std::lock_guard lock(state.poolLock);
    if (state.poolClosing) {
      --state.workerThreads;
      return false;
    }
    // A connection the listener accepted has waited longest: it comes first.
    if (takeHandedOver(state, connection))
      return true;
    ++state.idleWorkers;
    listening = state.listening;
    handOverFd = state.handOverFd;
  }
  const auto deadline = std::chrono::steady_clock::now() + kIdleLifetime;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    VLIPHANDLE client = 0;
    std::string address;
    int result = left.count() > 0 ? vlIP_AcceptShared(listening, &client, &address,
                                                      static_cast<int>(left.count()), handOverFd)
                                  : VLIP_TIMEOUT;
    if (result == VLIP_OK) {
      {
        std::lock_guard lock(state.poolLock);
        leaveIdle(state);
      }
      if (AdmitConnection(client, address)) {
        *connection = {client, std::move(address)};
        return true;
      }
      std::lock_guard lock(state.poolLock);
      if (state.poolClosing) {
        --state.workerThreads;
        return false;
      }
      ++state.idleWorkers;
      continue;
    }
    // A refused inbound connection leaves the listening socket as it was.
    if (result == VLIP_INVALID_INBOUND)
      continue;
    std::lock_guard lock(state.poolLock);
    if (takeHandedOver(state, connection)) {
      leaveIdle(state);
      return true;
    }
    // Woken for a connection another thread took first: wait on.
    if (result == VLIP_WOKEN && !state.poolClosing)
      continue;
    // The idle lifetime ended, or the listening handle was closed or
    // failed: the listener accepts, and starts threads, while none waits.
    endThread(state);
    return false;
  }
}

// Serves connections until nextConnection tells the thread to end.
void workerThread(PendingConnection connection) {
  do {
    ProcessWebClientMessage(connection.handle, connection.address);
  } while (nextConnection(&connection));
}

} // namespace

void OpenWorkerPool(VLIPHANDLE listening) {
  WebState &state = webState();
  std::lock_guard lock(state.poolLock);
  state.poolClosing = false;
  state.listening = listening;
  if (state.handOverFd < 0)
    state.handOverFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
}

bool WaitUntilNoIdleWorker(std::chrono::milliseconds wait) {
  WebState &state = webState();
  std::unique_lock lock(state.poolLock);
  return state.noIdleWorker.wait_for(lock, wait, [&] { return state.idleWorkers == 0; });
}

bool StartWorker(VLIPHANDLE connection, const std::string &address) {
  WebState &state = webState();
  {
    std::lock_guard lock(state.poolLock);
    // A thread waiting, or one about to wait (there are as many threads as
    // may answer at once), takes it from the list.
    if ((state.idleWorkers > 0 || state.workerThreads >= threadLimit(state)) &&
        state.handOverFd >= 0) {
      std::uint64_t one = 1;
      if (write(state.handOverFd, &one, sizeof one) == sizeof one) {
        state.handedOver.push_back({connection, address});
        return true;
      }
    }
    ++state.workerThreads;
  }
  try {
    std::thread(workerThread, PendingConnection{connection, address}).detach();
  } catch (const std::system_error &) {
    std::lock_guard lock(state.poolLock);
    --state.workerThreads;
    return false;
  }
  return true;
}

void CloseWorkerPool() {
  WebState &state = webState();
  std::deque<PendingConnection> untaken;
  {
    std::lock_guard lock(state.poolLock);
    state.poolClosing = true;
    state.listening = 0;
    PendingConnection connection;
    while (takeHandedOver(state, &connection))
      untaken.push_back(std::move(connection));
  }
  for (const PendingConnection &connection : untaken) {
    vlIP_Disconnect(connection.handle);
    ReleaseConnection(connection.address);
  }
}

} // namespace vltr::web
