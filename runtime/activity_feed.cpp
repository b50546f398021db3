// The activity feed's one subscriber and its gate. The entry points are
// atomics so that a subscription made while a publisher runs (a test's,
// after a previous test's threads) is seen whole or not at all.
#include "runtime/activity_feed.h"

#include <atomic>

namespace vltr::runtime {

namespace {

using ActivitySink = void (*)(int, const std::string &);
using AlertSink = void (*)(const std::string &, const std::string &, const std::string &);

// Constant-initialised, so the fast path reads the gate without a guard for
// a function-local static.
constinit std::atomic<bool> activityWanted{false};
constinit std::atomic<ActivitySink> activitySink{nullptr};
constinit std::atomic<AlertSink> alertSink{nullptr};

} // namespace

void SubscribeToFeed(const FeedSubscriber &subscriber) {
  activitySink.store(subscriber.activity, std::memory_order_release);
  alertSink.store(subscriber.alert, std::memory_order_release);
}

void SetActivityWanted(bool wanted) {
  activityWanted.store(wanted, std::memory_order_relaxed);
}

bool ActivityWanted() {
  return activityWanted.load(std::memory_order_relaxed);
}

void PublishActivity(int activityType, const std::string &text) {
  if (!activityWanted.load(std::memory_order_relaxed))
    return;
  if (ActivitySink sink = activitySink.load(std::memory_order_acquire))
    sink(activityType, text);
}

void PublishAlert(const std::string &time, const std::string &title, const std::string &message) {
  if (AlertSink sink = alertSink.load(std::memory_order_acquire))
    sink(time, title, message);
}

} // namespace vltr::runtime
