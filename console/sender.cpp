// The console sender: the thread that pushes queued messages to consoles.
// Each console has a queue of its own and at most one push on its way, so
// it gets its messages in the order they were raised; all consoles are
// served at once from one poll loop, so a console that never answers costs
// the others nothing, and itself one time-out per message until it is
// removed.
//
// When a console's queue is full an activity line gives way: a new one is
// dropped, or, to make room for an alert or an announcement, the oldest
// queued one. Activity lines are a live view that already drops lines when
// reporters meet; an alert is the message a console exists for. Only a
// queue of nothing but alerts and announcements loses its oldest message.
#include "console/console_state.h"
#include "console/console_table.h"
#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vltr::console {

namespace {

using Clock = std::chrono::steady_clock;

// Drops are reported at most this often while they go on, and once more
// when the queues have run empty.
constexpr std::chrono::seconds kDropReportInterval{10};

// Called with the sender's lock held.
void reportDrops(ConsoleSender &sender, bool idle) {
  const auto now = Clock::now();
  if (sender.dropped == 0 || (!idle && now - sender.droppedReported < kDropReportInterval))
    return;
  vlLog_Line(kLogWarning, kConsoleModule, "ManageConsoleClient", "lsls",
             static_cast<long>(sender.dropped),
             " console messages were dropped because the queue of messages to a console was "
             "full (",
             static_cast<long>(kPushQueueLimit), " messages)");
  sender.dropped = 0;
  sender.droppedReported = now;
}

void wake(ConsoleSender &sender) {
  if (sender.wakeFd >= 0)
    eventfd_write(sender.wakeFd, 1);
}

// Queues one message in a console's outbox, making room when it is full.
void enqueue(ConsoleSender &sender, ConsoleOutbox &outbox, const QueuedMessage &message) {
  std::deque<QueuedMessage> &waiting = outbox.waiting;
  if (waiting.size() >= kPushQueueLimit) {
    ++sender.dropped;
    if (message.type == kMessageActivityLine)
      return;
    auto line = std::find_if(waiting.begin(), waiting.end(), [](const QueuedMessage &queued) {
      return queued.type == kMessageActivityLine;
    });
    waiting.erase(line != waiting.end() ? line : waiting.begin());
  }
  waiting.push_back(message);
}

class SenderLoop {
public:
  explicit SenderLoop(ConsoleSender &sender) : sender_(sender) {}

  void run() {
    for (;;) {
      if (!startWaitingPushes())
        return;
      waitForProgress();
      noteFinishedPushes();
    }
  }

private:
  // Starts the next message of every console that has none on its way;
  // false when the sender is to stop. The pushes are started outside the
  // lock: a console known by name is connected to at once.
  bool startWaitingPushes() {
    std::vector<std::pair<std::string, ConsoleOutbox>> next;
    {
      std::lock_guard lock(sender_.lock);
      if (sender_.stopping)
        return false;
      for (auto it = sender_.outboxes.begin(); it != sender_.outboxes.end();) {
        ConsoleOutbox &outbox = it->second;
        const bool busy = onTheirWay_.count(it->first) != 0;
        if (!busy && !outbox.waiting.empty()) {
          next.push_back({it->first, {outbox.target, {std::move(outbox.waiting.front())}}});
          outbox.waiting.pop_front();
        }
        if (outbox.waiting.empty() && !busy)
          it = sender_.outboxes.erase(it);
        else
          ++it;
      }
      sender_.pushing = !onTheirWay_.empty() || !next.empty();
      if (!sender_.pushing) {
        reportDrops(sender_, true);
        sender_.drained.notify_all();
      }
    }
    const Clock::time_point deadline = Clock::now() + kPushTimeout;
    for (auto &[key, outbox] : next)
      onTheirWay_.emplace(key, std::make_unique<ConsolePush>(
                                   outbox.target, outbox.waiting.front().frame, deadline));
    return true;
  }

