// The activity feed: every subsystem publishes here what it is doing (an
// activity line of its type) and each alert it raises; the consoles
// subscribe. Publishers sit below the consoles and never learn of them, as
// alerting reaches the Alert Engine only through its hook.
//
// While nobody wants activity lines, publishing one costs one relaxed atomic
// load: the subscriber opens the gate only while someone listens.
#pragma once

#include <string>

namespace vltr::runtime {

// Activity types this service reports under.
inline constexpr int kActivityAlertEngine = 1;
inline constexpr int kActivityAlertNotify = 12;
inline constexpr int kActivityWebServer = 13;
inline constexpr int kActivitySummary = 14;
inline constexpr int kActivityDelayedAlertNotify = 19;
inline constexpr int kActivityService = 21; // the monitor service's own life cycle
inline constexpr int kActivityConsoleHandler = 22;
inline constexpr int kActivityPrintServerMonitor = 25;
inline constexpr int kActivityPrintQueueMonitor = 26;

// The one subscriber's entry points. Each is called on the publisher's
// thread, in the order of publishing, and must not wait for a console.
struct FeedSubscriber {
  void (*activity)(int activityType, const std::string &text) = nullptr;
  // A new alert as stored: its time stamp, title and message.
  void (*alert)(const std::string &time, const std::string &title,
                const std::string &message) = nullptr;
};

// Makes subscriber the one that hears the feed (replacing any before it).
// Set at start, before the workers that publish run.
void SubscribeToFeed(const FeedSubscriber &subscriber);

// The gate: the subscriber opens it while activity lines are wanted.
void SetActivityWanted(bool wanted);
bool ActivityWanted();

// An activity line of activityType; dropped unless the gate is open.
void PublishActivity(int activityType, const std::string &text);

// A new alert for the subscriber.
void PublishAlert(const std::string &time, const std::string &title, const std::string &message);

} // namespace vltr::runtime
