// The threads that run the connection workers. A worker thread that has
// answered its connection waits for the next one on the listening socket
// itself instead of ending: a connection then wakes one waiting thread and
// no other, where a listener that accepts and hands over woke two threads
// per connection. The listener accepts only while no worker thread waits,
// to refuse what the worker limit leaves no room for, or to start a thread.
// There are never more threads than the most connections served at once
// (MaxWebServerThreads + 1).
#pragma once

#include "network/vlTRIP.h"

#include <chrono>
#include <string>

namespace vltr::web {

// Lets the worker threads accept on this listening handle (again after the
// listener was re-initialised).
void OpenWorkerPool(VLIPHANDLE listening);

// Waits at most `wait` until no worker thread is waiting for a connection;
// true when none is.
bool WaitUntilNoIdleWorker(std::chrono::milliseconds wait);

// Gives a connection the listener accepted and admitted to a worker thread:
// one waiting, else a new one; false when no thread could be started.
bool StartWorker(VLIPHANDLE connection, const std::string &address);

// Ends the pool after the listening handle closed: waiting threads end, and
// a connection not yet taken is closed.
void CloseWorkerPool();

} // namespace vltr::web
