// Sending what a request file says: one SysLog datagram, one e-mail or one
// HTTP request. Each handler logs its own failure; RunAlertEngine turns a
// failure into the file's internal error.
#include "alertengine/request_files.h"

#include "alerting/alert_record.h"
#include "alerting/alert_settings.h"
#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "network/http_client.h"
#include "network/smtp_client.h"
#include "network/syslog_sender.h"
#include "runtime/activity_feed.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace vltr::alertengine {

namespace {

constexpr const char *kModule = "vlTRAlertEngine";
// Passed as the reply wait to vlHTTP_SendRequestWithTextReturn, the same for every HTTP file.
constexpr int kResponseWaitSeconds = 120;
// Size limits passed with the error text and response buffers; the response limit bounds what the
// success and error text checks further down can search.
constexpr std::size_t kErrorTextSize = 260;
constexpr std::size_t kResponseSize = 4999;

void logError(const char *function, const std::string &text) {
  vlLog_Line(kLogError, kModule, function, "s", text);
}

void report(const std::string &text) {
  runtime::PublishActivity(runtime::kActivityAlertEngine, text);
}

// Shows the lines in the test's progress list, if there is one.
void show(const vltr::ProgressList *progress, std::initializer_list<const char *> lines) {
  // With no list, or a list that holds no target, nothing is shown; the handlers call this on
  // every path, including the hook's runs that have no test.
  if (progress == nullptr || !*progress)
    return;
  for (const char *line : lines)
    (*progress)(line);
}

// The copy's text, or nothing (logged) when it cannot be opened.
std::optional<std::string> readCopy(const char *function, const std::string &path) {
  // Binary mode keeps the copy's bytes and line ends exactly as the expansion wrote them, so
  // ParseRequestFile sees the same text that was written.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    logError(function, "Unable to open the temporary Alert Engine file " + path +
                           ". The file does not exist");
    return std::nullopt;
  }
  std::ostringstream text;
  // Reads the whole copy in one go; an empty copy still yields an empty string, not nothing.
  text << in.rdbuf();
  return text.str();
}

// What a test shows for a file that cannot be read, or for a line that
// refuses it, per kind.
void showRefusal(const vltr::ProgressList *progress, RequestKind kind, const std::string &reason) {
  // An empty reason means the copy could not be read at all. Otherwise the reason is the invalid
  // line from ParseRequestFile, matched by its prefix. A reason with none of these prefixes is
  // only logged by readRequest and shows nothing here.
  const bool smtp = kind == RequestKind::Smtp;
  const bool http = kind == RequestKind::Http;
  if (reason.empty()) {
    ShowRequestFileUnavailable(kind, progress);
  } else if (reason.starts_with("Invalid port")) {
    show(progress, {smtp   ? "Error: The SMTP Port is invalid ..."
                    : http ? "Error: The HTTP Port is invalid ..."
                           : "Error: Thes pecified port number is invalid ...",
                    "Please check the TR-Port entry in the file."});
  } else if (reason.starts_with("Invalid method")) {
    show(progress,
         {"Error: Invalid HTTP request made ...", "Please check the TR-Method entry in the file."});
  } else if (reason.starts_with("Invalid HTTP Result")) {
    show(progress, {"Error: The HTTP Result is invalid ...",
                    "Please check the TR-HTTPResult entry in the file is numeric."});
  }
}

// The parsed copy, or nothing when it could not be read or a line ended it.
std::optional<RequestFile> readRequest(const char *function, RequestKind kind,
                                       const std::string &path,
                                       const vltr::ProgressList *progress) {
  // readCopy has already logged the failure, so only the test's lines are added here.
  std::optional<std::string> text = readCopy(function, path);
  if (!text) {
    showRefusal(progress, kind, {});
    return std::nullopt;
  }
  RequestFile file = ParseRequestFile(kind, *text);
  // A non-empty invalid text means parsing stopped at that line. The same text is logged and used
  // to pick the lines the test shows.
  if (!file.invalid.empty()) {
    logError(function, file.invalid);
    showRefusal(progress, kind, file.invalid);
    return std::nullopt;
  }
  return file;
}

} // namespace

void ShowRequestFileUnavailable(RequestKind kind, const vltr::ProgressList *progress) {
  switch (kind) {
  case RequestKind::Smtp:
    show(progress, {"Error: SMTP file is unavailable ...",
                    "Please check that the file exists and the appropriate permissions allow it "
                    "to be read."});
    return;
  case RequestKind::Http:
    show(progress, {"Error: HTTP file is unavailable ...",
                    "Please check the file exists and that the available permissions allow it "
                    "to be read."});
    return;
  case RequestKind::SysLog:
    show(progress, {"Error: The SysLog file is unavailable ...",
                    "Please check that the file exists and the available permissions allow it "
                    "to be read."});
    return;
  }
}

