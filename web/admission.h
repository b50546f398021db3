// Admitting a connection as a worker's: at most MaxWebServerThreads + 1
// workers answer at once, and one client address holds at most half of them
// (at least one), so that one address opening connections and sending
// nothing cannot keep every other client out. A connection beyond either
// limit is refused "Server too busy". The listener and the worker threads
// that accept for themselves admit through here, so both keep the same
// limits and log lines.
#pragma once

#include "network/vlTRIP.h"
#include "web/responses.h"

#include <string>

namespace vltr::web {

// The most workers one address may hold for a worker limit
// (MaxWebServerThreads): half of the limit + 1 workers, at least one.
int AddressWorkerLimit(int maxWorkerThreads);

// Counts the connection in the active workers (and its address's) and
// buffers its output; when a limit is reached, refuses it (logged,
// reported, disconnected) and returns false.
bool AdmitConnection(VLIPHANDLE client, const std::string &address);

// Counts an admitted connection out again, when its worker ends or it
// could not be given to one.
void ReleaseConnection(const std::string &address);

// Refuses a connection for want of a worker: reports it, sends the error
// page and disconnects.
void RefuseConnection(VLIPHANDLE client, const std::string &address, const HttpError &error);

} // namespace vltr::web
