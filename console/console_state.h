// The console subsystem's process-wide state, kept in this one place: the
// table of registered consoles, the activity-client count and the started
// flag, from which the activity feed's gate is republished; and the sender
// that pushes messages to the consoles.
//
// In ConsoleState everything is guarded by `lock`; the
// sender has a lock of its own, taken after the console lock when both are
// held, and never held across a push.
#pragma once

#include "console/push.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vltr::console {

// One registered console, identified by address (ignoring case) and port.
struct ConsoleRecord {
  std::string address; // as the web server saw it, at most 31 characters
  int port = 0;        // where the console listens for pushed messages
  bool activity = false;
  std::uint32_t lastSeen = 0; // tick count of the last registration
  int failures = 0;           // pushes that failed in a row
};

struct ConsoleState {
  std::mutex lock;                     // the console table and everything below
  std::mutex activityLock;             // one activity line at a time
  std::vector<ConsoleRecord> consoles; // registration order
  // Consoles whose activity flag is set: kept equal to their number, so a
  // repeated registration or a stray deregistration cannot make it drift.
  int activityClients = 0;
  bool started = false;
  int activityDateFormat = 0; // DateFormat for activity time stamps; 0 = not read yet
};

// Constant-initialised, like the feed's gate, so that no report finds it
// unconstructed.
extern constinit ConsoleState consoleStateInstance;
inline ConsoleState &consoleState() {
  return consoleStateInstance;
}

// A message raised for the consoles: its frame is shared by the queues of
// all the consoles it goes to.
struct QueuedMessage {
  int type = 0;
  std::shared_ptr<const std::string> frame;
};

// One console's messages waiting to be pushed, oldest first.
struct ConsoleOutbox {
  ConsoleTarget target;
  std::deque<QueuedMessage> waiting;
};

// The sender: one thread that pushes every console's messages in the order
// they were raised, one message at a time per console and all consoles at
// once, so that whoever raises a message (an alert, a worker's activity
// line) never waits for a console, and a console that never answers holds
// up only its own messages.
struct ConsoleSender {
  std::mutex lock;
  std::condition_variable drained; // nothing waiting and nothing on its way
  // By console ("address port", the address in lower case); created with a
  // console's first message, removed by the sender thread once empty.
  std::map<std::string, ConsoleOutbox> outboxes;
  bool pushing = false;  // a push is on its way
  bool stopping = false; // the thread is told to end
  int wakeFd = -1;       // eventfd: a message queued, or the stop
  std::thread thread;
  std::uint64_t dropped = 0; // messages dropped since the last report of them
  std::chrono::steady_clock::time_point droppedReported{};
};

// Created on first use and never destroyed, so that no thread of it can
// outlive its state at the process's exit.
ConsoleSender &consoleSender();

// The outbox key of a console.
std::string OutboxKey(const ConsoleTarget &target);

// Queues a message for each target, starting the sender when it is not
// running; never waits for a console. When a console's queue is full, an
// activity line is dropped rather than an alert or an announcement (see
// sender.cpp).
void QueueMessage(int type, std::string frame, const std::vector<ConsoleTarget> &targets);
// Waits until nothing is waiting or on its way, at most timeout; true when so.
bool FlushConsolePushes(std::chrono::milliseconds timeout);
// Ends the sender thread and drops what is still queued. Never call it with
// the console lock held: the sender takes it to record its results.
void StopConsoleSender();
// Drops the waiting messages of removed consoles, so that a console once
// removed gets nothing more; call with the console lock held.
void ForgetQueuedTargets(const std::vector<ConsoleTarget> &removed);
// Records the outcome of pushes in the table: a console that took its
// message is in good standing again; one that refused the connection, or
// failed kConsoleFailureLimit times in a row, is removed (and logged).
void NotePushResults(const std::vector<ConsoleTarget> &targets, const std::vector<int> &results);

// Republishes the feed's gate from the state (started, activity consoles,
// console support enabled); call with the console lock held.
void RefreshActivityGate(ConsoleState &state);

// True while the calling thread holds the console lock through
// ManageConsoleClient: reports made from inside an operation must not take
// the lock again.
bool ConsoleLockHeldByThisThread();

// ManageConsoleClient for a caller that already holds the console lock.
int ManageConsoleClientLocked(int operation, const std::string &address, int port,
                              const std::string &text1, const std::string &text2,
                              const std::string &text3);

} // namespace vltr::console
