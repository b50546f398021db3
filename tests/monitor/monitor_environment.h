// What the monitor's tests run in: the service environment of the alerting
// tests (registry, data directory, log), a simulated spooler in a temporary
// directory made current for the process, and a fresh monitor state.
#pragma once

#include "alerting/alert_records.h"
#include "config_stores/profile.h"
#include "monitor/monitor_state.h"
#include "spooler/sim_state.h"
#include "tests/console/console_environment.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vltr::monitor {

// Failed expectations name the outcome.
inline void PrintTo(ResponseOutcome outcome, std::ostream *out) {
  // Declaring PrintTo in the enum's namespace lets gtest find it, so failed comparisons print the
  // outcome's name. A value outside the three cases prints nothing.
  switch (outcome) {
  case ResponseOutcome::NothingDone:
    *out << "NothingDone";
    return;
  case ResponseOutcome::Done:
    *out << "Done";
    return;
  case ResponseOutcome::FailedReported:
    *out << "FailedReported";
    return;
  }
}

} // namespace vltr::monitor

namespace vltr::test {

// Each field holds one key of an alert record: Message, ErrorTitle, AppName, AdditionalInfo1 to 3
// and Auto-Response.
struct AlertSeen {
  std::string message, title, source, info1, info2, info3, autoResponse;
};

class MonitorEnvironment {
public:
  // Members are built in declaration order, service_, spool_, then store_, so the temporary
  // directory exists before the store uses its path. notifyRunningActions starts at 0, so tests
  // that need it must set it.
  MonitorEnvironment() : store_(spool_.path()) {
    EXPECT_EQ(store_.create(), 0);
    spooler::selectSpooler(spooler::makeSpooler("sim:" + spool_.path()));
    monitor::ResetMonitorState();
    base::processState().settings.notifyRunningActions = 0;
  }
  // Clearing the selected spooler and the monitor state keeps the next environment from inheriting
  // this one's.
  ~MonitorEnvironment() {
    spooler::selectSpooler(nullptr);
    monitor::ResetMonitorState();
  }

  // Adds or replaces a printer with its jobs.
  void setPrinter(const std::string &name, std::uint32_t status,
                  const std::vector<spooler::sim::SimJob> &jobs = {},
                  std::uint32_t attributes = spooler::PRINTER_ATTRIBUTE_LOCAL) {
    // The update must return 0. Here the lambda returns true, while spoolerState's lambda returns
    // false after only reading.
    ASSERT_EQ(0, store_.update([&](spooler::sim::SimState &state) {
      // Removing the old printer and its jobs first makes a repeated call replace the printer
      // rather than add a second one.
      std::erase_if(state.printers, [&](const auto &p) { return p.name == name; });
      std::erase_if(state.jobs, [&](const auto &j) { return j.printer == name; });
      spooler::sim::SimPrinter printer;
      printer.name = name;
      printer.status = status;
      printer.attributes = attributes;
      state.printers.push_back(printer);
      for (spooler::sim::SimJob job : jobs) {
        job.printer = name;
        // Ids come from the shared nextJob counter, so they stay unique across replacements.
        job.id = state.nextJob++;
        state.jobs.push_back(job);
      }
      return true;
    }));
  }
  void setStatus(const std::string &name, std::uint32_t status) {
    ASSERT_EQ(0, store_.update([&](spooler::sim::SimState &state) {
      // The printer must already exist, as setPrinter makes it.
      state.findPrinter(name)->status = status;
      return true;
    }));
  }
  // Queues a failure of the given operation on the named printer, count times.
  void failNext(const std::string &name, spooler::sim::Operation operation, unsigned count) {
    ASSERT_EQ(0, store_.update([&](spooler::sim::SimState &state) {
      state.failures.push_back({name, operation, count});
      return true;
    }));
  }

  // The simulated spooler's state as it is now.
  spooler::sim::SimState spoolerState() {
    spooler::sim::SimState copy;
    EXPECT_EQ(0, store_.update([&](spooler::sim::SimState &state) {
      copy = state;
      return false;
    }));
    return copy;
  }

  // The alert records written so far, in number order.
  std::vector<AlertSeen> alerts() const {
    std::vector<AlertSeen> seen;
    // Records are numbered from 1, and the scan stops at the first missing number. With PRQ1.err
    // and PRQ2.err present and no PRQ3.err, it returns two.
    for (int n = 1; fileExists(record(n)); ++n) {
      auto get = [&](const char *key) {
        // A missing key reads as "N/A".
        return profile::getString("Default", key, "N/A", record(n));
      };
      seen.push_back({get("Message"), get("ErrorTitle"), get("AppName"), get("AdditionalInfo1"),
                      get("AdditionalInfo2"), get("AdditionalInfo3"), get("Auto-Response")});
    }
    return seen;
  }
  std::string record(int n) const {
    return service_.dataDirectory() + "/PRQ" + std::to_string(n) + ".err";
  }
  std::string pendingList() const { return readFile(service_.dataDirectory() + "/Unsent.prq"); }
  const ServiceEnvironment &service() const { return service_; }

  // The message as the record keeps it: NotifyError blanks quotes and breaks.
  static std::string cleaned(std::string text) {
    // The text is cleaned in place, so an expected message can be compared with what the record
    // stores.
    alerting::CleanAlertText(text);
    return text;
  }

private:
  ServiceEnvironment service_;
  TempDir spool_;
  spooler::sim::SimStore store_;
};

// A check record as the configuration would load it.
inline monitor::CheckRecord makeCheck(const std::string &type, std::int32_t threshold = 0,
                                      std::int32_t countBeforeAction = 0,
                                      bool includePaused = false,
                                      std::int32_t nonNotificationPeriod = 0) {
  monitor::CheckRecord check;
  // An unknown name fails the expectation but falls back to ErrorConditions, so the test still
  // runs.
  const auto known = monitor::CheckTypeFromName(type);
  EXPECT_TRUE(known.has_value()) << type;
  check.type = known.value_or(monitor::CheckType::ErrorConditions);
  // The alert level is fixed at 4 and the action code at 0.
  check.alertLevel = 4;
  check.actionCode = 0;
  check.threshold = threshold;
  check.countBeforeAction = countBeforeAction;
  check.includePaused = includePaused;
  check.nonNotificationPeriod = nonNotificationPeriod;
  return check;
}

inline spooler::sim::SimJob makeJob(const std::string &document, std::uint32_t status,
                                    std::uint32_t pages = 1, std::uint64_t size = 100) {
  spooler::sim::SimJob job;
  job.document = document;
  job.owner = "ann";
  job.status = status;
  job.pages = pages;
  // Size is in bytes. The document size test passes 10 * 1024, which the check reports as 10 Kb.
  job.size = size;
  return job;
}

} // namespace vltr::test
