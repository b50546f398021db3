// Worker thread launch and the start gate.
//
// A test program can make a worker refuse to end (SetWorkerEndedHook) to
// prove that shutdown gives up on it within its budget; the hook sits in the
// launcher so it holds for every routine, present and future.
#include "service/workers.h"

#include "alertengine/alert_engine.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "alerting/delayed_notification.h"
#include "alerting/notification.h"
#include "alerting/summary_report.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "monitor/monitor_loop.h"
#include "runtime/activity_feed.h"
#include "service/host.h"
#include "web/listener.h"

#include <system_error>

namespace vltr::service {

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
      vlLog_Line(kLogDetail, "vlTRPrintQ", "WorkerThread", "ss", "Worker thread ended: ", name);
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
  std::string list;
  return alerting::BuildSummaryRecipientList(&list, 7000) > 0;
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
  alerting::RunDelayedAlertNotification();
}

// The web server leaves when ServiceStop cancels its listener, before the
// stop event is set.
void EmbeddedWebServer() {
  WorkerStartGate();
  web::EmbeddedWebServer({&host().webServerListener, &host().webServerCancelled});
}

void SummarySender() {
  runtime::PublishActivity(runtime::kActivitySummary,
                           "Retrieving & sending summary information to configured e-mails");
  WorkerStartGate();
  alerting::RunSummaryReports();
}

} // namespace vltr::service