int AlertEngine_SysLog(const std::string &path, const vltr::ProgressList *progress) {
  const char *function = "AlertEngine_SysLog";
  report("Processing SysLog file " + path);
  std::optional<RequestFile> file = readRequest(function, RequestKind::SysLog, path, progress);
  if (!file)
    return 0;
  // The lines are joined with no separator, so the message is empty only when the file has no
  // message lines or all of them are empty.
  const std::string message = SysLogMessage(*file);
  // The message is checked before the server. A file lacking both reports only the missing message
  // text.
  if (message.empty()) {
    show(progress, {"Error: Message text is missing ...",
                    "Please check that the error text is included within the file."});
    logError(function, "Insufficient data available to send SysLog message - message text was "
                       "not specified");
    return 0;
  }
  if (file->server.empty()) {
    show(progress, {"Error: SysLog server name is missing ...",
                    "Please check that TR-Server entry within the file."});
    logError(function, "Insufficient data available to send SysLog message - SysLog server "
                       "name/address was not specified");
    return 0;
  }
  report("Sending details to the SysLog server " + file->server);
  show(progress, {"Sending SysLog message ..."});
  // The sender's result is returned as it stands and becomes this handler's 1 or 0.
  return vlTRSysLog_Send(progress, file->server, file->port, file->facility, file->severity,
                         vltr::alerting::AlertComputerName(), message);
}

int AlertEngine_SMTP(const std::string &path, const vltr::ProgressList *progress) {
  const char *function = "AlertEngine_SMTP";
  report("Processing the SMTP file " + path);
  std::optional<RequestFile> file = readRequest(function, RequestKind::Smtp, path, progress);
  if (!file)
    return 0;
  const std::string body = SmtpBody(*file);
  // Holds the first unmet need, in the order body, recipients, server, sender; only that one is
  // shown and logged. A file with a body but neither TR-SendTo nor TR-Server reports only the
  // missing recipients.
  const char *missing = nullptr;
  if (body.empty()) {
    missing = "message text was not specified";
    show(progress, {"Error: No e-mail message has been specified ...",
                    "Please check that the e-mail message text is entered in the file."});
  } else if (!file->hasRecipients) {
    missing = "no recipients were specified";
    show(progress, {"Error: No e-mail recipients have been specified ...",
                    "Please check the TR-SendTo entry in the file."});
  } else if (file->server.empty()) {
    missing = "SMTP server name/address was not specified";
    show(progress, {"Error: No SMTP (e-mail) server has been specified ...",
                    "Please check the TR-Server entry in the file."});
  } else if (file->sender.empty()) {
    missing = "no sending e-mail address was specified";
    show(progress, {"Error: No e-mail sender has been specified ...",
                    "Please check the TR-SendFrom entry in the file."});
  }
  if (missing != nullptr) {
    logError(function,
             std::string("Insufficient data available to send SMTP message - ") + missing);
    return 0;
  }
  // A file that names the default server reaches it as e-mail alerts do.
  vltr::SmtpOptions options;
  // A false result ends the send with 0 and nothing logged in this function. Otherwise options
  // carries the relay settings when the file's server is the default one.
  if (!vltr::alerting::RelayOptionsFor(vltr::alerting::ReadSmtpDefaults(), file->server,
                                       "the TR-SendFrom: line of the SMTP file", &options))
    return 0;
  report("Sending  details to the SMTP server " + file->server);
  show(progress, {"Sending SMTP message ..."});
  // The file's server is passed in both server positions, with the sender, recipients, subject and
  // CR LF-joined body taken from the file.
  return vlTRNotify_SMTPConnectAndSend(file->server, file->server, file->port, file->sender,
                                       file->recipients, file->subject, body, progress, options);
}

