// Worker thread launch and the start gate.
//
// A test program can make a worker refuse to end (SetWorkerEndedHook) to
// prove that shutdown gives up on it within its budget; the hook sits in the
// launcher so it holds for every routine, present and future.
#include "service/workers.h"

#include "alertengine/alert_engine.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "alerting/notification.h"
#include "monitor/monitor_loop.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"
#include "service/host.h"
#include "web/listener.h"

#include <system_error>

namespace vltr::service {

namespace {

const std::string kContactsKey = std::string(VLTR_ROOT_KEY) + "\\Contacts";

// The common body of the scaffolding routines.
void waitForStop() {
  base::processState().stopEvent.wait(-1);
}

} // namespace

void WorkerStartGate() {
  ServiceHost &h = host();
  h.startedThreads.fetch_add(1);
  h.workersReleased.wait(-1);
}

bool StartWorkerThread(const std::string &name, std::function<void()> routine, bool webServer,
                       int *errorCode) {
  ServiceHost &h = host();
  auto ended = std::make_shared<Event>();
  WorkerSlot slot;
  slot.name = name;
  slot.ended = ended;
  try {
    slot.thread = std::thread([name, routine = std::move(routine), ended] {
      routine();
      vlLog_Write(kLogDetail, 0, nullptr, "vlTRPrintQ", "WorkerThread", "ss",
                  "Worker thread ended: ", name);
      if (const auto &hook = host().workerEndedHook)
        hook(name);
      ended->set();
    });
  } catch (const std::system_error &error) {
    *errorCode = error.code().value();
    return false;
  }
  std::lock_guard lock(h.threadTableMutex);
  if (webServer)
    h.webServerThread = std::move(slot);
  else
    h.threadTable.push_back(std::move(slot));
  return true;
}

void SetWorkerEndedHook(std::function<void(const std::string &name)> hook) {
  host().workerEndedHook = std::move(hook);
}

void ReleaseWorkerThreads() {
  host().workersReleased.set();
}

// The recipient selection of the notification thread for all levels, time
// windows included, as it stands at start.
bool AnyEmailRecipientForAllLevels() {
  return !alerting::EmailRecipientsFor(1023).list.empty();
}

bool AnyDailySummaryContact() {
  for (int n = 1;; ++n) {
    bool wanted = false;
    if (vlREG_ReadFlag(kContactsKey, "DailyReport" + std::to_string(n), &wanted) != 0)
      return false;
    std::string address;
    if (wanted && vlREG_ReadString(kContactsKey, "EMail" + std::to_string(n), &address, 260) == 0)
      return true;
  }
}

void SpecificMonitor() {
  WorkerStartGate();
  monitor::SpecificMonitor();
}

void AlertNotification() {
  WorkerStartGate();
  alerting::alertState().alertEngine = [](const alerting::AlertRecord &record) {
    alertengine::SendAlertViaAlertEngine(record);
  };
  alerting::RunAlertNotification();
}

void DelayedAlertNotification() {
  WorkerStartGate();
  waitForStop();
}

// The web server leaves when ServiceStop cancels its listener, before the
// stop event is set.
void EmbeddedWebServer() {
  WorkerStartGate();
  web::EmbeddedWebServer({&host().webServerListener, &host().webServerCancelled});
}

void SummarySender() {
  WorkerStartGate();
  waitForStop();
}

} // namespace vltr::service
