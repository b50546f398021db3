// The activity reporter and the consoles' subscription to the activity
// feed. Lines come from every hot path of the service, so the common case -
// nobody listening - is one relaxed load of the feed's gate, which the
// console table republishes whenever its started flag or its count of
// activity consoles changes. Reporters never wait for each other: a line
// that finds the activity lock busy is dropped.
#include "console/activity.h"

#include "console/console_state.h"
#include "console/console_table.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace vltr::console {

namespace {

// The activity names by type number; the numbers without a name here belong
// to monitor types this service never reports under.
constexpr std::array<std::string_view, 30> kActivityNames = [] {
  std::array<std::string_view, 30> names{};
  names[1] = "Alert Engine";
  names[12] = "Alert/Notify";
  names[13] = "Web Server";
  names[14] = "Summary";
  names[19] = "Delayed Alert/Notify";
  names[21] = "Main Server";
  names[22] = "Console Handler";
  names[25] = "Print Server Monitor";
  names[26] = "Print Queue Monitor";
  return names;
}();

// DateFormat, read on first use.
int activityDateFormat(ConsoleState &state) {
  if (state.activityDateFormat == 0)
    state.activityDateFormat = static_cast<int>(settings::readNumber(settings::kDateFormat));
  return state.activityDateFormat;
}

// Builds and broadcasts the line; the console lock is held.
void sendActivityLine(ConsoleState &state, int activityType, const std::string &text) {
  if (!state.started || state.activityClients <= 0 ||
      !base::processState().settings.enableConsoleSupport)
    return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = FormatActivityLine(local, activityDateFormat(state), activityType, text);
  ManageConsoleClientLocked(kConsoleActivityLine, "", 0, line, "", "");
}

// A new alert from the feed: every registered console is told of it.
void notifyConsolesOfAlert(const std::string &time, const std::string &title,
                           const std::string &message) {
  if (!base::processState().settings.enableConsoleSupport)
    return;
  ManageConsoleClient(kConsoleNotifyAlert, "", 0, time, title, message);
}

} // namespace

std::string_view ActivityTypeName(int activityType) {
  if (activityType < 0 || static_cast<std::size_t>(activityType) >= kActivityNames.size())
    return {};
  return kActivityNames[static_cast<std::size_t>(activityType)];
}

std::string FormatActivityTime(const std::tm &local, int dateFormat) {
  int day = local.tm_mday;
  int month = local.tm_mon + 1;
  int first = dateFormat == 1 ? day : month;
  int second = dateFormat == 1 ? month : day;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d.%02d", first, second,
                local.tm_year + 1900 - 2000, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string FormatActivityLine(const std::tm &local, int dateFormat, int activityType,
                               std::string_view text) {
  std::string line = FormatActivityTime(local, dateFormat);
  line += "   [";
  line += ActivityTypeName(activityType);
  line += "]   ";
  if (line.size() + text.size() <= kActivityLineLimit)
    return line.append(text);
  std::size_t room =
      kActivityLineLimit > line.size() + 3 ? kActivityLineLimit - line.size() - 3 : 0;
  line.append(text.substr(0, room));
  line += "...";
  return line;
}

void ReportConsoleActivity(int activityType, const std::string &text) {
  ConsoleState &state = consoleState();
  if (!runtime::ActivityWanted())
    return;
  std::unique_lock activityLock(vltr::console::consoleState().activityLock, std::try_to_lock);
  if (!activityLock.owns_lock())
    return;
  if (ConsoleLockHeldByThisThread()) {
    sendActivityLine(state, activityType, text);
    return;
  }
  std::lock_guard consoleLock(vltr::console::consoleState().lock);
  sendActivityLine(state, activityType, text);
}

void SubscribeConsolesToFeed() {
  runtime::SubscribeToFeed({.activity = ReportConsoleActivity, .alert = notifyConsolesOfAlert});
}

} // namespace vltr::console
