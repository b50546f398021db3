// Alert Engine dispatch and the running of one file. The copy exists only
// while one file runs; a command still running after ActionTimeout keeps
// its open copy even though the name is removed, and the next file gets a
// fresh one under the same name.
#include "alertengine/alert_engine.h"

#include "alertengine/copy_expansion.h"
#include "alertengine/request_files.h"
#include "alerting/alert_records.h"
#include "alerting/alert_time.h"
#include "alerting/contacts.h"
#include "config_stores/profile.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"
#include "system/process.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace vltr::alertengine {
namespace {

constexpr const char *kModule = "vlTRAlertEngine";
constexpr std::uint32_t kAllLevels = 1023;
constexpr const char *kConfigurationErrorTitle = "Alert Engine Configuration Error";
constexpr const char *kInternalErrorSource = "Trelli Monitor Internal Error";

struct KindNames {
  int kind;
  settings::Setting file;  // the numbered file values; their name is the window prefix
  settings::Setting level; // the numbered level values
  const char *ext;         // the copy's extension
  const char *server;      // the server named in a request file's failure
};

// In the order the kinds run.
constexpr KindNames kKinds[] = {
    {kCommand, settings::kScriptCmdFile, settings::kScriptCmdLevel, "bat", nullptr},
    {kScript, settings::kScriptVbFile, settings::kScriptVbLevel, "vbs", nullptr},
    {kSmtp, settings::kScriptSmtpFile, settings::kScriptSmtpLevel, "tmp", "SMTP Server"},
    {kSysLog, settings::kScriptSysLogFile, settings::kScriptSysLogLevel, "tmp", "SysLog Server"},
    {kHttp, settings::kScriptHttpFile, settings::kScriptHttpLevel, "tmp", "HTTP Server"},
};

const KindNames *namesOf(int kind) {
  for (const KindNames &names : kKinds)
    if (names.kind == kind)
      return &names;
  return nullptr;
}

void report(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityAlertEngine, text);
}

void logError(const char *function, const std::string &text) {
  vlLog_Line(kLogError, kModule, function, "s", text);
}

// Logs the text and raises it as the Alert Engine's internal error; a test
// (with a progress list) only logs it.
void raise(const char *function, const std::string &text,
           const vltr::ProgressList *progress = nullptr) {
  logError(function, text);
  if (progress == nullptr)
    alerting::NotifyInternalError(1, kConfigurationErrorTitle, kInternalErrorSource, text);
}

// Shows a step in the test's progress list, if there is one.
void show(const vltr::ProgressList *progress, const std::string &line) {
  if (progress != nullptr && *progress)
    (*progress)(line);
}

// The source file's text; its path may be enclosed in double quotes.
// Nothing when it cannot be read through - a directory opens, but is not an
// empty file to run.
std::optional<std::string> readSource(std::string path) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
    path = path.substr(1, path.size() - 2);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// What a test shows when a command file or script cannot be run.
void showLaunchFailure(const vltr::ProgressList *progress) {
  show(progress, "Error: Unable to launch the Alert Engine script or batch file ...");
  show(progress,
       "Please check that the file exists and the available permissions allow it to be read/run.");
}

// What a test shows for a source file that cannot be read: the file's own
// fault, not its placemarkers'.
void showUnavailable(int kind, const vltr::ProgressList *progress) {
  switch (kind) {
  case kSysLog:
    ShowRequestFileUnavailable(RequestKind::SysLog, progress);
    return;
  case kSmtp:
    ShowRequestFileUnavailable(RequestKind::Smtp, progress);
    return;
  case kHttp:
    ShowRequestFileUnavailable(RequestKind::Http, progress);
    return;
  default:
    showLaunchFailure(progress);
  }
}

// Writes the copy afresh: programs may run it, nobody else may read it.
bool writeCopy(const std::string &path, const std::string &text, bool runnable) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, runnable ? 0700 : 0600);
  if (fd < 0)
    return false;
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return close(fd) == 0;
}

