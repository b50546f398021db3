// The Alert Engine's request files: plain text in which keyword lines say
// where and how to send the alert (SysLog datagram, e-mail, HTTP request)
// and the other lines carry the message. Parsing is a pure function of the
// text, so the rules can be tested and fuzzed without a network; the
// handlers read the expanded copy, check what the kind needs and send.
#pragma once

#include "network/smtp_client.h"

#include <string>
#include <string_view>
#include <vector>

namespace vltr::alertengine {

enum class RequestKind { SysLog, Smtp, Http };

// What one request file says, after its keyword lines and defaults. Values
// are already cut at their limits.
struct RequestFile {
  // The first line that ended the reading (an invalid port, result code or
  // method): the error line to write. Empty when the file was read through.
  std::string invalid;

  std::string server; // TR-Server: (SysLog, SMTP) or TR-HTTPServer: without "http://"
  int port = 0;       // the kind's default when no TR-Port: line
  std::vector<std::string> messageLines; // SysLog and SMTP, in file order

  // SysLog
  int facility = 14;
  int severity = 1;

  // SMTP
  std::string sender;
  std::string recipients;
  bool hasRecipients = false;
  std::string subject;

  // HTTP
  std::string url;
  bool hasUrl = false;
  bool post = true;
  std::vector<std::string> params;
  int expectedResult = 0; // 0: no check
  std::string successText;
  std::string errorText;
  std::string contentType;
  std::string acceptLanguage;
  std::string acceptCharset;
  std::string acceptEncoding;
  std::string agent;
  std::string httpVersion;
  std::string connection;
};

RequestFile ParseRequestFile(RequestKind kind, std::string_view text);

// The SysLog message: the message lines joined without separator.
std::string SysLogMessage(const RequestFile &file);
// The e-mail body: the message lines joined with CR LF.
std::string SmtpBody(const RequestFile &file);

// Blank, "%", "&", "+" and "?" as "%" and two lower-case hex digits.
std::string PercentEncode(std::string_view text);
// The encoded parameters, each preceded by "&".
std::string ParameterString(const std::vector<std::string> &params);

// The two lines a test shows for a request file that cannot be read.
void ShowRequestFileUnavailable(RequestKind kind, const vltr::ProgressList *progress);

// Each handler reads the expanded copy at path and sends its request;
// 1 = sent (for HTTP: and the reply passed the file's checks), 0 = failure,
// already logged.
int AlertEngine_SysLog(const std::string &path, const vltr::ProgressList *progress = nullptr);
int AlertEngine_SMTP(const std::string &path, const vltr::ProgressList *progress = nullptr);
int AlertEngine_HTTP(const std::string &path, const vltr::ProgressList *progress = nullptr);

} // namespace vltr::alertengine
