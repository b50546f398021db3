// The responses that act on the server rather than the spooler: restarting
// the machine, guarded against rebooting again and again for the same fault,
// and running a command or script with a time limit.
//
// Every automatic response ends in a ResponseOutcome, which tells the check
// whether to look again and whether its alert still has to be raised.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vltr::monitor {

// What an automatic response came to.
enum class ResponseOutcome {
  NothingDone,    // no response is configured: the check raises its plain alert
  Done,           // carried out; the result text says what was done
  FailedReported, // failed, or the server reboots; already reported by an alert
};

// Process-wide state of the responses, in one place.
struct ResponseState {
  // Set when a restart is decided; cleared only when a repeat is refused.
  std::atomic<bool> rebootInProgress{false};
  // False once LastRebootedFor is known to be empty: only this service
  // writes it, so the healthy checks of every pass need not read it again.
  std::atomic<bool> markerMayBeSet{true};
  // The pause that lets the reboot alert go out before the restart.
  std::chrono::milliseconds rebootDelay{30'000};
};

ResponseState &responseState();

// Back to the state of a fresh process (tests).
void ResetResponseState();

// A response's result text is cut to this many characters.
inline constexpr std::size_t kResultTextLimit = 199;

// The title of the alert a response raises when it cannot be carried out.
inline constexpr const char *kConfigurationErrorTitle = "Monitor/Configuration Error";

// Restarts the server (action code 2, rebootResponse) or runs the command or
// script of every other code that reaches it.
ResponseOutcome RunSpecifiedActions(int alertType, int levelMask, int actionCode,
                                    const std::string &checkName, const std::string &findingText,
                                    bool rebootResponse, const std::string &commandText,
                                    const std::string &printerName,
                                    const std::optional<std::string> &documentName,
                                    const std::optional<std::string> &thirdDetail,
                                    std::string *resultText);

// Clears the repeat-reboot marker LastRebootedFor when it names this check
// type (case ignored), so a fault that returns may reboot again.
void ClearLastRebootedFor(const std::string &checkTypeName);

// Restarts the machine (through $VLTR_REBOOT_COMMAND when set); a failure
// is logged.
void RestartWindows();

} // namespace vltr::monitor
