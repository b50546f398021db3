// Reading request files: keywords, defaults, limits, message lines and the
// lines that end a file, without any network.
#include "alertengine/request_files.h"

#include <gtest/gtest.h>

using namespace vltr::alertengine;

namespace {

TEST(RequestParser, SysLogMessageAndKeywords) {
  // Keywords match regardless of case. Blanks before a keyword and after its colon are trimmed, a
  // trailing CR is dropped, and "#" lines are skipped.
  RequestFile file = ParseRequestFile(RequestKind::SysLog, "# a comment\n"
                                                           "  tr-server:   relay.example\r\n"
                                                           "disk\n"
                                                           "\n"
                                                           "   full\tignored\n"
                                                           "TR-SysLogFacility: 3\n"
                                                           "TR-SysLogSeverity: 4\n");
  EXPECT_EQ(file.invalid, "");
  EXPECT_EQ(file.server, "relay.example");
  EXPECT_EQ(file.port, 514);
  EXPECT_EQ(file.facility, 3);
  EXPECT_EQ(file.severity, 4);
  // Message lines lose their leading blanks and anything from a tab on. Empty lines add nothing,
  // and the rest join with no separator: "disk" + "full".
  EXPECT_EQ(SysLogMessage(file), "diskfull");

  // Without message lines the message is empty. Without facility and severity lines the defaults
  // are 14 and 1, and TR-Port overrides the default port 514.
  file = ParseRequestFile(RequestKind::SysLog, "# only\nTR-Server: x\nTR-Port: 1514\n");
  EXPECT_EQ(SysLogMessage(file), "");
  EXPECT_EQ(file.port, 1514);
  EXPECT_EQ(file.facility, 14);
  EXPECT_EQ(file.severity, 1);
}

TEST(RequestParser, SmtpBodyRecipientsAndLimits) {
  RequestFile file = ParseRequestFile(RequestKind::Smtp, "TR-Server: mail\n"
                                                         "TR-SendFrom: a@example.org\n"
                                                         "TR-SendTo: first@example.org\n"
                                                         "TR-SendTo: second@example.org, third\n"
                                                         "TR-Subject: " +
                                                             std::string(300, 's') +
                                                             "\n"
                                                             "line one\n"
                                                             "\n"
                                                             "line three\n");
  // The SMTP port defaults to 25.
  EXPECT_EQ(file.port, 25);
  EXPECT_TRUE(file.hasRecipients);
  // A later TR-SendTo replaces an earlier one, and its whole value, commas included, is kept.
  EXPECT_EQ(file.recipients, "second@example.org, third");
  // A 300-character subject is cut to 259 characters.
  EXPECT_EQ(file.subject, std::string(259, 's'));
  // Body lines join with CR LF, and an empty line is kept as an empty line.
  EXPECT_EQ(SmtpBody(file), "line one\r\n\r\nline three");
}

TEST(RequestParser, HttpKeywords) {
  RequestFile file = ParseRequestFile(RequestKind::Http, "TR-HTTPServer: HTTP://gw.example\n"
                                                         "TR-URL: /hooks/print alert\n"
                                                         "TR-Method: get\n"
                                                         "TR-Param: a=1\n"
                                                         "TR-Param: b=x y\n"
                                                         "this line is ignored\n"
                                                         "TR-HTTPResult: 201\n"
                                                         "TR-SuccessText: OK\n"
                                                         "TR-ErrorText: FAIL\n"
                                                         "TR-Agent: probe\n"
                                                         "TR-HTTPVer: HTTP/1.0\n"
                                                         "TR-ContentType: " +
                                                             std::string(120, 'c') + "\n");
  EXPECT_EQ(file.invalid, "");
  // The scheme is stripped whatever its case.
  EXPECT_EQ(file.server, "gw.example");
  // The HTTP port defaults to 80.
  EXPECT_EQ(file.port, 80);
  // "get" in lower case selects GET.
  EXPECT_FALSE(file.post);
  // The URL keeps its blank.
  EXPECT_EQ(file.url, "/hooks/print alert");
  EXPECT_EQ(file.params, (std::vector<std::string>{"a=1", "b=x y"}));
  EXPECT_EQ(ParameterString(file.params), "&a=1&b=x%20y");
  EXPECT_EQ(file.expectedResult, 201);
  EXPECT_EQ(file.successText, "OK");
  EXPECT_EQ(file.errorText, "FAIL");
  EXPECT_EQ(file.agent, "probe");
  EXPECT_EQ(file.httpVersion, "HTTP/1.0");
  // A 120-character content type is cut to 99 characters.
  EXPECT_EQ(file.contentType, std::string(99, 'c'));
  // Lines that are not keywords are dropped for HTTP.
  EXPECT_TRUE(file.messageLines.empty());

  file = ParseRequestFile(RequestKind::Http, "TR-HTTPServer: gw\nTR-URL: /\n");
  // Without TR-Method the request is POST, and without TR-HTTPResult no result code is expected
  // (0).
  EXPECT_TRUE(file.post);
  EXPECT_EQ(file.expectedResult, 0);
}

TEST(RequestParser, LinesThatEndTheFile) {
  struct Case {
    RequestKind kind;
    std::string text;
    std::string invalid;
  };
  const std::string port = "Invalid port found in Alert Script file. The ";
  // A port that is not a number, 0 or 70000 ends the file with a message naming the alert kind; so
  // do a result code that is not a number and a method other than GET or POST. "0", "postal" and
  // "2525 (relay)" are not rejected.
  const Case cases[] = {
      {RequestKind::SysLog, "TR-Port: syslog\n", port + "SysLog alert cannot be sent"},
      {RequestKind::Smtp, "TR-Port: 0\n", port + "SMTP alert cannot be sent"},
      {RequestKind::Http, "TR-Port: 70000\n", port + "HTTP alert cannot be sent"},
      {RequestKind::Http, "TR-HTTPResult: abc\n",
       "Invalid HTTP Result code found in Alert Script file. The HTTP alert cannot be sent"},
      {RequestKind::Http, "TR-Method: PUT\n",
       "Invalid method found in Alert Script file (must be GET or POST). The HTTP alert cannot "
       "be sent"},
      {RequestKind::Http, "TR-HTTPResult: 0\n", ""},
      {RequestKind::Http, "TR-Method: postal\n", ""},
      {RequestKind::Smtp, "TR-Port: 2525 (relay)\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Each case is followed by a TR-Server line, so a line that ends the file must also stop that
    // later line from being read.
    EXPECT_EQ(ParseRequestFile(c.kind, c.text + "TR-Server: late\n").invalid, c.invalid);
  }
  // Nothing after the ending line is read.
  EXPECT_EQ(ParseRequestFile(RequestKind::Smtp, "TR-Port: x\nTR-Server: late\n").server, "");
}

TEST(RequestParser, PercentEncoding) {
  // Space, '%', '&', '+' and '?' become %20, %25, %26, %2b and %3f, using lower-case hex, while
  // '=' and '/' stay unchanged.
  EXPECT_EQ(PercentEncode("a b%c&d+e?f=g/h"), "a%20b%25c%26d%2be%3ff=g/h");
  EXPECT_EQ(ParameterString({}), "");
  // Each parameter is prefixed with "&" and percent-encoded as a whole, so the "&" inside the
  // value becomes %26.
  EXPECT_EQ(ParameterString({"msg=50% & more"}), "&msg=50%25%20%26%20more");
}

} // namespace
