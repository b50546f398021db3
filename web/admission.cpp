// Admission of connections; see admission.h.
#include "web/admission.h"

#include "console/activity.h"
#include "outside/vlTRLog.h"
#include "web/responses.h"
#include "web/web_state.h"

namespace vltr::web {

namespace {

// A connection's output is held back up to this much, so a page written
// line by line leaves in few packets.
constexpr std::size_t kConnectionOutputBuffer = 16 * 1024;

} // namespace

void RefuseConnection(VLIPHANDLE client, const std::string &address, const HttpError &error) {
  console::ReportConsoleActivity(console::kActivityWebServer,
                                 "Inbound client connection received from " + address +
                                     " could not be supported. No web server resources "
                                     "available to respond");
  SendHTTPError(client, error);
  vlIP_Disconnect(client);
}

bool AdmitConnection(VLIPHANDLE client, const std::string &address) {
  WebState &state = webState();
  {
    std::unique_lock lock(state.workerLock);
    if (state.activeWorkers <= state.settings.maxWorkerThreads) {
      ++state.activeWorkers;
      lock.unlock();
      vlIP_SetOutputBuffer(client, kConnectionOutputBuffer);
      return true;
    }
  }
  vlLog_Write(kLogWarning, 0, nullptr, "vlTRWebSvr", "EmbeddedWebServer", "s",
              "Maximum inbound threads are currently processing. The request from " + address +
                  " will be rejected");
  RefuseConnection(client, address, kErrorServerTooBusy);
  return false;
}

} // namespace vltr::web
