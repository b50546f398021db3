// The connection worker; see worker.h.
#include "web/worker.h"

#include "console/frame.h"
#include "console/requests.h"
#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "web/access_list.h"
#include "web/admission.h"
#include "web/router.h"
#include "web/web_state.h"

#include <charconv>
#include <memory>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRWebSvr";
constexpr const char *kFunction = "ProcessWebClientMessage";
constexpr std::size_t kReceiveCapacity = 99999;
constexpr std::size_t kLengthDigitsLimit = 256;

// The Content-Length a POST announces: the number after the first
// "Content-Length: ", blanks skipped, up to a blank, comma or CR.
std::size_t announcedLength(std::string_view received, std::size_t header) {
  std::string_view rest = received.substr(header + std::string_view("Content-Length: ").size());
  rest = rest.substr(0, kLengthDigitsLimit);
  std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos)
    return 0;
  rest.remove_prefix(start);
  rest = rest.substr(0, rest.find_first_of(" ,\r"));
  std::size_t value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range)
    return SIZE_MAX;
  return error == std::errc() ? value : 0;
}

bool postComplete(std::string_view received) {
  std::size_t header = ascii::findIgnoringCase(received, "Content-Length: ");
  if (header == std::string_view::npos)
    return false;
  std::size_t blankLine = received.find("\r\n\r\n");
  if (blankLine == std::string_view::npos)
    return false;
  std::string_view body = received.substr(blankLine + 4);
  body = body.substr(0, body.find('\0')); // the body's length as a text
  return body.size() >= announcedLength(received, header);
}

void logLine(int level, const std::string &text) {
  vlLog_Line(level, kModule, kFunction, "s", text);
}

// Counts the worker out of the active workers however it ends.
struct ActiveWorkerRelease {
  const std::string &address;
  ~ActiveWorkerRelease() { ReleaseConnection(address); }
};

enum class ReadOutcome { Complete, Dropped, Stopping };

// Reads until the request is complete; the connection is disconnected on
// every outcome but Complete.
ReadOutcome readRequest(VLIPHANDLE connection, const std::string &address, std::string *request,
                        RequestKind *kind) {
  const auto timeLimit = webState().requestTimeLimit;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  // Not zero-filled: only received bytes are read from it. A worker thread
  // serves many connections, so it keeps its buffer between them.
  thread_local const auto buffer = std::make_unique_for_overwrite<char[]>(kReceiveCapacity + 1);
  auto dropAtTimeLimit = [&] {
    logLine(kLogWarning, "The inbound request from " + address + " was not complete within " +
                             std::to_string((timeLimit.count() + 999) / 1000) +
                             " seconds and will be dropped");
    vlIP_Disconnect(connection);
    return ReadOutcome::Dropped;
  };
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return dropAtTimeLimit();
    const long long secondsLeft = (left.count() + 999) / 1000;
    int wait = static_cast<int>(std::min<long long>(kReceiveWaitSeconds, secondsLeft));
    std::size_t count = 0;
    int result = vlIP_Receive(connection, buffer.get(), kReceiveCapacity, &count, wait);
    // A wait that runs to the time limit and ends without bytes is the
    // limit's drop, whatever the client sent before. Judged by the wait, not
    // by the clock afterwards: the receive's own deadline is counted in whole
    // milliseconds and may end a fraction of one before the limit.
    if (result == VLIP_TIMEOUT && secondsLeft <= kReceiveWaitSeconds)
      return dropAtTimeLimit();
    if (result != VLIP_OK) {
      vlIP_Disconnect(connection);
      return ReadOutcome::Dropped;
    }
    if (request->size() + count > kRequestSizeLimit) {
      logLine(kLogWarning, "The inbound request from " + address + " is larger than " +
                               std::to_string(kRequestSizeLimit) + " bytes and will be dropped");
      vlIP_Disconnect(connection);
      return ReadOutcome::Dropped;
    }
    request->append(buffer.get(), count);
    *kind = ClassifyRequest(*request);
    if (*kind != RequestKind::Incomplete)
      return ReadOutcome::Complete;
    if (base::processState().stopEvent.isSet()) {
      logLine(kLogProgress, "The Server is being shutdown. The thread will close");
      vlIP_Disconnect(connection);
      return ReadOutcome::Stopping;
    }
  }
}

} // namespace

RequestKind ClassifyRequest(std::string_view received) {
  if (received.size() < 5)
    return RequestKind::Incomplete;
  if (ascii::startsWithIgnoringCase(received, "CSL"))
    return console::CheckCompleteConsoleMessage(received) ? RequestKind::ConsoleMessage
                                                          : RequestKind::Incomplete;
  if (ascii::startsWithIgnoringCase(received, "GET") ||
      ascii::startsWithIgnoringCase(received, "HEAD"))
    return received.ends_with("\r\n\r\n") ? RequestKind::Http : RequestKind::Incomplete;
  if (ascii::startsWithIgnoringCase(received, "POST"))
    return postComplete(received) ? RequestKind::Http : RequestKind::Incomplete;
  return RequestKind::Incomplete;
}

void ProcessWebClientMessage(VLIPHANDLE connection, const std::string &address) {
  ActiveWorkerRelease release{address};
  if (vltr::base::processState().stopEvent.isSet()) {
    logLine(kLogProgress, "The Server is being shutdown. The thread will close");
    vlIP_Disconnect(connection);
    return;
  }
  std::string request;
  RequestKind kind = RequestKind::Incomplete;
  if (readRequest(connection, address, &request, &kind) != ReadOutcome::Complete)
    return;

  const auto &settings = vltr::base::processState().settings;
  const int closeSeconds = webState().settings.closeSeconds;
  if (kind == RequestKind::ConsoleMessage) {
    if (!settings.enableConsoleSupport) {
      logLine(kLogError, "The Trelli Monitor is not accepting console message requests. The "
                         "inbound request from " +
                             address + " will be ignored");
      vlIP_Close(connection, closeSeconds);
      return;
    }
    vltr::console::ServeConsoleRequest(connection, request, address,
                                       CheckWebAccessFromClient(kAccessCheck, address) == 1,
                                       closeSeconds);
    return;
  }
  if (!settings.enableWebReports) {
    logLine(kLogError, "The Trelli Monitor is not accepting web server requests. The inbound "
                       "request from " +
                           address + " will be ignored");
    vlIP_Close(connection, closeSeconds);
    return;
  }
  RouteWebRequest(connection, address, std::move(request));
}

} // namespace vltr::web
