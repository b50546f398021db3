// Console activity lines: what the subsystems publish on the activity feed
// (runtime/activity_feed.h), formatted and broadcast to the consoles that
// asked for it. The feed's gate is open only while the monitor has announced
// its start and at least one console asked for activity lines.
#pragma once

#include "runtime/activity_feed.h"

#include <ctime>
#include <string>
#include <string_view>

namespace vltr::console {

// The longest activity line, type name included.
inline constexpr std::size_t kActivityLineLimit = 1000;

// The name shown for an activity type; empty for types without one.
std::string_view ActivityTypeName(int activityType);

// "dd/mm/yy hh:mm.ss" (month first unless dateFormat is 1).
std::string FormatActivityTime(const std::tm &local, int dateFormat);

// The whole line: time stamp, type name in brackets, the text cut to fit.
std::string FormatActivityLine(const std::tm &local, int dateFormat, int activityType,
                               std::string_view text);

// Broadcasts an activity line to the activity consoles; the console
// subsystem's own lines come here directly, everyone else's through the feed.
void ReportConsoleActivity(int activityType, const std::string &text);

// Makes the consoles the feed's subscriber: from then on the activity lines
// and alerts that the subsystems publish reach them.
void SubscribeConsolesToFeed();

} // namespace vltr::console
