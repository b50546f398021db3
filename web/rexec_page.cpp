// The virtual command session page: a local account logs on through PAM and
// runs commands as itself, with a time-out, a no-wait option and a cancel
// button; the disabled page where EnableRExecSessions is 0.
//
// The session keeps the account's password between requests, so each run
// logs on afresh and logs off at the end of the request. A run, a cancel
// and a log-off happen only when the request carries the session's token,
// so another site's page cannot make a logged-on browser run anything.
// Everything the page shows from the request or the commands is escaped.
#include "web/rexec_page.h"

#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "web/html_text.h"
#include "web/logon_throttle.h"
#include "web/page_builders.h"
#include "web/page_frame.h"
#include "web/permissions.h"
#include "web/request.h"
#include "web/rexec_run.h"
#include "web/sessions.h"
#include "web/template_fill.h"
#include "web/web_state.h"

#include <charconv>
#include <strings.h>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRSharedHTML";
constexpr const char *kFunction = "BuildHTMLRemoteExecFile";
constexpr const char *kPageTitle = "Trelli Monitor - Virtual Command Session";
constexpr long kDefaultTimeout = 30;
constexpr const char *kNotRunCommands = "[Press your Browser Back Button to retrieve previous "
                                        "commands]";

// A whole decimal number of at most nine digits, else nullopt.
std::optional<long> wholeNumber(const std::optional<std::string> &text) {
  if (!text || text->empty() || text->size() > 9)
    return std::nullopt;
  long value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 0)
    return std::nullopt;
  return value;
}

// The message of a run, cancel or log-off without the session's token.
std::string refusedMessage() {
  return "<font color=\"#D3302C\">The request was not carried out: it did not come from a page "
         "of this session. Please use the buttons of the page ...</font><br>";
}

// What the page does with a request, before its template is filled.
struct RExecOutcome {
  RExecForm form;
  bool loggedOn = false;
  bool commandsRan = false;
  bool commandsNotRun = false;
  std::string message;
  std::string resultLine;
  std::string results;
  std::string commandsReadBack;
  std::optional<long> timeoutUsed;
};

// Runs the commands of a logged-on request (step 3 of the page).
void runCommands(PageRequest &request, const std::string &cookie, const base::LogonToken &token,
                 RExecOutcome *outcome) {
  const RExecForm &form = outcome->form;
  std::string sessionCookie = cookie;
  if (ManageWebSessions(kSessionIsRunning, &sessionCookie, request.address) == 1) {
    ManageWebSessions(kSessionCancelProcess, &sessionCookie, request.address);
    outcome->message += "The active command, which was already running has now been "
                        "cancelled.<br>Please click the Back button to repeat the original request "
                        "or re-submit new commands now ...<br>";
    outcome->commandsNotRun = true;
    return;
  }
  const std::string &htmlDirectory = base::processState().settings.htmlTargetDirectory;
  const RemoteRunFiles files = RemoteRunFileNames(htmlDirectory);
  DeleteRemoteRunFiles(files);
  if (!CreateOutputFile(files.batch, form.commands)) {
    vlLog_Line(kLogError, kModule, kFunction, "sss", "Unable to create required files below ",
               htmlDirectory, ". The command(s) cannot be run at this time");
    outcome->message += "An internal error has prevented the commands from being run. Please "
                        "retry the request again. If the problem persists, please contact your "
                        "System Administrator. The server's log file may contain additional "
                        "information on this error ...<br>";
    outcome->commandsNotRun = true;
    DeleteRemoteRunFiles(files);
    return;
  }
  ManageWebSessions(kSessionSetRunning, &sessionCookie, request.address);
  const long result =
      RunRemoteCommand(token, cookie, request.address, files, form.timeout, form.dontWait);
  ManageWebSessions(kSessionClearRunning, &sessionCookie, request.address);
  outcome->timeoutUsed = form.timeout;
  outcome->resultLine = RemoteResultLine(result, form.dontWait);
  // At shutdown the files are gone already; nothing is left to read.
  if (result != kRunShutdown) {
    outcome->results = ReadRemoteResults(files, &outcome->commandsReadBack);
    outcome->commandsRan = true;
  }
  DeleteRemoteRunFiles(files);
}

