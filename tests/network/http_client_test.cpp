// The HTTP client against a loopback server: the request forms as the
// server sees them, the replies it reads back and the status line parsing.
#include "foundation/vlTRLog.h"
#include "network/http_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace vltr::test;
using vltr::http::RequestHeaders;

namespace {

// Each test logs to its own file at level 5 and talks to an HttpTestServer on the loopback
// address, which keeps every request it receives. request() connects with vlHTTP_ConnectEx and
// sends one request through vlHTTP_SendRequestWithTextReturn with a 260-byte error buffer and a
// 4999-byte reply buffer. It keeps the client's copy of what it sent in sent_ and then
// disconnects. A failed connect gives -1, apart from the client's own 0 and 1. Tests compare the
// server's view of a request with that copy and the reply. BuildRequest is also called on its own
// to check header cleaning and length cuts, and ReadHTTPStatusCode on fixed reply texts.
class HttpClient : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(vlLog_SetLogFile(dir_.file("http.log").c_str()), 0);
    vlLog_SetLogLevel(5);
  }
  std::string log() const { return readFile(dir_.file("http.log")); }

  // One request through a fresh connection; returns the client's result.
  int request(int method, const std::string &target, const RequestHeaders &headers,
              const std::string &body, std::string *response, std::string *error, int wait = 20) {
    VLIPHANDLE handle = 0;
    if (vlHTTP_ConnectEx(&handle, "127.0.0.1", server_.port()) != 1)
      return -1;
    int result =
        vlHTTP_SendRequestWithTextReturn(handle, method, "gateway.example", target, headers, body,
                                         error, 260, response, 4999, wait, &sent_);
    EXPECT_EQ(vlHTTP_DisconnectEx(handle), 1);
    return result;
  }

  TempDir dir_;
  HttpTestServer server_;
  std::string sent_;
};

TEST_F(HttpClient, RequestFormsAsTheServerSeesThem) {
  struct Case {
    int method;
    std::string body;
    const char *method_name;
    const char *contentLength; // nullptr: no such header
    std::string bodySeen;
  };
  // GET and HEAD send neither a Content-Length header nor the body, even when one is given; POST
  // always sends Content-Length, "0" for an empty body.
  const Case cases[] = {
      {vltr::http::kGet, "", "GET", nullptr, ""},
      {vltr::http::kGet, "&ignored=1", "GET", nullptr, ""},
      {vltr::http::kHead, "", "HEAD", nullptr, ""},
      {vltr::http::kPost, "&a=1", "POST", "4", "&a=1"},
      {vltr::http::kPost, "", "POST", "0", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method_name + (" " + c.body));
    std::string response, error;
    ASSERT_EQ(request(c.method, "/hook/alert", {}, c.body, &response, &error), 1) << log();
    ASSERT_TRUE(server_.waitForRequests(1));
    HttpTestServer::Request seen = server_.requests().back();
    EXPECT_EQ(seen.method, c.method_name);
    EXPECT_EQ(seen.target, "/hook/alert");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.hasHeader("Content-Length"), c.contentLength != nullptr);
    if (c.contentLength != nullptr) {
      EXPECT_EQ(seen.header("Content-Length"), c.contentLength);
    }
    EXPECT_EQ(seen.body, c.bodySeen);
    EXPECT_EQ(seen.raw, sent_); // the request copy is what went out
    EXPECT_EQ(response, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
  }
}

TEST_F(HttpClient, HeaderTemplateWithDefaultsAndOwnValues) {
  std::string response, error;
  ASSERT_EQ(request(vltr::http::kGet, "/x", {}, "", &response, &error), 1) << log();
  // With default headers the request has exactly these lines in this order; Host comes from the
  // host argument and the method line from the target.
  EXPECT_EQ(sent_, "GET /x HTTP/1.1\r\n"
                   "Accept: */*\r\n"
                   "Accept-Language: en-gb\r\n"
                   "Accept-Encoding: gzip, deflate\r\n"
                   "Accept-charset: utf-8\r\n"
                   "User-Agent: Mozilla/4.0 (compatible; Velorin Trelli Monitor)\r\n"
                   "Host: gateway.example\r\n"
                   "Content-type: application/x-www-form-urlencoded\r\n"
                   "Connection: Keep-Alive\r\n"
                   "\r\n");

  // The positional values fill content type, language, charset, encoding, connection, user agent
  // and protocol version, as the checks below match them.
  RequestHeaders own{"text/plain", "de", "latin1", "identity", "close", "probe/1", "HTTP/1.0"};
  ASSERT_EQ(request(vltr::http::kPost, "/y", own, "z", &response, &error), 1) << log();
  ASSERT_TRUE(server_.waitForRequests(2));
  HttpTestServer::Request seen = server_.requests().back();
  EXPECT_EQ(seen.version, "HTTP/1.0");
  EXPECT_EQ(seen.header("Content-type"), "text/plain");
  EXPECT_EQ(seen.header("Accept-Language"), "de");
  EXPECT_EQ(seen.header("Accept-charset"), "latin1");
  EXPECT_EQ(seen.header("Accept-Encoding"), "identity");
  EXPECT_EQ(seen.header("Connection"), "close");
  EXPECT_EQ(seen.header("User-Agent"), "probe/1");
}

