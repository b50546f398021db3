// The listener thread; see listener.h. Refusals at start end only the web
// server: the rest of the service goes on monitoring.
#include "web/listener.h"

#include "alerting/alert_state.h"
#include "web/page_builders.h"

#include "alerting/alert_records.h"
#include "console/console_table.h"
#include "foundation/vlTRLog.h"
#include "network/vlTRIP.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"
#include "web/access_list.h"
#include "web/admission.h"
#include "web/logon_throttle.h"
#include "web/remote_commands.h"
#include "web/remote_exec_folder.h"
#include "web/responses.h"
#include "web/sessions.h"
#include "web/settings.h"
#include "web/web_state.h"
#include "web/worker_pool.h"

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRWebSvr";
constexpr const char *kFunction = "EmbeddedWebServer";
// While worker threads wait for connections, the listener looks at its
// handle's cancellation this often (a cancellation also ends the waiting
// workers, which wakes it at once) ...
constexpr std::chrono::milliseconds kWorkersWaitRecheck{1000};
// ... and while none waits, it waits on the socket at most this long before
// it looks again whether one does, so it seldom competes with them.
constexpr int kListenerAcceptMs = 100;
// A connection is accepted once its request bytes have come, or after this
// many seconds without them.
constexpr int kDeferAcceptSeconds = 5;
constexpr int kShutdownWaitSeconds = 61;
constexpr int kReinitialiseWaitMs = 5000;

void logLine(int level, const std::string &text) {
  vlLog_Line(level, kModule, kFunction, "s", text);
}

void report(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityWebServer, text);
}

// The one-off configuration alert: once per run, when one-off warnings are on.
void raiseConfigurationAlert(const std::string &text) {
  if (!base::processState().settings.sendOneOffWarnings)
    return;
  if (webState().configurationAlertRaised.exchange(true))
    return;
  alerting::NotifyInternalError(1, "Web Server Configuration Error",
                                "Trelli Monitor Internal Error", text);
}

// Creates and listens on the port; 0 or the failing call's code (logged and
// alerted). The handle is published for the service's stop.
int openListener(int port, VLIPHANDLE *listening) {
  int result = vlIP_CreateServer(listening, port, 1, "", 0);
  const char *step = " occurred whilst connecting to port ";
  if (result == VLIP_OK) {
    result = vlIP_Listen(*listening);
    step = " occurred whilst attempting to listen on port ";
    if (result != VLIP_OK)
      vlIP_Disconnect(*listening);
    else
      vlIP_DeferAccept(*listening, kDeferAcceptSeconds);
  }
  if (result != VLIP_OK) {
    *listening = 0;
    logLine(kLogError, "Unable to launch the embedded web server. Error " + std::to_string(result) +
                           step + std::to_string(port));
    raiseConfigurationAlert("The Trelli Monitor Web Server cannot be started because the "
                            "specified port is currently in-use by another application. The web "
                            "server is suspended");
    return result;
  }
  return VLIP_OK;
}

// Publishes the handle for the service's stop; when the stop has already
// begun, cancels it here, as the stop would have.
void publishListener(const ListenerControl &control, VLIPHANDLE listening) {
  if (control.listeningHandle != nullptr)
    control.listeningHandle->store(listening);
  if (control.cancelled != nullptr && control.cancelled->isSet())
    vlIP_Abort(listening);
}

void withdrawListener(const ListenerControl &control) {
  if (control.listeningHandle != nullptr)
    control.listeningHandle->store(0);
}

// Starts a worker for the connection, or refuses it.
void dispatchConnection(VLIPHANDLE client, const std::string &address) {
  if (!AdmitConnection(client, address))
    return;
  if (!StartWorker(client, address)) {
    logLine(kLogError, "Unable to respond to client query. Worker thread could not be created");
    RefuseConnection(client, address, kErrorNoResources);
    ReleaseConnection(address);
  }
}

// Waits for the next connection the listener must take itself: only while
// no worker thread waits for one, or until it is cancelled. While workers
// wait, a look without waiting notices a cancelled listening handle.
int acceptWhenNoWorkerWaits(VLIPHANDLE listening, VLIPHANDLE *client, std::string *address) {
  for (;;) {
    const bool workersWait = !WaitUntilNoIdleWorker(kWorkersWaitRecheck);
    int result = vlIP_AcceptWithin(listening, client, address, workersWait ? 0 : kListenerAcceptMs);
    if (result != VLIP_TIMEOUT)
      return result;
  }
}

