// Sessions seen from a browser, over loopback against the running web
// server: the table stays bounded under requests without a cookie and the
// logon lives through them, the sweeper ends with the listener, the logout
// needs the session's token, and no response gives its address away as a
// referrer.
#include "tests/web/web_server.h"
#include "web/sessions.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

using vltr::test::httpExchange;
using vltr::test::WebServerFixture;
using vltr::web::webState;

bool startsWith(const std::string &text, const std::string &prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string headerBlock(const std::string &reply) {
  return reply.substr(0, reply.find("\r\n\r\n") + 2);
}

std::string get(int port, const std::string &path, const std::string &cookie = "") {
  std::string request = "GET " + path + " HTTP/1.0\r\n";
  if (!cookie.empty())
    request += "Cookie: " + cookie + "\r\n";
  return httpExchange(port, request + "\r\n");
}

// The session cookie ("ckVelorinPrintQSession=ID") a logon with the
// Administrators password sets; empty when it fails. The remote command
// page needs a logon in mode 2 and is served (disabled) without a spooler.
std::string logOn(int port) {
  const std::string body = "hPassword=Secret1&btnLogon=Login";
  const std::string reply = httpExchange(port, "POST /TRRExec.vlp HTTP/1.0\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body);
  std::smatch match;
  if (!std::regex_search(reply, match,
                         std::regex("Set-Cookie: (ckVelorinPrintQSession=[0-9a-f]{32});")))
    return "";
  return match[1];
}

// The token the logout link of a page carries.
std::string logoutToken(const std::string &page) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex("href=\"TRLogOut\\.htm\\?Token=([0-9a-f]{32})\"")))
    return "";
  return match[1];
}

class SessionsServer : public ::testing::Test {
protected:
  void TearDown() override { webState().sessions.limit = 10000; }
};

TEST_F(SessionsServer, CookieLessFloodKeepsTheTableBoundedAndTheLogon) {
  webState().sessions.limit = 20;
  WebServerFixture server;
  server.configure({{"WebSessionLogon", 2}}, "Secret1");
  ASSERT_TRUE(server.start());
  const std::string cookie = logOn(server.port());
  ASSERT_FALSE(cookie.empty());
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(startsWith(get(server.port(), "/PrintQStatus.vlp"), "HTTP/1.0 200 0K"));
    ASSERT_LE(vltr::web::SessionCount(), 20u) << "after " << i + 1;
  }
  EXPECT_TRUE(startsWith(get(server.port(), "/TRRExec.vlp", cookie), "HTTP/1.0 200 0K"))
      << "the logon was given up for the flood";
  EXPECT_TRUE(server.waitForLog("The session table is full (20 sessions)"));

  server.stop();
  EXPECT_FALSE(webState().sweeper.joinable()) << "the sweeper outlived the listener";
  EXPECT_EQ(vltr::web::SessionCount(), 0u);
}

TEST_F(SessionsServer, EveryResponseKeepsItsAddressFromOtherSites) {
  WebServerFixture server;
  server.configure({{"WebSessionLogon", 2}}, "Secret1");
  ASSERT_TRUE(server.start());
  struct Case {
    const char *request;
    const char *status;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 0K"},
      {"GET /PrintQStatus.vlp HTTP/1.0\r\n\r\n", "HTTP/1.0 200 0K"},
      {"GET /PrintQPrintQ.vlp?Printer=P1 HTTP/1.0\r\n\r\n", "HTTP/1.0 302 Redirect"},
      {"GET /x.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 404"},
      {"HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 501"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    const std::string reply = httpExchange(server.port(), c.request);
    ASSERT_TRUE(startsWith(reply, c.status)) << reply.substr(0, 80);
    EXPECT_NE(headerBlock(reply).find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos)
        << headerBlock(reply);
  }
}

// A logout without the session's token (a link on another site) serves the
// home page and keeps the session; with it, the session ends.
TEST_F(SessionsServer, LogoutNeedsTheSessionsToken) {
  WebServerFixture server;
  server.configure({{"WebSessionLogon", 2}}, "Secret1");
  ASSERT_TRUE(server.start());
  const std::string cookie = logOn(server.port());
  const std::string otherCookie = logOn(server.port());
  ASSERT_FALSE(cookie.empty());
  ASSERT_FALSE(otherCookie.empty());
  const std::string token = logoutToken(get(server.port(), "/PrintQStatus.vlp", cookie));
  const std::string otherToken = logoutToken(get(server.port(), "/PrintQStatus.vlp", otherCookie));
  ASSERT_FALSE(token.empty()) << "the logout link carries no token";
  ASSERT_NE(token, otherToken);

  struct Case {
    std::string query;
    bool ends;
  } cases[] = {
      {"", false},
      {"?Token=", false},
      {"?Token=" + otherToken, false},
      {"?Token=" + token.substr(0, 31) + (token.back() == '0' ? "1" : "0"), false},
      {"?" + token, false}, // the link's former form
      {"?Token=" + token, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    const std::string reply = get(server.port(), "/TRLogout.htm" + c.query, cookie);
    ASSERT_TRUE(startsWith(reply, "HTTP/1.0 200 0K")) << reply.substr(0, 80);
    EXPECT_NE(reply.find("Welcome to Velorin."), std::string::npos) << "the home page";
    EXPECT_EQ(reply.find("Set-Cookie: ckVelorinPrintQSession=;") != std::string::npos, c.ends);
    EXPECT_TRUE(startsWith(get(server.port(), "/TRRExec.vlp", cookie),
                           c.ends ? "HTTP/1.0 302 Redirect" : "HTTP/1.0 200 0K"));
  }
  EXPECT_TRUE(server.waitForLog("A logout without the session's token was refused from 127.0.0.1"));
  // The other session was never ended by its token in the wrong cookie's request.
  EXPECT_TRUE(startsWith(get(server.port(), "/TRRExec.vlp", otherCookie), "HTTP/1.0 200 0K"));
}

} // namespace