// Handles the buttons and the logon (step 2), runs the commands (step 3)
// and logs off again (step 4).
RExecOutcome handleRequest(PageRequest &request, const std::string &sessionCookie) {
  RExecOutcome outcome;
  outcome.form = ReadRExecForm(request.parameters);
  RExecForm &form = outcome.form;
  std::string cookie = sessionCookie;
  const bool tokenOk = HasSessionToken(request);
  base::LogonToken token;

  if (form.cancel) {
    if (!tokenOk) {
      LogTokenRefusal(kModule, kFunction, "A cancel of a remote command", request.address);
      outcome.message = refusedMessage();
    } else if (ManageWebSessions(kSessionCancelProcess, &cookie, request.address) == 1) {
      outcome.message = "The job was successfully cancelled ...";
    } else {
      outcome.message = "The current job could not be cancelled. It may not/no longer be "
                        "running<br>or may no longer be associated with this session ... <br>";
    }
    std::string stored;
    outcome.loggedOn =
        ManageWebSessions(kSessionGetPassword, &cookie, request.address, &stored) == 1 &&
        !stored.empty() && !form.user.empty();
  } else if (form.logoff && tokenOk) {
    // The account's commands end with its logon.
    ManageWebSessions(kSessionCancelProcess, &cookie, request.address);
    ManageWebSessions(kSessionClearPassword, &cookie, request.address);
    form.user.clear();
    form.password.clear();
    form.commands.clear();
    form.commandsSent = false;
    cookie.clear();
  } else if (form.logoff) {
    LogTokenRefusal(kModule, kFunction, "A log-off of the remote session", request.address);
    outcome.message = refusedMessage();
  } else if (const long wait = form.user.empty() ? 0 : LogonRefusedFor(request.address); wait > 0) {
    // Too many failed logons from this address: not tried, answered at once.
    outcome.message = "<font color=\"#D3302C\">Too many failed logons have come from your "
                      "address. Please try again in " +
                      std::to_string(wait) + " seconds ...</font><br>";
  } else if (!form.user.empty()) {
    std::string stored;
    const bool haveStored =
        ManageWebSessions(kSessionGetPassword, &cookie, request.address, &stored) == 1 &&
        !stored.empty();
    const std::string &password = haveStored ? stored : form.password;
    // The account's right is granted only once its password has been
    // checked (the adjust flag), never for a name alone.
    const int adjust = base::processState().settings.autoAdjustPrivileges ? 1 : 0;
    if (LogonToUserAndLoadProfile(1, 1, ".", form.user, password, &token, adjust) == 1) {
      outcome.loggedOn = true;
      if (!haveStored)
        ManageWebSessions(kSessionSetPassword, &cookie, request.address, &form.password);
    } else {
      // A stored password that no longer works (changed, or another
      // account's) must not lock the session out: the next logon asks again.
      if (haveStored)
        ManageWebSessions(kSessionClearPassword, &cookie, request.address);
      vlLog_Line(kLogError, kModule, kFunction, "ss", "An error occurred logging on as user ",
                 form.user);
      RecordLogonFailure(request.address, kModule, kFunction);
      outcome.message = "Unable to logon using the above logon details (or your prev. logon has "
                        "timed out). Please re-enter your logon<br>details and ensure that your "
                        "user is defined on this server ...<br>";
    }
  } else {
    outcome.message = "Please enter your User and Password (for security, the ID must reside on "
                      "this server) ...<br>";
  }

  if (form.commandsSent && !token)
    outcome.commandsNotRun = true;
  if (token && !form.commands.empty() && form.timeoutSent) {
    if (tokenOk) {
      runCommands(request, sessionCookie, token, &outcome);
    } else {
      LogTokenRefusal(kModule, kFunction, "A remote command run", request.address);
      outcome.message += refusedMessage();
      outcome.commandsNotRun = true;
    }
  }
  if (token)
    LogonToUserAndLoadProfile(0, 1, ".", form.user, "", &token, 0);
  return outcome;
}

} // namespace

RExecForm ReadRExecForm(const std::optional<std::string> &parameters) {
  RExecForm form;
  if (!parameters)
    return form;
  auto value = [&](std::string_view name) { return FindDecodedParameterValue(*parameters, name); };
  form.user = value("hUserID").value_or("");
  form.password = value("hPassword").value_or("");
  const std::optional<std::string> commands = value("hCommands");
  form.commandsSent = commands.has_value() && !commands->empty();
  form.commands = commands.value_or("");
  const std::optional<std::string> timeout = value("hTimeout");
  form.timeoutSent = timeout.has_value();
  form.timeoutText = timeout.value_or("");
  form.timeout = wholeNumber(timeout).value_or(kDefaultTimeout);
  const std::optional<std::string> dontWait = value("hDontWait");
  form.dontWait = dontWait && strcasecmp(dontWait->c_str(), "ON") == 0;
  auto rows = [&](std::string_view name, int fallback) {
    std::optional<long> number = wholeNumber(value(name));
    return number && *number >= 1 && *number <= 500 ? static_cast<int>(*number) : fallback;
  };
  form.outputLines = rows("hOutputLines", 15);
  form.commandLines = rows("hCommandLines", 10);
  form.run = value("RunBtn").has_value();
  form.cancel = value("CancelBtn").has_value();
  form.logoff = value("LogoffBtn").has_value();
  return form;
}

