// One run of the remote command page; see rexec_run.h. The command runs as
// "/bin/sh /dev/fd/3" with the script passed as descriptor 3 and owned by
// the account, so the account needs no access to the folders above it, and
// the output files are opened here, by the service, for the same reason.
#include "web/rexec_run.h"

#include "foundation/clock.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/command_groups.h"
#include "system/run_as.h"
#include "web/remote_commands.h"
#include "web/request.h"
#include "web/sessions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRSharedHTML";
constexpr int kReadTries = 10;
constexpr auto kReadRetryDelay = std::chrono::milliseconds(250);
// The most of the output, and of the errors, that a page shows.
constexpr std::size_t kResultLimit = 1024 * 1024;

// The file, tried up to kReadTries times; nullopt when never opened. A
// file longer than limit is cut there with a line that says so: a command
// may print without end until its time-out, and the page must still fit
// in the service's memory and a browser's.
std::optional<std::string> readWithRetries(const std::string &path,
                                           std::size_t limit = kResultLimit) {
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(kReadRetryDelay);
    std::ifstream in(path, std::ios::binary);
    if (!in)
      continue;
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.peek() != std::ifstream::traits_type::eof()) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      text += "\n[... cut: the first " + std::to_string(limit) + " bytes of " +
              (error ? std::string("more") : std::to_string(size)) + " are shown]\n";
    }
    return text;
  }
  return std::nullopt;
}

// A fresh output file for the command, readable by the service only.
int openForCommand(const std::string &path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The end of a run at the service's stop.
long shutdownResult(const RemoteRunFiles &files) {
  vlLog_Line(kLogProgress, kModule, "RunRemoteCommand", "s",
             "The Trelli Monitor is being shutdown");
  DeleteRemoteRunFiles(files);
  return kRunShutdown;
}

// The exit code the page shows for a wait status.
long exitCode(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return kRunFailed;
}

// Waits for the command's end, its time-out, a cancel or the service's stop.
// The session stays alive meanwhile: a page that waits is not idle, and the
// end of the session would end the command.
long waitForCommand(RemoteCommand &command, const RemoteRunFiles &files, const std::string &cookie,
                    const std::string &address) {
  // The stop event has no descriptor to poll: the wait goes in slices.
  constexpr int kSliceMs = 50;
  constexpr auto kTouchInterval = std::chrono::seconds(1);
  auto nextTouch = std::chrono::steady_clock::now() + kTouchInterval;
  for (;;) {
    if (std::chrono::steady_clock::now() >= nextTouch) {
      std::string sessionCookie = cookie;
      ManageWebSessions(kSessionTouch, &sessionCookie, address);
      nextTouch = std::chrono::steady_clock::now() + kTouchInterval;
    }
    if (base::processState().stopEvent.isSet()) {
      command.kill();
      return shutdownResult(files);
    }
    const process::TreeReport report = command.next(kSliceMs);
    switch (report.kind) {
    case process::TreeReport::Kind::None:
      continue;
    case process::TreeReport::Kind::Ended:
      return exitCode(report.status);
    case process::TreeReport::Kind::TimedOut:
      vlLog_Line(kLogError, kModule, "RunRemoteCommand", "sss", "The remote commands ",
                 command.commandLine(), " timed out. The process will be cancelled");
      return kRunTimedOut;
    case process::TreeReport::Kind::Killed:
      if (command.endedByShutdown())
        return shutdownResult(files);
      return exitCode(report.status);
    case process::TreeReport::Kind::Gone:
      break;
    }
    vlLog_Line(kLogError, kModule, "RunRemoteCommand", "ss", command.commandLine(),
               " returned an unexpected response");
    DeleteRemoteRunFiles(files);
    return kRunFailed;
  }
}

} // namespace

RemoteRunFiles RemoteRunFileNames(const std::string &htmlTargetDirectory) {
  const std::string thread = std::to_string(::gettid());
  const std::string folder = htmlTargetDirectory + "/RemoteExec/";
  return {folder + "RE_PRQ_" + thread + "_" + std::to_string(secondsSinceStart()) + ".bat",
          folder + thread + thread + ".out", folder + thread + thread + ".err"};
}

