// The Alert Engine: administrators' own files run for every delivered
// alert. Five kinds - command files, scripts, and SysLog, SMTP and HTTP
// request files - each a numbered list under the AlertEngine key with a
// level mask and an optional weekday and time window like a contact. Every
// file is expanded afresh into a temporary copy named after the process id
// and run from it, strictly one after the other on the notification thread.
// A failure is logged and raised as an internal error; it never stops the
// other files of the alert and, not being queued, never raises an alert.
#pragma once

#include "alerting/alert_record.h"
#include "network/smtp_client.h"

#include <cstdint>
#include <string>

namespace vltr::alertengine {

enum Kind : int { kCommand = 0, kScript = 1, kSysLog = 2, kSmtp = 3, kHttp = 4 };

// Software\...\CurrentVersion\AlertEngine
std::string AlertEngineKeyPath();

// ActionTimeout: seconds a command or script may run (missing or below 1: 120).
std::uint32_t ReadActionTimeout();

// Runs every configured file that accepts the alert now; the form the
// alerting hook calls.
void SendAlertViaAlertEngine(const alerting::AlertRecord &record);

// Expands and runs one file for the alert; true when it was run (for
// command files and scripts: the process was started). With a progress
// list (the configuration utility's test) every step is also shown there,
// and a failure is only logged and shown, not raised as an internal error.
bool RunAlertEngine(int kind, const alerting::AlertRecord &record, const std::string &fileEntry,
                    const vltr::ProgressList *progress = nullptr);

// Reads the record and runs the files that accept it; returns 1.
int SendAlertViaAlertEngine(const std::string &recordPath);
// 1 = the file was run, 0 = failure (already logged and raised).
int RunAlertEngine(int kind, const std::string &recordPath, const std::string &fileEntry);
// Splits a file value into the path (its quotes kept) and the parameters.
void SplitScriptSpecification(const std::string &fileEntry, std::string *path,
                              std::string *parameters);

} // namespace vltr::alertengine
