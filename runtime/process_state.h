// The state that every subsystem of the service shares, kept in this one
// place: the trace flag, the general settings read at start, the computer
// name, and the stop and alert events. Each subsystem keeps its own locks and
// counters beside the data they guard (alerting, console, monitor state);
// what only the service host needs (its status record, worker table) stays
// with the host.
//
// The events live as long as the process: a worker that had to be given up
// at shutdown may still wait on them, so they are reset at start rather than
// created, and never destroyed under a running thread.
#pragma once

#include "foundation/event.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vltr::base {

struct GeneralSettings {
  std::string logFile;
  std::uint32_t logLevel = 3;
  std::string home;
  std::string dataDirectory;
  std::string htmlTargetDirectory;
  std::string imagesDirectory;
  bool enableWebReports = false;
  bool enableConsoleSupport = true;
  std::uint32_t initialStartupDelay = 0;
  std::uint32_t notifyRunningActions = 0;
  bool autoAdjustPrivileges = false;
  bool sendOneOffWarnings = true;
};

struct ProcessState {
  std::atomic<bool> traceMode{false};
  // Written by start-up before any worker runs; read-only afterwards.
  GeneralSettings settings;
  std::string computerName;

  Event stopEvent;  // the service is stopping: every worker ends itself
  Event alertEvent; // a new record is in the pending list
};

ProcessState &processState();

} // namespace vltr::base
