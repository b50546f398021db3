// The web server's listener thread: it reads the settings, refuses to start
// when the configuration cannot work and listens on the web port. The
// worker threads accept its connections while they wait for one; the
// listener accepts while none waits, starting a worker thread or refusing a
// connection beyond MaxWebServerThreads + 1 workers.
#pragma once

#include "foundation/event.h"

#include <atomic>

namespace vltr::web {

// What the service's stop shares with the listener: the listening handle,
// published for vlIP_Abort, and the event the stop sets with its abort. A
// listener that publishes its handle after the stop began sees the event
// and aborts itself.
struct ListenerControl {
  std::atomic<int> *listeningHandle = nullptr;
  const Event *cancelled = nullptr;
};

// The listener thread's body; returns when the web server has shut down or
// refused to start.
void EmbeddedWebServer(const ListenerControl &control);

} // namespace vltr::web
