// Admission of connections; see admission.h.
#include "web/admission.h"

#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "web/responses.h"
#include "web/web_state.h"

#include <algorithm>

namespace vltr::web {

namespace {

// A connection's output is held back up to this much, so a page written
// line by line leaves in few packets.
constexpr std::size_t kConnectionOutputBuffer = 16 * 1024;
// Under a flood from one address, its refusals are logged once in this
// time, with the number refused meanwhile.
constexpr std::chrono::seconds kRefusalLineInterval{1};

void logWarning(const std::string &text) {
  vlLog_Line(kLogWarning, "vlTRWebSvr", "EmbeddedWebServer", "s", text);
}

std::string othersText(long others) {
  return others == 1 ? "1 other" : std::to_string(others) + " others";
}

} // namespace

int AddressWorkerLimit(int maxWorkerThreads) {
  return std::max(1, (maxWorkerThreads + 1) / 2);
}

void RefuseConnection(VLIPHANDLE client, const std::string &address, const HttpError &error) {
  runtime::PublishActivity(runtime::kActivityWebServer,
                           "Inbound client connection received from " + address +
                               " could not be supported. No web server resources "
                               "available to respond");
  SendHTTPError(client, error);
  vlIP_Disconnect(client);
}

bool AdmitConnection(VLIPHANDLE client, const std::string &address) {
  WebState &state = webState();
  std::string addressLine;
  {
    std::unique_lock lock(state.workerLock);
    if (state.activeWorkers > state.settings.maxWorkerThreads) {
      lock.unlock();
      logWarning("Maximum inbound threads are currently processing. The request from " + address +
                 " will be rejected");
      RefuseConnection(client, address, kErrorServerTooBusy);
      return false;
    }
    const int limit = AddressWorkerLimit(state.settings.maxWorkerThreads);
    AddressWorkers &workers = state.workersByAddress[address];
    if (workers.held < limit) {
      ++workers.held;
      ++state.activeWorkers;
      lock.unlock();
      vlIP_SetOutputBuffer(client, kConnectionOutputBuffer);
      return true;
    }
    // One line a second for an address, however fast it opens connections.
    const auto now = std::chrono::steady_clock::now();
    if (now - workers.lastRefusalLine >= kRefusalLineInterval) {
      addressLine = "Maximum inbound threads for the IP address " + address + " (" +
                    std::to_string(limit) + " of " +
                    std::to_string(state.settings.maxWorkerThreads + 1) +
                    ") are currently processing. The request from " + address + " will be rejected";
      if (workers.unloggedRefusals > 0)
        addressLine += ", as were " + othersText(workers.unloggedRefusals) +
                       " from it since the last such line";
      workers.lastRefusalLine = now;
      workers.unloggedRefusals = 0;
    } else {
      ++workers.unloggedRefusals;
    }
  }
  if (!addressLine.empty())
    logWarning(addressLine);
  RefuseConnection(client, address, kErrorServerTooBusy);
  return false;
}

void ReleaseConnection(const std::string &address) {
  WebState &state = webState();
  std::string line;
  {
    std::lock_guard lock(state.workerLock);
    --state.activeWorkers;
    auto found = state.workersByAddress.find(address);
    if (found != state.workersByAddress.end() && --found->second.held <= 0) {
      // The refusals not yet told are told now: the entry and its count go.
      if (found->second.unloggedRefusals > 0)
        line = "Requests from the IP address " + address +
               " rejected for its maximum inbound threads since the last such line: " +
               std::to_string(found->second.unloggedRefusals);
      state.workersByAddress.erase(found);
    }
    state.workerEnded.notify_all();
  }
  if (!line.empty())
    logWarning(line);
}

} // namespace vltr::web