CopyForm formOf(int kind) {
  if (kind == kCommand)
    return CopyForm::Shell;
  if (kind == kScript)
    return CopyForm::Script;
  return CopyForm::Request;
}

// Sends the copy as the request of its kind (SysLog, SMTP, HTTP); true when sent.
bool runRequest(int kind, const std::string &copy, const vltr::ProgressList *progress) {
  switch (kind) {
  case kSysLog:
    show(progress, "Processing Alert Engine SysLog request ...");
    return AlertEngine_SysLog(copy, progress) != 0;
  case kSmtp:
    show(progress, "Processing Alert Engine SMTP (e-mail) request ...");
    return AlertEngine_SMTP(copy, progress) != 0;
  default:
    show(progress, "Processing Alert Engine HTTP (web) request ...");
    return AlertEngine_HTTP(copy, progress) != 0;
  }
}

// Starts the copy as a hidden process and waits for it at most
// ActionTimeout; false when it could not be started (raised).
bool runProgram(int kind, const std::string &copy, const std::string &parameters,
                const std::vector<std::string> &environment, const vltr::ProgressList *progress) {
  const char *prefix = kind == kCommand ? "CMD /c" : "CScript /nologo";
  const std::string commandLine = std::string(prefix) + " \"" + copy + "\" " + parameters;
  report("Running command " + commandLine);
  const base::ProcessState &host = base::processState();
  process::Child child;
  if (int error = process::Start(commandLine, host.settings.home, host.traceMode.load(), &child,
                                 environment);
      error != 0) {
    raise("RunAlertEngine",
          "Unable to launch the command or script " + commandLine + ". The return code was " +
              std::to_string(error),
          progress);
    showLaunchFailure(progress);
    return false;
  }
  show(progress, "Waiting for script or batch file to complete ...");
  const std::uint32_t seconds = ReadActionTimeout();
  report("Waiting for command to complete - timeout is " + std::to_string(seconds) + "secs. ...");
  // Left running past the time-out; the child is reaped when it ends.
  child.wait(&host.stopEvent, static_cast<std::int64_t>(seconds) * 1000);
  return true;
}

} // namespace

std::string AlertEngineKeyPath() {
  return settings::keyPath(settings::Key::AlertEngine);
}

std::uint32_t ReadActionTimeout() {
  return settings::readNumber(settings::kActionTimeout);
}

bool RunAlertEngine(int kind, const alerting::AlertRecord &record, const std::string &fileEntry,
                    const vltr::ProgressList *progress) {
  const KindNames *names = namesOf(kind);
  if (names == nullptr)
    return false;
  show(progress, "Compiling file/script ...");
  report("Preparing the command " + fileEntry);
  std::string path;
  std::string parameters;
  SplitScriptSpecification(fileEntry, &path, &parameters);

  const PlacemarkerValues values =
      alerting::PlacemarkerValuesFor(record, alerting::FormatAlertTime());
  const std::string copy = base::processState().settings.home + "/" +
                           std::to_string(static_cast<long>(getpid())) + "." + names->ext;

  report("Compiling ...");
  unlink(copy.c_str());
  std::optional<std::string> source = readSource(path);
  if (!source && !parameters.empty())
    source = readSource(path + " " + parameters); // a path with blanks but without quotes
  // Logged alike whether the file cannot be read or its copy cannot be
  // written; a test tells the two apart for the user.
  const std::string failure = "An error occurred while processing Alert Engine script " + path;
  if (!source) {
    raise("RunAlertEngine", failure, progress);
    showUnavailable(kind, progress);
    return false;
  }
  const ExpandedCopy expanded =
      ExpandCopy(formOf(kind), record.errorType, *source, values, PlacemarkerDateFormat());
  if (!writeCopy(copy, expanded.text, kind == kCommand || kind == kScript)) {
    raise("RunAlertEngine", failure, progress);
    show(progress, "Error: Parameter substitution failed ...");
    return false;
  }

  if (names->server != nullptr) {
    const bool sent = runRequest(kind, copy, progress);
    if (!sent)
      raise("RunAlertEngine",
            std::string("An error occurred whilst the Alert Engine attempted to log an alert to "
                        "the ") +
                names->server + " using the file " + path +
                ". Please check the Velorin log file & Configuration Utility settings",
            progress);
    unlink(copy.c_str());
    show(progress, "Processing complete ...");
    // The service counts a request file as run even when it failed; a test
    // tells the user whether it arrived.
    return progress == nullptr || sent;
  }
  show(progress, "Running Alert Engine script or batch file ...");
  bool started = runProgram(kind, copy, parameters, expanded.environment, progress);
  unlink(copy.c_str());
  if (started)
    show(progress, "Processing complete ...");
  return started;
}

