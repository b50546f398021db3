// What only the service host keeps: the status record reported to the
// Service Control Manager, the start gate and the worker thread table, and
// the web server's listener handle that ServiceStop cancels. The state the
// subsystems share is in runtime/process_state.h.
#pragma once

#include "foundation/event.h"
#include "runtime/process_state.h"
#include "service_manager/scm.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vltr::service {

inline constexpr const char *kServiceName = "vlTRPrintQ";
inline constexpr const char *kDisplayName = "Velorin/Trelli (Print Queue) Monitor";
inline constexpr const char *kDescription =
    "Monitors the local Print Queues & connected printers, notifying the Administrator in the "
    "event a fault is detected";

// One started worker thread. `ended` is set by the thread itself as its last
// act, so a poll can tell a finished thread from a running one (and a poll
// that waits on it returns as soon as the thread ends).
struct WorkerSlot {
  std::string name;
  std::thread thread;
  std::shared_ptr<Event> ended;
  bool occupied() const { return thread.joinable(); }
};

struct ServiceHost {
  // Status record and checkpoint counter of the service control reports.
  std::mutex statusMutex;
  scm::ServiceStatus status;
  std::uint32_t nextCheckpoint = 1;
  scm::StatusHandle statusHandle = 0;

  std::string printerErrorsPagePath;

  // The start gate: workers count themselves in, then wait for the release.
  std::atomic<int> startedThreads{0};
  Event workersReleased;

  std::mutex threadTableMutex;
  std::vector<WorkerSlot> threadTable;
  WorkerSlot webServerThread;
  std::atomic<int> webServerListener{0}; // vlTRIP handle while the web server listens
  Event webServerCancelled;              // set by ServiceStop with the listener's cancel
  std::atomic<int> abandonedThreads{0};  // given up at shutdown, still running
  std::atomic<bool> cleanupDone{false};
  std::atomic<bool> startRefused{false}; // the run ended without reaching running
  // Test seam (SetWorkerEndedHook); empty in the service.
  std::function<void(const std::string &name)> workerEndedHook;
};

ServiceHost &host();

} // namespace vltr::service
