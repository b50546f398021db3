// ServiceStop and CleanupMonitor: the stop request and the orderly end of
// the worker threads.
//
// A thread cannot be killed safely here. One that outlives its time is
// logged, detached and counted as abandoned; the objects it may still touch
// live as long as the process (service_host.h).
#include "foundation/vlTRLog.h"
#include "network/vlTRIP.h"
#include "service/directories.h"
#include "service/host.h"
#include "service/service.h"
#include "web/remote_commands.h"

#include <chrono>
#include <thread>

namespace vltr::service {

namespace {

constexpr std::uint32_t kStopWaitHint = 30000;
// How long the stop waits for killed remote commands to be gone.
constexpr std::chrono::seconds kRemoteCommandsEndWait{5};

void reportStopPending() {
  ReportServiceStatus(scm::SERVICE_STOP_PENDING, 0, kStopWaitHint);
}

// Waits up to one second for the slot's thread to end; true when it has.
bool pollEnded(const WorkerSlot &slot) {
  return !slot.ended || slot.ended->wait(1000);
}

bool hasEnded(const WorkerSlot &slot) {
  return !slot.ended || slot.ended->isSet();
}

void closeSlot(WorkerSlot &slot) {
  if (!slot.thread.joinable())
    return;
  if (hasEnded(slot)) {
    slot.thread.join();
  } else {
    slot.thread.detach();
    host().abandonedThreads.fetch_add(1);
  }
  slot = WorkerSlot{};
}

// Gives the web server thread up to 30 one-second polls to leave.
void waitForWebServerThread() {
  ServiceHost &h = host();
  std::lock_guard lock(h.threadTableMutex);
  WorkerSlot &web = h.webServerThread;
  if (!web.occupied())
    return;
  bool ended = false;
  for (int poll = 0; poll < 30 && !ended; ++poll) {
    if (hasEnded(web)) {
      ended = true;
      break;
    }
    reportStopPending();
    ended = pollEnded(web);
  }
  if (!ended)
    vlLog_Line(kLogWarning, "vlTRPrintQ", "ServiceStop", "s",
               "Timed out waiting for the Web Server thread to terminate. Forcing it to close");
  closeSlot(web);
}

} // namespace

void ServiceStop() {
  ServiceHost &h = host();
  reportStopPending();
  // The event first: a listener that publishes its handle after the
  // exchange below finds the event set and cancels itself.
  h.webServerCancelled.set();
  int listener = h.webServerListener.exchange(0);
  if (listener != 0) {
    vlIP_Abort(listener);
    reportStopPending();
  }
  // A page waiting for a remote command would hold the web server thread
  // past its wait below: the commands end first, with all they started.
  web::EndAllRemoteCommands(kRemoteCommandsEndWait);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  waitForWebServerThread();
  base::processState().stopEvent.set();
  reportStopPending();
}

void CleanupMonitor() {
  ServiceHost &h = host();
  if (h.cleanupDone.exchange(true))
    return;
  {
    std::lock_guard lock(h.threadTableMutex);
    int budget = 30;
    for (std::size_t slotNumber = 0; slotNumber < h.threadTable.size(); ++slotNumber) {
      WorkerSlot &slot = h.threadTable[slotNumber];
      if (!slot.occupied())
        continue;
      bool ended = hasEnded(slot);
      while (!ended && budget > 0) {
        reportStopPending();
        ended = pollEnded(slot);
        --budget;
      }
      if (!ended) {
        vlLog_Line(kLogWarning, "vlTRPrintQ", "CleanupMonitor", "sis",
                   "Timed out waiting for thread: ", static_cast<int>(slotNumber),
                   " to terminate. Forcing it to close");
        budget = 1;
      }
      closeSlot(slot);
    }
    h.threadTable.clear();
  }
  reportStopPending();
  if (!base::processState().settings.dataDirectory.empty())
    CleanDataDirectory(base::processState().settings.dataDirectory);
}

} // namespace vltr::service