void SendAlertViaAlertEngine(const alerting::AlertRecord &record) {
  const int autoResponse = record.path.empty() ? 0
                                               : profile::getInt(alerting::kRecordSection,
                                                                 "Auto-Response", 0, record.path);
  if (autoResponse == 1 && base::processState().settings.notifyRunningActions != 2) {
    report("Auto-response triggered - no notification required");
    return;
  }
  const std::string key = AlertEngineKeyPath();
  const std::uint32_t alertMask = static_cast<std::uint32_t>(record.alertLevel);
  for (const KindNames &names : kKinds) {
    for (int n = 1;; ++n) {
      std::uint32_t levelMask = 0;
      if (settings::fetchNumber(names.level, &levelMask, {.number = n}) != settings::Outcome::Ok)
        break;
      if (alertMask != kAllLevels && (alertMask & levelMask) == 0)
        continue;
      std::string fileEntry;
      if (settings::fetchText(names.file, &fileEntry, {.number = n}) != settings::Outcome::Ok ||
          fileEntry.empty()) {
        alerting::NotifyInternalError(
            1, kConfigurationErrorTitle, kInternalErrorSource,
            "One or more Trelli Monitor Alert Engine files cannot be run due to "
            "missing configuration entries. Please verify these settings using "
            "the Configuration Utility");
        continue;
      }
      if (alerting::IsContactWindowOpen(key, settings::describe(names.file).name, n) != 1)
        continue;
      if (!RunAlertEngine(names.kind, record, fileEntry))
        logError("SendAlertViaAlertEngine",
                 "An error occurred within the Alert Engine whilst processing the file " +
                     fileEntry + ". One or more alerts may not have been sent");
    }
  }
}

int SendAlertViaAlertEngine(const std::string &recordPath) {
  vltr::alertengine::SendAlertViaAlertEngine(vltr::alerting::ReadAlertRecord(recordPath));
  return 1;
}

int RunAlertEngine(int kind, const std::string &recordPath, const std::string &fileEntry) {
  return vltr::alertengine::RunAlertEngine(kind, vltr::alerting::ReadAlertRecord(recordPath),
                                           fileEntry)
             ? 1
             : 0;
}

void SplitScriptSpecification(const std::string &fileEntry, std::string *path,
                              std::string *parameters) {
  parameters->clear();
  bool quoted = false;
  for (std::size_t at = 0; at < fileEntry.size(); ++at) {
    const char c = fileEntry[at];
    if (c == '"' && !quoted) {
      quoted = true;
      continue;
    }
    if (c == '"' && quoted) {
      // The path ends with the closing quote; the character after it goes.
      *path = fileEntry.substr(0, at + 1);
      if (at + 2 <= fileEntry.size())
        *parameters = fileEntry.substr(std::min(at + 2, fileEntry.size()));
      return;
    }
    if (c == ' ' && !quoted) {
      *path = fileEntry.substr(0, at);
      *parameters = fileEntry.substr(at + 1);
      return;
    }
  }
  *path = fileEntry;
}

} // namespace vltr::alertengine