std::string RemoteResultLine(long result, bool dontWait) {
  if (result == kRunTimedOut)
    return "<b>The command timed out before completing</b>";
  if (result == kRunFailed)
    return "<b>An error prevented the command from being run</b>";
  if (result != 0)
    return "The command returned the code " + std::to_string(result) +
           ". Any results are shown below.";
  return dontWait ? "The command executed successfully."
                  : "The command executed successfully. The results are shown below.";
}

std::string RExecLoggedOnCells(bool loggedOn, const std::string &user, RExecCell cell) {
  const std::string name = HtmlEscape(user);
  switch (cell) {
  case RExecCell::UserId:
    return loggedOn ? "<b>" + name + "</b>"
                    : "<input type=\"text\" name=\"hUserID\" size=\"24\" value=\"" + name + "\">";
  case RExecCell::LoggedOn:
    return loggedOn
               ? "<input type=\"submit\" name=\"LogoffBtn\" value=\"Logoff the Remote "
                 "Session (user " +
                     name + ")\"><input type=\"hidden\" name=\"hUserID\" value=\"" + name + "\">"
               : "[You are not logged on]";
  case RExecCell::Password:
    return loggedOn ? "N/A" : "<input type=\"password\" name=\"hPassword\" size=\"24\">";
  }
  return "";
}

int BuildHTMLRemoteExecFile(PageRequest &request) {
  std::string cookie = request.cookieOut != nullptr ? *request.cookieOut : "";
  if (!ManageWebSessions(kSessionTouch, &cookie, request.address)) {
    vlLog_Line(kLogError, kModule, kFunction, "s",
               "Internal Error - session details missing for session " + cookie +
                   ". The user is not be logged on. Processing cannot continue with this page");
    return 0;
  }
  const RExecOutcome outcome = handleRequest(request, cookie);
  const RExecForm &form = outcome.form;

  const PageFrame frame = StartPageFrame(request, "TRRExec", kPageTitle, FrameRefresh::NotShown);
  request.page = FramedPage(
      EmbeddedPageTemplate("rexec"), frame, [&](const std::string &marker, std::ostream &page) {
        if (marker == "USERID")
          page << RExecLoggedOnCells(outcome.loggedOn, form.user, RExecCell::UserId);
        else if (marker == "LOGGEDON")
          page << RExecLoggedOnCells(outcome.loggedOn, form.user, RExecCell::LoggedOn);
        else if (marker == "PASSWORD")
          page << RExecLoggedOnCells(outcome.loggedOn, form.user, RExecCell::Password);
        else if (marker == "MESSAGE")
          page << outcome.message;
        else if (marker == "NOCOMMANDROWS" || marker == "COMMANDLINES")
          page << form.commandLines;
        else if (marker == "COMMANDS")
          page << (outcome.commandsRan      ? HtmlEscape(outcome.commandsReadBack)
                   : outcome.commandsNotRun ? kNotRunCommands
                                            : "");
        else if (marker == "TIMEOUT")
          page << (outcome.timeoutUsed ? std::to_string(*outcome.timeoutUsed)
                   : form.timeoutSent  ? HtmlEscape(form.timeoutText)
                                       : std::to_string(kDefaultTimeout));
        else if (marker == "DONTWAIT")
          page << (form.dontWait ? "CHECKED" : "");
        else if (marker == "OUTPUTLINES" || marker == "NORESULTSROWS")
          page << form.outputLines;
        else if (marker == "PREVRESULT")
          page << (outcome.resultLine.empty() ? "N/A" : outcome.resultLine);
        else if (marker == "RESULTS")
          page << (!outcome.commandsRan      ? ""
                   : outcome.results.empty() ? "[The Command Returned No Output]"
                                             : HtmlEscape(outcome.results));
        else
          return Marker::Shared;
        return Marker::Written;
      });
  return 1;
}

int BuildHTMLRExecDisabledFile(PageRequest &request) {
  const PageFrame frame = StartPageFrame(request, "TRRExec", kPageTitle, FrameRefresh::NotShown);
  request.page = FramedPage(EmbeddedPageTemplate("rexec_disabled"), frame, nullptr);
  return 1;
}

int BuildVirtualSessionPage(PageRequest &request) {
  if (webState().settings.enableRemoteExecution)
    return BuildHTMLRemoteExecFile(request);
  vlLog_Line(kLogWarning, "vlTRWebSvr", "ProcessWebClientMessage", "s",
             "Attempt to access virtual session forbidden by installation");
  return BuildHTMLRExecDisabledFile(request);
}

} // namespace vltr::web