void DeleteRemoteRunFiles(const RemoteRunFiles &files) {
  for (const std::string *path : {&files.batch, &files.output, &files.error})
    std::remove(path->c_str());
}

using namespace vltr;

int CreateOutputFile(const std::string &path, const std::string &text) {
  std::string script;
  script.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      continue;
    script += text[i];
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < script.size();) {
    ssize_t n = ::write(fd, script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    written = n > 0;
    done += written ? static_cast<std::size_t>(n) : 0;
  }
  if (fd >= 0 && ::close(fd) != 0)
    written = false;
  if (!written) {
    vlLog_Line(kLogError, kModule, "CreateOutputFile", "ss", "Unable to open the file ", path);
    return 0;
  }
  return 1;
}

long RunRemoteCommand(const base::LogonToken &token, const std::string &cookie,
                      const std::string &address, const RemoteRunFiles &files, long timeout,
                      bool dontWait) {
  const char *function = "RunRemoteCommand";
  const std::string commandLine = "\"" + files.batch + "\" > " + files.output;
  if (!token) {
    vlLog_Line(kLogError, kModule, function, "ssss", "Unable to run the command ", commandLine,
               ". The error code returned was ", std::to_string(EPERM));
    return kRunFailed;
  }
  const accounts::Account &account = token->account();
  int error = 0;
  const int script = ::open(files.batch.c_str(), O_RDONLY | O_CLOEXEC);
  const int output = openForCommand(files.output);
  const int errors = openForCommand(files.error);
  if (script < 0 || output < 0 || errors < 0)
    error = errno;
  // The shell opens the script again through /dev/fd/3: it must be the account's.
  if (error == 0 && ::fchown(script, account.uid, account.gid) != 0)
    error = errno;
  // 0 waits without limit, for the page and for the commands alike.
  const std::int64_t limitMs = timeout > 0 ? std::int64_t{timeout} * 1000 : -1;
  process::ProcessTree tree;
  if (error == 0)
    error = accounts::StartTreeAsAccount(
        account, {"/bin/sh", "/dev/fd/3"},
        accounts::AccountEnvironment(account, token->sessionEnvironment()),
        {-1, output, errors, script}, limitMs, true, &tree);
  for (int fd : {script, output, errors})
    if (fd >= 0)
      ::close(fd);
  if (error != 0) {
    vlLog_Line(kLogError, kModule, function, "ssss", "Unable to run the command ", commandLine,
               ". The error code returned was ", std::to_string(error));
    return kRunFailed;
  }
  // Said once: an administrator who expects control groups learns why there are none.
  static std::atomic<bool> withoutGroupLogged{false};
  if (!tree.inGroup() && !withoutGroupLogged.exchange(true))
    vlLog_Line(kLogProgress, kModule, function, "ss",
               "Remote commands run without a control group of their own (none can be made "
               "below the directory \"",
               process::CommandGroupRoot() + "\"); a keeper process alone holds each together");
  const pid_t keeper = tree.keeper();
  const std::shared_ptr<RemoteCommand> command = KeepRemoteCommand(
      std::move(tree), FindParameterValue(cookie, kSessionCookieName).value_or(""), address,
      commandLine);
  if (!command)
    return shutdownResult(files);
  std::string sessionCookie = cookie;
  ManageWebSessions(kSessionStoreProcess, &sessionCookie, address, nullptr, keeper);
  if (dontWait) {
    ReleaseRemoteCommand(command);
    return 0;
  }
  const long result = waitForCommand(*command, files, cookie, address);
  // What the commands left running is the watcher's now.
  ReleaseRemoteCommand(command);
  return result;
}

std::string ReadRemoteResults(const RemoteRunFiles &files, std::string *commands) {
  const std::string script = readWithRetries(files.batch).value_or("");
  std::string results = readWithRetries(files.output).value_or("");
  const std::string errors = readWithRetries(files.error).value_or("");
  if (!errors.empty())
    results += "\n\n-------------- The Following Errors Occurred --------------\n\n" + errors;
  std::replace(results.begin(), results.end(), '\0', ' ');
  results += "\n\n--------------- Original Command(s) Follows ---------------\n\n" + script +
             "\n\n-----------------------------------------------------------\n";
  if (commands != nullptr)
    *commands = script;
  return results;
}

} // namespace vltr::web
