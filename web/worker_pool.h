// The threads that run the connection workers. A worker thread that has
// answered its connection waits a while for the next one instead of ending:
// starting a thread per connection cost more than answering the request.
// Threads are made only when none is idle, so there are never more threads
// than the most connections served at once (MaxWebServerThreads + 1).
#pragma once

#include "outside/vlTRIP.h"

#include <string>

namespace vltr::web {

// Gives the connection to an idle worker thread, or starts a detached one;
// false when no thread could be started.
bool StartWorker(VLIPHANDLE connection, const std::string &address);

// Lets the idle threads end (the listener is shutting down); the next
// StartWorker opens the pool again.
void CloseWorkerPool();

} // namespace vltr::web
