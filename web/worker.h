// One worker per accepted connection: it reads a complete request, then
// hands a console message to the console code and an HTTP request to the
// router.
//
// A request is bounded in size and in time: a client that sends more than
// kRequestSizeLimit bytes, or has not finished its request within 30
// seconds (WebState::requestTimeLimit), is dropped, so a client dripping one byte at a time
// cannot hold a worker for ever.
#pragma once

#include "network/vlTRIP.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vltr::web {

inline constexpr std::size_t kRequestSizeLimit = 1024 * 1024;
// Each receive waits this long for the client's next bytes.
inline constexpr int kReceiveWaitSeconds = 10;

enum class RequestKind { Incomplete, ConsoleMessage, Http };

// What the bytes received so far are, once complete: a console message
// ("CSL", complete by its length field), a GET or HEAD (complete at CR LF
// CR LF), a POST (complete when its body reaches Content-Length). Anything
// else never completes.
RequestKind ClassifyRequest(std::string_view received);

// The worker's body: reads, dispatches, closes, and counts itself out of
// the active workers in every case.
void ProcessWebClientMessage(VLIPHANDLE connection, const std::string &address);

} // namespace vltr::web