TEST_F(HttpClient, LineBreaksInValuesCannotAddHeaders) {
  RequestHeaders hostile;
  // CR and LF in values become blanks, so "agent\r\nX-Injected: 1" stays on the User-Agent line as
  // "agent  X-Injected: 1" and no line starts with "X-".
  hostile.userAgent = "agent\r\nX-Injected: 1";
  std::string request = vltr::http::BuildRequest(vltr::http::kGet, "h\r\nX-Host: 2",
                                                 "/a\r\nX-Target: 3", hostile, "");
  EXPECT_EQ(request.find("\r\nX-"), std::string::npos) << request;
  EXPECT_NE(request.find("User-Agent: agent  X-Injected: 1\r\n"), std::string::npos) << request;
  // Values longer than their limits are cut.
  RequestHeaders longer;
  // A 150-character content type goes out cut to 99 characters.
  longer.contentType = std::string(150, 'c');
  request = vltr::http::BuildRequest(vltr::http::kGet, "h", "/", longer, "");
  EXPECT_NE(request.find("Content-type: " + std::string(99, 'c') + "\r\n"), std::string::npos);
}

TEST_F(HttpClient, FailuresGiveTheirErrorTexts) {
  std::string response, error;
  // An empty target fails with the no-URL text.
  EXPECT_EQ(request(vltr::http::kGet, "", {}, "", &response, &error), 0);
  EXPECT_EQ(error, "Unable to retrieve HTML Page. No URL was specified");

  // With an empty answer the server stays silent, and with a wait of 1 the client gives up with
  // error -11 and logs under its own name.
  server_.answer(""); // silent
  EXPECT_EQ(request(vltr::http::kGet, "/slow", {}, "", &response, &error, 1), 0);
  EXPECT_EQ(error, "Unable to retrieve HTTP response due to error -11");
  EXPECT_NE(log().find("vlHTTP_SendRequestWithTextReturn"), std::string::npos);

  // Error text cut to its buffer.
  VLIPHANDLE handle = 0;
  ASSERT_EQ(vlHTTP_ConnectEx(&handle, "127.0.0.1", server_.port()), 1);
  // A 10-byte error buffer keeps nine characters of the text, and nullptr is passed for the
  // request copy.
  EXPECT_EQ(vlHTTP_SendRequestWithTextReturn(handle, vltr::http::kGet, "h", "", {}, "", &error, 10,
                                             &response, 100, 1, nullptr),
            0);
  EXPECT_EQ(error, "Unable to"); // nine bytes and the terminator
  vlHTTP_DisconnectEx(handle);

  // Disconnecting handle 0 returns 0 and logs its own line.
  EXPECT_EQ(vlHTTP_DisconnectEx(0), 0);
  EXPECT_NE(log().find("Unable to disconnect. No HTTP connection specified"), std::string::npos);
}

TEST_F(HttpClient, RefusedConnectionIsReported) {
  int closedPort;
  {
    // The server is destroyed at the end of this block, so its port is closed when the connect
    // below is tried.
    HttpTestServer gone;
    closedPort = gone.port();
  }
  // Starts at 7 so the check below shows that a failed connect sets the handle to 0.
  VLIPHANDLE handle = 7;
  EXPECT_EQ(vlHTTP_ConnectEx(&handle, "127.0.0.1", closedPort), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_NE(log().find("Unable to connect to the HTTP server as a connection to the target "
                       "server 127.0.0.1 could not be established. Error "),
            std::string::npos);
}

TEST(HttpStatusCode, StatusLines) {
  struct Case {
    std::string reply;
    int result;
    int code;
    std::string reason;
    std::string cutReply;
  };
  // On success the result is 1, code and reason are filled, and the reply is cut to its status
  // line. The code must be digits between two blanks; "000" gives 0 even though the reason is
  // read. A 20-digit code, or one split by a line end, fails. An empty cutReply means the reply is
  // not checked.
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\nbody", 1, 404, "Not Found",
       "HTTP/1.1 404 Not Found"},
      {"HTTP/1.1 200 OK\r\n", 1, 200, "OK", "HTTP/1.1 200 OK"},
      {"HTTP/1.0 503 \r\n", 1, 503, "", "HTTP/1.0 503 "},
      {"HTTP/1.1 200 OK", 1, 200, "OK", "HTTP/1.1 200 OK"}, // no line end in the piece
      {"nospace", 0, 0, "", "nospace"},
      {"HTTP/1.1 200", 0, 0, "", "HTTP/1.1 200"}, // no blank after the code
      {"HTTP/1.1 abc OK\r\n", 0, 0, "OK", "HTTP/1.1 abc OK"},
      {"HTTP/1.1 000 Zero\r\n", 0, 0, "Zero", "HTTP/1.1 000 Zero"},
      {"HTTP/1.1 " + std::string(20, '1') + " Long\r\n", 0, 0, "", ""},
      {" 6666\r\n6 x", 0, 0, "", " 6666\r\n6 x"}, // a code across a line end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    std::string response = c.reply;
    std::string reason;
    int code = -1;
    EXPECT_EQ(ReadHTTPStatusCode(&response, &code, &reason, 260), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(reason, c.reason);
    if (!c.cutReply.empty()) {
      EXPECT_EQ(response, c.cutReply);
    }
  }
}

} // namespace
