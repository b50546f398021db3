// Alert time texts. The date order is read once per process, as every
// reader of DateFormat does, so a change takes effect at the next start.
#include "alerting/alert_time.h"

#include "alerting/alert_settings.h"

#include <cstdio>

namespace vltr::alerting {

static std::tm localNow(std::time_t *now);

static std::tm localNow(std::time_t *now) {
  // The clock is read once, so the returned local time and *now describe the same second.
  std::time_t seconds = std::time(nullptr);
  if (now != nullptr)
    *now = seconds;
  std::tm local{};
  // localtime_r is the reentrant POSIX form: it fills local instead of a shared static buffer that
  // concurrent alerts would overwrite.
  localtime_r(&seconds, &local);
  return local;
}

std::string FormatAlertTimeFor(const std::tm &local, int dateFormat) {
  int day = local.tm_mday;
  int month = local.tm_mon + 1;
  char buffer[64];
  // Example: 9 Dec 2026 16:11:16 gives "09/12/2026 16:11:16" with dateFormat 1 and "12/09/2026
  // 16:11:16" with 2; any value other than 2 puts the day first.
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d",
                dateFormat == 2 ? month : day, dateFormat == 2 ? day : month, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

const char *DayOrdinalSuffix(int day) {
  // 11, 12 and 13 fall to the default and get "th", as in "11th", unlike 1, 2 and 3.
  switch (day) {
  case 1:
  case 21:
  case 31:
    return "st";
  case 2:
  case 22:
    return "nd";
  case 3:
  case 23:
    return "rd";
  default:
    return "th";
  }
}

std::string FormatLongDateFor(const std::tm &local) {
  static const char *const kMonths[] = {"Jan.", "Feb.",   "March", "April", "May",  "June",
                                        "July", "August", "Sept.", "Oct.",  "Nov.", "Dec."};
  // A tm_mon outside 0 to 11 falls back to "Jan." instead of indexing past kMonths.
  int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%d%s %s %04d at %02d:%02d:%02d", local.tm_mday,
                DayOrdinalSuffix(local.tm_mday), kMonths[month], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string FormatAlertTime(std::time_t *now) {
  return vltr::alerting::FormatAlertTimeFor(vltr::alerting::localNow(now),
                                            vltr::alerting::AlertDateFormat());
}

std::string FormatLongDate() {
  return vltr::alerting::FormatLongDateFor(vltr::alerting::localNow(nullptr));
}

} // namespace vltr::alerting
