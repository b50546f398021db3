// Worker threads; see worker_pool.h.
#include "web/worker_pool.h"

#include "web/web_state.h"
#include "web/worker.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vltr::web {

namespace {

// An idle thread ends after this long without a connection.
constexpr std::chrono::seconds kIdleLifetime{30};

// Gives a waiting thread its next connection (handle 0: end).
void handOver(IdleWorker &idle, PendingConnection connection) {
  {
    std::lock_guard lock(idle.lock);
    idle.connection = std::move(connection);
    idle.handed = true;
  }
  idle.wake.notify_one();
}

// Waits for the next connection; false when the thread is to end.
bool nextConnection(const std::shared_ptr<IdleWorker> &self, PendingConnection *connection) {
  WebState &state = webState();
  {
    std::lock_guard lock(state.poolLock);
    if (state.poolClosing)
      return false;
    state.idleWorkers.push_back(self);
  }
  std::unique_lock mine(self->lock);
  if (!self->wake.wait_for(mine, kIdleLifetime, [&] { return self->handed; })) {
    mine.unlock();
    {
      std::lock_guard lock(state.poolLock);
      auto listed = std::find(state.idleWorkers.begin(), state.idleWorkers.end(), self);
      if (listed != state.idleWorkers.end()) {
        state.idleWorkers.erase(listed);
        return false;
      }
    }
    // Taken off the list just as the wait ended: the connection follows.
    mine.lock();
    self->wake.wait(mine, [&] { return self->handed; });
  }
  self->handed = false;
  *connection = std::move(self->connection);
  return connection->handle != 0;
}

// Serves connections until none comes within the idle lifetime.
void workerThread(PendingConnection connection) {
  auto self = std::make_shared<IdleWorker>();
  do {
    ProcessWebClientMessage(connection.handle, connection.address);
  } while (nextConnection(self, &connection));
}

} // namespace

bool StartWorker(VLIPHANDLE connection, const std::string &address) {
  WebState &state = webState();
  std::shared_ptr<IdleWorker> idle;
  {
    std::lock_guard lock(state.poolLock);
    state.poolClosing = false;
    // The thread that waited least: its stack and caches are still warm,
    // and the others may reach their idle lifetime and end.
    if (!state.idleWorkers.empty()) {
      idle = std::move(state.idleWorkers.back());
      state.idleWorkers.pop_back();
    }
  }
  if (idle) {
    handOver(*idle, {connection, address});
    return true;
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
  std::vector<std::shared_ptr<IdleWorker>> idle;
  {
    std::lock_guard lock(state.poolLock);
    state.poolClosing = true;
    idle.swap(state.idleWorkers);
  }
  for (const auto &worker : idle)
    handOver(*worker, {});
}

} // namespace vltr::web