int AlertEngine_HTTP(const std::string &path, const vltr::ProgressList *progress) {
  const char *function = "AlertEngine_HTTP";
  report("Processing the HTTP file " + path);
  std::optional<RequestFile> file = readRequest(function, RequestKind::Http, path, progress);
  if (!file)
    return 0;
  if (file->server.empty()) {
    show(progress, {"Error: No HTTP Server has been specified ...",
                    "Please check the TR-HTTPServer entry in the file."});
    logError(function,
             "Insufficient data available to send HTTP message - no HTTP Server was specified");
    return 0;
  }
  if (!file->hasUrl) {
    show(progress,
         {"Error: No URL has been specified ...", "Please check the TR-URL entry in the file."});
    logError(function, "Insufficient data available to send HTTP message - no URL was specified");
    return 0;
  }
  // Stays 0 until vlHTTP_ConnectEx fills it; every return after a successful connect disconnects
  // it first.
  VLIPHANDLE handle = 0;
  show(progress, {"Connecting to the HTTP Server ..."});
  if (!vlHTTP_ConnectEx(&handle, file->server, file->port)) {
    show(progress, {"Error: Unable to connect to the HTTP Server ...",
                    "Please check the specified HTTP server name is correct, running",
                    "& accessible over the network."});
    logError(function, "Unable to connect to the HTTP server " + file->server + " on port " +
                           std::to_string(file->port) + ". The HTTP alert could not be sent");
    return 0;
  }

  // ParameterString puts "&" before every parameter, so a non-empty result always starts with "&".
  const std::string params = ParameterString(file->params);
  // The URL is percent-encoded as a whole: "/alert page" becomes "/alert%20page", and a "?"
  // written in TR-URL becomes "%3f". Parameters are therefore joined here, not through the URL.
  std::string target = PercentEncode(file->url);
  std::string body;
  int method = vltr::http::kPost;
  if (!file->post && !params.empty()) {
    method = vltr::http::kGet;
    // Skipping the first character drops the leading "&". With parameters "&a=1&b=2" and target
    // "/x", the target becomes "/x?a=1&b=2".
    target.append("?").append(params, 1);
    report("Sending GET request (with parameters) to HTTP server " + file->server);
  } else if (!file->post) {
    method = vltr::http::kGet;
    report("Sending GET request to HTTP server " + file->server);
  } else {
    // A POST sends the parameter string as the body with its leading "&" kept; with no parameters
    // the body is empty.
    body = params;
    report("Sending POST request to HTTP server " + file->server);
  }
  // Positional aggregate initialisation: the order here must follow the member order of
  // RequestHeaders, with connection before agent and version last.
  const vltr::http::RequestHeaders headers{
      file->contentType, file->acceptLanguage, file->acceptCharset, file->acceptEncoding,
      file->connection,  file->agent,          file->httpVersion};
  std::string errorText;
  std::string response;
  std::string request;
  show(progress, {"Sending URL to the server ..."});
  // request receives the text that was sent, so each failure below can log it.
  if (!vlHTTP_SendRequestWithTextReturn(handle, method, file->server, target, headers, body,
                                        &errorText, kErrorTextSize, &response, kResponseSize,
                                        kResponseWaitSeconds, &request)) {
    std::string line = "Unable to access the requested URL " + target + ". The error was " +
                       errorText + ". The HTTP alert cannot be sent.";
    if (!request.empty())
      line += " The original request was " + request;
    logError(function, line);
    show(progress, {"Error: Unable to access the URL - an error was received from the server ...",
                    "Please check the specified HTTP server, URL & parameters are correct."});
    // The connection is closed on failure too, before returning.
    vlHTTP_DisconnectEx(handle);
    return 0;
  }
  vlHTTP_DisconnectEx(handle);
  show(progress, {"Call successful, checking results ..."});

  // Appended to every failed result check below, so the log shows what was sent alongside the
  // reply.
  const std::string original = ". The original request was " + request;
  // An expected result of 0 means no TR-HTTPResult check, and the status code is not read at all.
  if (file->expectedResult != 0) {
    int code = 0;
    // A reply whose status code cannot be read returns 0 with no log line or progress line here.
    if (!ReadHTTPStatusCode(&response, &code, nullptr, 0))
      return 0;
    if (code != file->expectedResult) {
      // The progress list is called directly because the second line is built at run time, while
      // show takes only fixed strings.
      if (progress != nullptr && *progress) {
        (*progress)("Error: The specified HTTP Result was not returned by the server ...");
        (*progress)("The web server returned HTTP Error " + std::to_string(code) + ".");
      }
      logError(function, "The HTTP alert was sent but the expected HTTP return code (" +
                             std::to_string(file->expectedResult) +
                             ") was not found in the result: " + response + original);
      return 0;
    }
  }
  // The error text matches in any letter case, while the success text below must match exactly.
  // The error text is checked first, so a reply holding both fails as an error.
  if (!file->errorText.empty() && ascii::containsIgnoringCase(response, file->errorText)) {
    show(progress, {"Error: The specified error text was returned by the server ..."});
    logError(function, "The HTTP alert was sent but the error text was found in the result: " +
                           response + original);
    return 0;
  }
  if (!file->successText.empty() && response.find(file->successText) == std::string::npos) {
    show(progress, {"Error: The expected response text was not returned by the server ...",
                    "Please check the specified response text is correct & confirm the",
                    "response received in the log file"});
    logError(function,
             "The HTTP alert was sent but the success text was not found in the result: " +
                 response + original);
    return 0;
  }
  // Reached only when the connect and send succeeded and every check the file configured has
  // passed.
  return 1;
}

} // namespace vltr::alertengine