// Accepts until the stop; returns with the listener closed.
void acceptLoop(int port, const ListenerControl &control, VLIPHANDLE listening) {
  for (;;) {
    VLIPHANDLE client = 0;
    std::string address;
    int result = acceptWhenNoWorkerWaits(listening, &client, &address);
    // A look at the event, not a timed wait: a millisecond's wait after
    // every accept would cap the server at a thousand connections a second.
    if (base::processState().stopEvent.isSet()) {
      logLine(kLogProgress, "The Server is being shutdown. The thread will close");
      if (client != 0)
        vlIP_Disconnect(client);
      break;
    }
    if (result == VLIP_INVALID_INBOUND) {
      report("Inbound client connection was invalid from " + address);
      logLine(kLogWarning,
              "Invalid inbound connection detected. The Web Server is re-initialising");
      withdrawListener(control);
      vlIP_Disconnect(listening);
      if (control.cancelled != nullptr && control.cancelled->wait(kReinitialiseWaitMs))
        return;
      if (openListener(port, &listening) != VLIP_OK)
        return;
      publishListener(control, listening);
      OpenWorkerPool(listening);
      continue;
    }
    if (result == VLIP_CANCELLED) {
      report("The server is being shut down");
      logLine(kLogProgress, "The Web server has been told to shutdown");
      break;
    }
    if (result != VLIP_OK) {
      logLine(kLogError, "An error occurred whilst waiting for a Client connection. Error: " +
                             std::to_string(result));
      continue;
    }
    dispatchConnection(client, address);
  }
  report("Shutdown request received");
  withdrawListener(control);
  vlIP_Disconnect(listening);
}

// Waits (at most 61 seconds) for the workers still answering.
void waitForWorkers() {
  WebState &state = webState();
  std::unique_lock lock(state.workerLock);
  state.workerEnded.wait_for(lock, std::chrono::seconds(kShutdownWaitSeconds),
                             [&] { return state.activeWorkers <= 0; });
}

} // namespace

void EmbeddedWebServer(const ListenerControl &control) {
  WebState &state = webState();
  const base::GeneralSettings &general = base::processState().settings;
  report("Initialising settings");
  WebSettings settings;
  settings.port = ReadWebServerPort(general.home);
  report("Initialising on port " + std::to_string(settings.port));
  vltr::settings::writeNumber(vltr::settings::kHttpListenPortNo,
                              static_cast<std::uint32_t>(settings.port));
  ReadListenerSettings(settings);
  if (settings.logonMode != 3) {
    settings.administratorsPassword = ReadAdministratorsPassword();
    if (settings.administratorsPassword.empty()) {
      logLine(kLogError, "No Administrators password was found on the local server, but the login "
                         "type requires authentication. The web server is suspended");
      raiseConfigurationAlert(
          "The Trelli Monitor Web Server cannot be started because no Administrators password "
          "was found (but a password is configured). Please specify this password using the "
          "Configuration Utility. The web server is suspended");
      return;
    }
  }
  state.settings = settings;
  PrepareRemoteExecFolder(general.htmlTargetDirectory);
  OpenRemoteCommands();
  BuildHTMLErrorFile();
  alerting::alertState().errorPageBuilder = [] { BuildHTMLErrorFile(); };

  VLIPHANDLE listening = 0;
  if (openListener(settings.port, &listening) != VLIP_OK)
    return;
  publishListener(control, listening);
  OpenWorkerPool(listening);
  logLine(kLogProgress,
          "Monitoring data loaded. The web server is now listening for inbound requests");
  console::AnnounceMonitorStartToConsoles();
  StartSessionSweeper();

  acceptLoop(settings.port, control, listening);

  waitForWorkers();
  CloseWorkerPool();
  StopSessionSweeper();
  ManageWebSessions(kSessionClear, nullptr, "");
  ClearLogonThrottle();
  console::AnnounceMonitorStopToConsoles();
  CheckWebAccessFromClient(kAccessFree, "");
  PrepareRemoteExecFolder(general.htmlTargetDirectory);
}

} // namespace vltr::web
