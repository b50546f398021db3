// Worker threads; see worker_pool.h.
#include "web/worker_pool.h"

#include "web/web_state.h"
#include "web/worker.h"

#include <system_error>
#include <thread>

namespace vltr::web {

namespace {

// An idle thread ends after this long without a connection.
constexpr std::chrono::seconds kIdleLifetime{30};

// Serves connections until none comes within the idle lifetime.
void workerThread(PendingConnection connection) {
  WebState &state = webState();
  for (;;) {
    ProcessWebClientMessage(connection.handle, connection.address);
    std::unique_lock lock(state.poolLock);
    ++state.idleWorkers;
    bool handed = state.poolWake.wait_for(lock, kIdleLifetime, [&] {
      return !state.pendingConnections.empty() || state.poolClosing;
    });
    --state.idleWorkers;
    if (!handed || state.pendingConnections.empty())
      return;
    connection = std::move(state.pendingConnections.front());
    state.pendingConnections.pop_front();
  }
}

} // namespace

bool StartWorker(VLIPHANDLE connection, const std::string &address) {
  WebState &state = webState();
  {
    std::lock_guard lock(state.poolLock);
    state.poolClosing = false;
    // Each idle thread takes one waiting connection.
    if (static_cast<std::size_t>(state.idleWorkers) > state.pendingConnections.size()) {
      state.pendingConnections.push_back({connection, address});
      state.poolWake.notify_one();
      return true;
    }
  }
  try {
    std::thread(workerThread, PendingConnection{connection, address}).detach();
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

void CloseWorkerPool() {
  WebState &state = webState();
  std::lock_guard lock(state.poolLock);
  state.poolClosing = true;
  state.poolWake.notify_all();
}

} // namespace vltr::web
