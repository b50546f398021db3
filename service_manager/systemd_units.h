// A service installed as a systemd unit, controlled from outside through
// systemctl: which manager holds a service, and its query, start and stop.
//
// The one rule: a service is systemd's when systemd runs (its runtime
// directory exists), no service database was named ($VLTR_SCM_DIR unset),
// and "systemctl cat NAME.service" succeeds. Everything else goes to the
// service database stand-in (scm.h). A database named in the environment
// always wins, so a test or demonstration installation never reaches the
// machine's own unit.
#pragma once

#include "service_manager/scm.h"

#include <string>
#include <string_view>

namespace vltr::scm {

// Where systemd is looked for; tests point both elsewhere.
struct SystemdSetting {
  std::string runtimeDirectory = "/run/systemd/system";
  std::string systemctl = "systemctl";
};

// The rule above.
bool UnitManagesService(const std::string &name, const SystemdSetting &setting = {});

// The unit's state as a service status: active and reloading are RUNNING,
// activating START_PENDING, deactivating STOP_PENDING, anything else
// STOPPED with the main process's exit status as the exit code. The
// checkpoint is always 0; the pid is the main process's. SCM_OK, or
// SCM_ERROR_SERVICE_DOES_NOT_EXIST when systemd knows no such unit.
int QueryUnitStatus(const std::string &name, ServiceStatus *status,
                    const SystemdSetting &setting = {});

enum class UnitResult {
  Done,           // systemctl finished the job
  AlreadyRunning, // start: the unit is active or activating
  NotRunning,     // stop: the unit is inactive
  Failed,         // systemctl refused or the job failed (it said why on stderr)
  TimedOut,       // systemctl did not finish within the time-out
  NotFound,       // systemd knows no such unit
};

// systemctl start/stop, waiting at most timeoutSeconds for the job.
UnitResult StartUnit(const std::string &name, int timeoutSeconds,
                     const SystemdSetting &setting = {});
UnitResult StopUnit(const std::string &name, int timeoutSeconds,
                    const SystemdSetting &setting = {});

// Reads the "Key=Value" lines of "systemctl show"; false when LoadState says
// the unit does not exist or a needed property is missing.
bool ParseUnitProperties(std::string_view text, ServiceStatus *status);

} // namespace vltr::scm
