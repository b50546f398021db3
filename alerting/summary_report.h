// The daily summary: once the date has changed, the contacts that asked for
// it ("DailyReport%d") receive the number of monitor-specific alerts of the
// period, and the count starts again from 0. The period lives in memory
// only, so the first period after a restart begins at the restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace vltr::alerting {

// Local time as a period string: day/month/two-digit year hours:minutes.
std::string SummaryPeriodString(const std::tm &local);

struct SummaryMessage {
  std::string subject;
  std::string body;
};
// The report of one period; webPort is used only with web reports enabled.
SummaryMessage BuildSummaryMessage(const std::string &periodStart, const std::string &periodEnd,
                                   const std::string &computerName, std::uint32_t count,
                                   bool webReports, long webPort);

// The addresses of the contacts that receive the summary, in contact order,
// as many as a ","-separated list of listSize characters holds (the others
// are logged).
std::vector<std::string> SummaryRecipients(std::size_t listSize = 7000);

// The period and the day last noted; one check per wake-up of the thread.
class SummaryReporter {
public:
  explicit SummaryReporter(const std::tm &start);
  // At a change of day since the last note: sends the period's report to
  // the summary recipients and resets the count. True when the day changed.
  bool check(const std::tm &now);

private:
  std::string periodStart_;
  int day_;
};

// Local time now.
std::tm LocalTimeNow();

// The thread's body after the start gate: a check every 15 minutes until
// the stop event is set. clock gives the local time of each check.
void RunSummaryReports(const std::function<std::tm()> &clock = LocalTimeNow);

// Fills *list with the ","-separated summary addresses (fewer than size
// characters) and returns their number.
int BuildSummaryRecipientList(std::string *list, std::size_t size);

} // namespace vltr::alerting
