// The summary thread, its texts and its recipients.
#include "alerting/summary_report.h"

#include "alerting/alert_record.h"
#include "alerting/alert_state.h"
#include "alerting/contacts.h"
#include "alerting/email.h"
#include "config_stores/profile.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"

#include <cstdio>

namespace vltr::alerting {

namespace {

constexpr const char *kModule = "vlTRSummary";
constexpr const char *kWebSite = "http://www.velorin-trelli.example";
// Fifteen minutes in milliseconds, the wait between two checks of RunSummaryReports.
constexpr std::int64_t kCheckEveryMs = 900000;

// "Port" of the web server's settings file in the home directory; 0 when missing.
long webServerPort() {
  std::string path = base::processState().settings.home + "/vlTRWebServer.ini";
  return profile::getInt("TrelliPrintQ", "Port", 0, path);
}

} // namespace

// tm_mon counts from 0, hence the + 1, and tm_year counts from 1900, so % 100 leaves two digits:
// tm_year 124 prints "24".
std::string SummaryPeriodString(const std::tm &local) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100, local.tm_hour, local.tm_min);
  return text;
}

// Lines end in "\r\n" and the count sits between two rules of 59 dashes; the web page link is
// added only when webReports is set.
SummaryMessage BuildSummaryMessage(const std::string &periodStart, const std::string &periodEnd,
                                   const std::string &computerName, std::uint32_t count,
                                   bool webReports, long webPort) {
  const std::string dashes(59, '-');
  SummaryMessage message;
  message.subject = "Velorin Trelli Print Queue Monitor Summary Report @ " + periodEnd;
  message.body = "The following alerts or exceptions were detected and reported by Velorin "
                 "between " +
                 periodStart + " and " + periodEnd + " from server " + computerName + ".\r\n\r\n";
  message.body += dashes + "\r\n";
  message.body += "No. Monitor-Specific errors : " + std::to_string(count) + "\r\n";
  message.body += dashes + "\r\n\r\n";
  if (webReports)
    message.body += "More information on these recent alerts can be seen at http://" +
                    computerName + ":" + std::to_string(webPort) + "/PrintErrors.htm. ";
  message.body += "Thank you for choosing Velorin as your monitoring solution. For more "
                  "information on this and other solutions, please visit " +
                  std::string(kWebSite) + "\r\n\r\n";
  return message;
}

std::vector<std::string> SummaryRecipients(std::size_t listSize) {
  std::vector<std::string> addresses;
  std::size_t length = 0;
  // Contacts are numbered from 1; the loop ends at the first number whose DailyReport flag cannot
  // be fetched, so a gap in the numbering ends the list there.
  for (int n = 1;; ++n) {
    bool wanted = false;
    if (settings::fetchFlag(settings::kDailyReport, &wanted, {.number = n}) !=
        settings::Outcome::Ok)
      break;
    if (!wanted)
      continue;
    std::string address;
    if (settings::fetchText(settings::kEmailAddress, &address, {.number = n}) !=
        settings::Outcome::Ok)
      continue;
    // Keeps 3 characters of slack beyond the address. An address that does not fit is logged and
    // skipped, but a shorter one after it may still fit: with listSize 20, a 10-character address
    // (0 + 10 + 3 = 13) is kept, then an 8-character one (10 + 8 + 3 = 21) is skipped.
    if (length + address.size() + 3 >= listSize) {
      vlLog_Line(kLogWarning, kModule, "BuildSummaryRecipientList", "sss", "Unable to notify ",
                 address, " - too many users specified");
      continue;
    }
    // The comma is counted only before the second and later addresses.
    length += address.size() + (addresses.empty() ? 0 : 1);
    addresses.push_back(address);
  }
  return addresses;
}

SummaryReporter::SummaryReporter(const std::tm &start)
    : periodStart_(SummaryPeriodString(start)), day_(start.tm_mday) {}

bool SummaryReporter::check(const std::tm &now) {
  // Compares only the day of the month, so any wake-up on the day last noted sends nothing.
  if (now.tm_mday == day_)
    return false;
  const std::string periodEnd = SummaryPeriodString(now);
  const base::ProcessState &h = base::processState();
  // Taken and reset in one step, so an alert counted while the report goes
  // out belongs to the next period instead of being lost.
  const std::uint32_t count = TakeMonitorAlertCount();
  SummaryMessage message = BuildSummaryMessage(periodStart_, periodEnd, AlertComputerName(), count,
                                               h.settings.enableWebReports, webServerPort());
  std::vector<EmailRecipient> recipients;
  for (const std::string &address : SummaryRecipients())
    recipients.push_back(EmailRecipient{address, "", "", 25});
  // With no recipients nothing is sent, yet the count was already taken and reset and the period
  // still moves on.
  if (!recipients.empty())
    SendEMailMessage("System Summary", message.subject, message.body, recipients);
  periodStart_ = periodEnd;
  day_ = now.tm_mday;
  return true;
}

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the local copy, so concurrent callers do not share the static result of
  // localtime.
  localtime_r(&now, &local);
  return local;
}

void RunSummaryReports(const std::function<std::tm()> &clock) {
  base::ProcessState &h = base::processState();
  SummaryReporter reporter(clock());
  for (;;) {
    // The first check runs at once; with the start taken a moment earlier it normally finds the
    // same day and sends nothing.
    reporter.check(clock());
    // A set stop event ends the thread; a timeout leads to the next check.
    if (h.stopEvent.wait(kCheckEveryMs)) {
      vlLog_Line(kLogProgress, kModule, "CheckForSummary", "s",
                 "The Server is being shutdown. The thread will close");
      return;
    }
  }
}

int BuildSummaryRecipientList(std::string *list, std::size_t size) {
  std::vector<std::string> addresses = vltr::alerting::SummaryRecipients(size);
  // The list is cleared first, so with no recipients it ends empty and 0 is returned.
  list->clear();
  for (const std::string &address : addresses) {
    if (!list->empty())
      *list += ",";
    *list += address;
  }
  return static_cast<int>(addresses.size());
}

} // namespace vltr::alerting
