// Admitting a connection as a worker's: at most MaxWebServerThreads + 1
// workers answer at once, and a connection beyond them is refused "Server
// too busy". The listener and the worker threads that accept for themselves
// admit through here, so both keep the same limit and log lines.
#pragma once

#include "outside/vlTRIP.h"
#include "web/responses.h"

#include <string>

namespace vltr::web {

// Counts the connection in the active workers and buffers its output; when
// the limit is reached, refuses it (logged, reported, disconnected) and
// returns false.
bool AdmitConnection(VLIPHANDLE client, const std::string &address);

// Refuses a connection for want of a worker: reports it, sends the error
// page and disconnects.
void RefuseConnection(VLIPHANDLE client, const std::string &address, const HttpError &error);

} // namespace vltr::web
