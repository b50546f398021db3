// The web server's listener thread: it reads the settings, refuses to start
// when the configuration cannot work, accepts connections on the web port
// and starts one worker per connection, up to MaxWebServerThreads + 1.
#pragma once

#include "platform/event.h"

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