  // Waits until a push can move on, one reaches its deadline, or a message
  // is queued; then moves the pushes on.
  void waitForProgress() {
    std::vector<pollfd> waiting{{sender_.wakeFd, POLLIN, 0}};
    std::vector<ConsolePush *> pushes{nullptr};
    Clock::time_point nearest = Clock::time_point::max();
    for (auto &[key, push] : onTheirWay_) {
      if (push->done()) {
        nearest = Clock::time_point::min(); // finished as it started
        continue;
      }
      waiting.push_back({push->fd(), POLLOUT, 0});
      pushes.push_back(push.get());
      nearest = std::min(nearest, push->deadline());
    }
    int timeout = -1; // nothing on its way: until a message is queued
    if (nearest == Clock::time_point::min())
      timeout = 0;
    else if (nearest != Clock::time_point::max())
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count()));
    ::poll(waiting.data(), waiting.size(), timeout);
    if (waiting[0].revents != 0) {
      eventfd_t count = 0;
      eventfd_read(sender_.wakeFd, &count);
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t k = 1; k < waiting.size(); ++k) {
      if (waiting[k].revents != 0)
        pushes[k]->advance();
      if (now >= pushes[k]->deadline())
        pushes[k]->expire();
    }
  }

  // Logs the failed pushes and records every finished one in the table.
  void noteFinishedPushes() {
    std::vector<ConsoleTarget> targets;
    std::vector<int> results;
    for (auto it = onTheirWay_.begin(); it != onTheirWay_.end();) {
      ConsolePush &push = *it->second;
      if (!push.done()) {
        ++it;
        continue;
      }
      push.logFailure();
      targets.push_back(push.target());
      results.push_back(push.result());
      it = onTheirWay_.erase(it);
    }
    if (!targets.empty())
      NotePushResults(targets, results);
    std::lock_guard lock(sender_.lock);
    reportDrops(sender_, false);
  }

  ConsoleSender &sender_;
  // Touched by the sender thread alone.
  std::map<std::string, std::unique_ptr<ConsolePush>> onTheirWay_;
};

} // namespace

ConsoleSender &consoleSender() {
  static ConsoleSender *sender = new ConsoleSender;
  return *sender;
}

std::string OutboxKey(const ConsoleTarget &target) {
  return ascii::lowerCase(target.address) + " " + std::to_string(target.port);
}

void QueueMessage(int type, std::string frame, const std::vector<ConsoleTarget> &targets) {
  if (targets.empty())
    return;
  ConsoleSender &sender = consoleSender();
  std::lock_guard lock(sender.lock);
  if (sender.stopping)
    return;
  const QueuedMessage message{type, std::make_shared<const std::string>(std::move(frame))};
  for (const ConsoleTarget &target : targets) {
    auto [it, created] = sender.outboxes.try_emplace(OutboxKey(target));
    if (created)
      it->second.target = target;
    enqueue(sender, it->second, message);
  }
  if (sender.wakeFd < 0)
    sender.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!sender.thread.joinable())
    sender.thread = std::thread([&sender] { SenderLoop(sender).run(); });
  wake(sender);
}

void ForgetQueuedTargets(const std::vector<ConsoleTarget> &removed) {
  if (removed.empty())
    return;
  ConsoleSender &sender = consoleSender();
  std::lock_guard lock(sender.lock);
  for (const ConsoleTarget &target : removed) {
    auto it = sender.outboxes.find(OutboxKey(target));
    if (it != sender.outboxes.end())
      it->second.waiting.clear();
  }
}

bool FlushConsolePushes(std::chrono::milliseconds timeout) {
  ConsoleSender &sender = consoleSender();
  std::unique_lock lock(sender.lock);
  return sender.drained.wait_for(lock, timeout, [&] {
    return !sender.pushing &&
           std::all_of(sender.outboxes.begin(), sender.outboxes.end(),
                       [](const auto &entry) { return entry.second.waiting.empty(); });
  });
}

void StopConsoleSender() {
  ConsoleSender &sender = consoleSender();
  std::thread thread;
  {
    std::lock_guard lock(sender.lock);
    sender.stopping = true;
    thread = std::move(sender.thread);
    wake(sender);
  }
  if (thread.joinable())
    thread.join();
  std::lock_guard lock(sender.lock);
  sender.outboxes.clear();
  sender.pushing = false;
  sender.stopping = false;
  reportDrops(sender, true);
  sender.drained.notify_all();
}

} // namespace vltr::console
