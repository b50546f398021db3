// The web server over loopback with real clients: how requests complete,
// what the refusals look like, the worker limit, the request bounds, the
// images directory, the logon redirect, and consoles on the web port.
#include "console/frame.h"
#include "tests/web/web_server.h"
#include "web/admission.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vltr::test::httpExchange;
using vltr::test::RawClient;
using vltr::test::WebServerFixture;

bool startsWith(const std::string &text, const std::string &prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The threads of this process.
std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

std::string headerBlock(const std::string &reply) {
  return reply.substr(0, reply.find("\r\n\r\n") + 2);
}

TEST(WebServer, SplitGetIsServedOnceComplete) {
  WebServerFixture server;
  server.configure();
  ASSERT_TRUE(server.start());
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  for (const char *part : {"GE", "T /TRLogon.vlp?/PrintQStatus.vlp HTTP/1.0\r\n", "Host: x\r\n"}) {
    ASSERT_TRUE(client.send(part));
    EXPECT_EQ(client.receiveFor(200ms), "") << "answered before the request was complete";
  }
  ASSERT_TRUE(client.send("\r\n"));
  std::string reply = client.receiveAll();
  ASSERT_TRUE(startsWith(reply, "HTTP/1.0 200 0K\r\nContent-type: text/html\r\n")) << reply;
  EXPECT_NE(reply.find("\r\nServer: Velorin Trelli Monitor (WEBHOST)\r\n"), std::string::npos);
  std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos)
      << "the length of the bytes sent";
  EXPECT_NE(body.find("action=\"/PrintQStatus.vlp\""), std::string::npos);
  EXPECT_TRUE(client.closed());
}

TEST(WebServer, PostWaitsForItsLateBody) {
  WebServerFixture server;
  server.configure();
  ASSERT_TRUE(server.start());
  RawClient client(server.port());
  ASSERT_TRUE(
      client.send("POST /TRLogon.vlp?/PrintQPrintQ.vlp HTTP/1.0\r\nContent-Length: 9\r\n\r\n"));
  EXPECT_EQ(client.receiveFor(300ms), "");
  ASSERT_TRUE(client.send("Printer=P"));
  std::string reply = client.receiveAll();
  EXPECT_TRUE(startsWith(reply, "HTTP/1.0 200 0K")) << reply;
  EXPECT_NE(reply.find("action=\"/PrintQPrintQ.vlp?&amp;Printer=P\""), std::string::npos) << reply;
}

TEST(WebServer, RefusedAndUnknownRequests) {
  WebServerFixture server;
  server.configure();
  ASSERT_TRUE(server.start());
  struct Case {
    const char *request;
    const char *statusLine; // empty: closed without a reply
  } cases[] = {
      {"HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n"},
      {"GET /x.htm HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Page Not Found Error\r\n"},
      {"GET /TRHome.htm2 HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Page Not Found Error\r\n"},
      {"GET \r\n\r\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    std::string reply = httpExchange(server.port(), c.request);
    if (*c.statusLine == '\0') {
      EXPECT_EQ(reply, "");
      continue;
    }
    EXPECT_TRUE(startsWith(reply, c.statusLine)) << reply;
    EXPECT_NE(reply.find("</html>"), std::string::npos);
  }
  EXPECT_TRUE(server.waitForLog(
      "No target page retrieved for inbound request. The request will be ignored"));
}

// A method the server does not take never completes: its worker ends when
// the client has gone quiet or its time is up, without a reply.
TEST(WebServer, DrippingAndOversizedRequestsAreDropped) {
  WebServerFixture server;
  server.configure();
  vltr::web::webState().requestTimeLimit = 2s;
  ASSERT_TRUE(server.start());

  RawClient put(server.port());
  ASSERT_TRUE(put.send("PUT /x HTTP/1.0\r\n\r\n"));
  RawClient drip(server.port());
  auto start = std::chrono::steady_clock::now();
  std::string dripped;
  for (char c : std::string("GET / HTTP/1.0\r\nX: 123456789")) {
    if (!drip.send(std::string(1, c)))
      break;
    dripped += drip.receiveFor(100ms);
    if (drip.closed())
      break;
  }
  EXPECT_EQ(dripped + drip.receiveAll(5s), "");
  EXPECT_TRUE(drip.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(put.receiveAll(5s), "");
  EXPECT_TRUE(put.closed());
  EXPECT_TRUE(server.waitForLog("The inbound request from 127.0.0.1 was not complete within 2 "
                                "seconds and will be dropped"));

  RawClient big(server.port());
  std::string request = "GET /" + std::string(1024 * 1024, 'a');
  big.send(request); // the server may close before it has taken it all
  EXPECT_EQ(big.receiveAll(10s), "");
  EXPECT_TRUE(big.closed());
  EXPECT_TRUE(server.waitForLog(
      "The inbound request from 127.0.0.1 is larger than 1048576 bytes and will be dropped"));

  // A request just under the limit is still served.
  std::string large = "GET /x.htm?" + std::string(1000 * 1000, 'b') + " HTTP/1.0\r\n\r\n";
  EXPECT_TRUE(startsWith(httpExchange(server.port(), large), "HTTP/1.0 404"));
}

// A client that has sent part of a request, or a request that never
// completes, and then waits past the time limit is dropped with the log
// line that names it, also when its worker was waiting for its next bytes
// at that moment. Each client has an address of its own, so each line is
// its own.
TEST(WebServer, RequestDroppedAtTheTimeLimitIsLogged) {
  WebServerFixture server;
  server.configure();
  vltr::web::webState().requestTimeLimit = 2s;
  ASSERT_TRUE(server.start());
  struct Case {
    const char *from;
    const char *sent;
  } cases[] = {{"127.0.0.3", "GET /TRLogon.vlp HTTP/1.0\r\nHost: x\r\n"},
               {"127.0.0.4", "PUT /x HTTP/1.0\r\n\r\n"},
               {"127.0.0.5", "CSL"}};
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const Case &c : cases) {
    clients.push_back(std::make_unique<RawClient>(server.port(), c.from));
    ASSERT_TRUE(clients.back()->send(c.sent));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].from);
    EXPECT_EQ(clients[i]->receiveAll(8s), "");
    EXPECT_TRUE(clients[i]->closed());
    EXPECT_TRUE(server.waitForLog(std::string("The inbound request from ") + cases[i].from +
                                  " was not complete within 2 seconds and will be dropped"));
  }
}

TEST(WebServer, WorkerLimitAnswersServerTooBusy) {
  WebServerFixture server;
  server.configure({{"MaxWebServerThreads", 1}});
  ASSERT_TRUE(server.start());
  // Two slow clients take the two workers that a limit of 1 allows (from two
  // addresses: one address may hold only half of the workers).
  RawClient first(server.port()), second(server.port(), "127.0.0.2");
  ASSERT_TRUE(first.send("GET /TRLogon.vlp HTTP/1.0\r\n"));
  ASSERT_TRUE(second.send("GET /TRLogon.vlp HTTP/1.0\r\n"));
  ASSERT_TRUE(vltr::test::waitFor([] {
    auto &state = vltr::web::webState();
    std::lock_guard lock(state.workerLock);
    return state.activeWorkers == 2;
  }));
  std::string third = httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n", "127.0.0.3");
  EXPECT_TRUE(startsWith(third, "HTTP/1.0 500 Server too busy\r\n")) << third;
  EXPECT_NE(third.find("The amount of traffic exceeds the Web server's maximum capacity"),
            std::string::npos);
  EXPECT_TRUE(server.waitForLog("Maximum inbound threads are currently processing. The request "
                                "from 127.0.0.3 will be rejected"));
  for (RawClient *slow : {&first, &second}) {
    ASSERT_TRUE(slow->send("\r\n"));
    EXPECT_TRUE(startsWith(slow->receiveAll(), "HTTP/1.0 200 0K"));
  }
  ASSERT_TRUE(vltr::test::waitFor([] {
    auto &state = vltr::web::webState();
    std::lock_guard lock(state.workerLock);
    return state.activeWorkers == 0;
  }));
  EXPECT_TRUE(startsWith(httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n"),
                         "HTTP/1.0 200 0K"));
}

// Slow clients from one address (a slowloris) take at most half of the
// workers: the rest are refused "Server too busy" at once, with one log line
// a second for the address rather than one per connection, and a client
// from another address is still served.
TEST(WebServer, OneAddressHoldsAtMostHalfOfTheWorkers) {
  WebServerFixture server;
  server.configure({{"MaxWebServerThreads", 4}});
  ASSERT_TRUE(server.start());
  EXPECT_EQ(vltr::web::AddressWorkerLimit(4), 2);
  constexpr int kSlow = 40;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(slow.back()->send("GET /TRLogon.vlp HTTP/1.0\r\n"));
  }
  // The refused ones are answered at once; the admitted ones wait for the
  // rest of their request.
  int refused = 0;
  for (auto &client : slow) {
    std::string reply = client->receiveFor(300ms);
    if (startsWith(reply, "HTTP/1.0 500 Server too busy\r\n"))
      ++refused;
    else
      EXPECT_EQ(reply, "");
  }
  EXPECT_EQ(refused, kSlow - 2);
  {
    auto &state = vltr::web::webState();
    std::lock_guard lock(state.workerLock);
    EXPECT_EQ(state.activeWorkers, 2);
  }
  for (const char *other : {"127.0.0.2", "127.0.0.3"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(startsWith(httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n", other),
                           "HTTP/1.0 200 0K"));
  }

  const std::string line = "Maximum inbound threads for the IP address 127.0.0.1 (2 of 5) are "
                           "currently processing. The request from 127.0.0.1 will be rejected";
  ASSERT_TRUE(server.waitForLog(line));
  auto lines = [&] {
    const std::string log = server.logText();
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    return count;
  };
  // 38 refusals within a second or two: a line or two, not 38.
  EXPECT_LE(lines(), 3u);
  // The next line, once a second has passed, counts the refusals it did not log.
  EXPECT_TRUE(vltr::test::waitFor(
      [&] {
        EXPECT_TRUE(startsWith(httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n"),
                               "HTTP/1.0 500 Server too busy"));
        return server.logText().find(" from it since the last such line") != std::string::npos;
      },
      5s));

  // When the slow clients finish, the address may take workers again.
  for (auto &client : slow)
    client->send("\r\n");
  ASSERT_TRUE(vltr::test::waitFor([] {
    auto &state = vltr::web::webState();
    std::lock_guard lock(state.workerLock);
    return state.activeWorkers == 0 && state.workersByAddress.empty();
  }));
  EXPECT_TRUE(startsWith(httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n"),
                         "HTTP/1.0 200 0K"));
}

// Many clients at once against a small limit: every connection gets a page
// or the "Server too busy" page, and the worker threads are reused rather
// than piling up.
TEST(WebServer, BurstIsAnsweredOrRefusedWithBoundedThreads) {
  WebServerFixture server;
  server.configure({{"MaxWebServerThreads", 4}});
  ASSERT_TRUE(server.start());
  const std::size_t before = threadCount();
  constexpr int kClients = 300;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
    clients.back()->send("GET /TRLogon.vlp HTTP/1.0\r\n\r\n");
  }
  int served = 0, refused = 0;
  for (auto &client : clients) {
    std::string reply = client->receiveAll();
    if (startsWith(reply, "HTTP/1.0 200 0K"))
      ++served;
    else if (startsWith(reply, "HTTP/1.0 500 Server too busy"))
      ++refused;
    else
      ADD_FAILURE() << "neither answered nor refused: " << reply.substr(0, 80);
  }
  EXPECT_EQ(served + refused, kClients);
  EXPECT_GT(served, 0);
  // The limit allows five workers at once; a thread finishing its connection
  // may still be counted while the next is handed out, hence some slack.
  EXPECT_LE(threadCount(), before + 12);
}

// Worker threads wait for connections themselves: a client that has sent
// nothing yet takes none of them, and the listener's stop ends every one
// at once rather than at the end of its idle time.
TEST(WebServer, WorkerThreadsEndWithTheListener) {
  const std::size_t before = threadCount();
  {
    WebServerFixture server;
    server.configure();
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(std::make_unique<RawClient>(server.port()));
      clients.back()->send("GET /TRLogon.vlp HTTP/1.0\r\n\r\n");
    }
    for (auto &client : clients)
      EXPECT_TRUE(startsWith(client->receiveAll(), "HTTP/1.0 200 0K"));
    EXPECT_GT(threadCount(), before + 1) << "no worker thread stayed for the next connection";

    RawClient silent(server.port());
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(startsWith(httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n"),
                           "HTTP/1.0 200 0K"));
    EXPECT_TRUE(vltr::test::waitFor(
        [] {
          auto &state = vltr::web::webState();
          std::lock_guard lock(state.workerLock);
          return state.activeWorkers == 0;
        },
        3s))
        << "a connection without a request holds a worker";
    server.stop();
  }
  // vlTRIP's closing thread, started by the first reply, stays.
  EXPECT_TRUE(vltr::test::waitFor([&] { return threadCount() <= before + 1; }, 5s))
      << threadCount() << " threads, " << before << " before";
}

// The names of the page files in the HTML directory.
std::vector<std::string> pageFilesIn(const std::string &directory) {
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (startsWith(name, "PRQ"))
      files.push_back(name);
  }
  return files;
}

// Pages are built in memory: answering them leaves no page file in the HTML
// directory, whichever worker answered.
TEST(WebServer, PagesLeaveNoPageFile) {
  WebServerFixture server;
  server.configure();
  ASSERT_TRUE(server.start());
  const std::string html = server.file("html");
  for (const char *request : {"GET / HTTP/1.0\r\n\r\n", "GET /TRLogon.vlp HTTP/1.0\r\n\r\n",
                              "GET /x.htm HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    std::string reply = httpExchange(server.port(), request);
    EXPECT_TRUE(startsWith(reply, "HTTP/1.0 ")) << reply;
    EXPECT_EQ(pageFilesIn(html), std::vector<std::string>{});
  }
  // Ten clients at once: several workers.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    clients.back()->send("GET /TRLogon.vlp HTTP/1.0\r\n\r\n");
  }
  for (auto &client : clients) {
    std::string reply = client->receiveAll();
    EXPECT_NE(reply.find("</html>"), std::string::npos) << reply;
  }
  EXPECT_EQ(pageFilesIn(html), std::vector<std::string>{});
  server.stop();
}

// Images come only from the images directory, whatever the path says, and
// even to a client the access list refuses.
TEST(WebServer, ImagesStayInsideTheirDirectory) {
  WebServerFixture server;
  server.configure();
  vlREG_WriteString(std::string(VLTR_ROOT_KEY) + "\\WebAccess", "Address1", "10.99");
  vltr::test::writeFile(server.file("images/Logo.gif"), "GIF89a-logo");
  std::filesystem::create_directories(server.file("images/sub"));
  vltr::test::writeFile(server.file("images/sub/Dot.png"), "PNG-dot");
  vltr::test::writeFile(server.file("outside/secret.txt"), "SECRET");
  vltr::test::writeFile(server.file("imagesecret.txt"), "SECRET");
  std::filesystem::create_symlink(server.file("outside/secret.txt"),
                                  server.file("images/link.gif"));
  std::filesystem::create_symlink(server.file("outside"), server.file("images/dir"));
  // Links that stay inside, absolute or relative, are followed.
  std::filesystem::create_symlink(server.file("images/Logo.gif"), server.file("images/abs.gif"));
  std::filesystem::create_symlink("sub/Dot.png", server.file("images/rel.png"));
  // Opening a FIFO for reading would wait for a writer.
  ASSERT_EQ(mkfifo(server.file("images/pipe.gif").c_str(), 0600), 0);
  ASSERT_TRUE(server.start());

  struct Case {
    std::string path;
    std::string body; // empty: the not-found page
  } cases[] = {
      {"/images/Logo.gif", "GIF89a-logo"},
      {"/images/sub/Dot.png", "PNG-dot"},
      {"/images/sub/../Logo.gif", ""},
      {"/images/../outside/secret.txt", ""},
      {"/images/%2e%2e/outside/secret.txt", ""},
      {"/images/%2E%2E%2Foutside%2Fsecret.txt", ""},
      {"/images/..%5c..%5coutside/secret.txt", ""},
      {"/images//etc/passwd", ""},
      {"/images/link.gif", ""},
      {"/images/abs.gif", "GIF89a-logo"},
      {"/images/rel.png", "PNG-dot"},
      {"/images/pipe.gif", ""},
      {"/images/sub", ""},
      {"/images/dir/secret.txt", ""},
      {"/imagesecret.txt", ""},
      {"/images/", ""},
      {"/images/missing.gif", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string reply = httpExchange(server.port(), "GET " + c.path + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.find("SECRET"), std::string::npos);
    if (c.body.empty()) {
      EXPECT_TRUE(startsWith(reply, "HTTP/1.0 404 Page Not Found Error")) << reply;
      continue;
    }
    EXPECT_TRUE(startsWith(reply, "HTTP/1.0 200 0K\r\n")) << reply;
    EXPECT_NE(reply.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.body);
  }
  std::string page = httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(startsWith(page, "HTTP/1.0 403 Access Forbidden")) << page;
  EXPECT_TRUE(server.waitForLog("Access from the client at IP address 127.0.0.1 is forbidden"));
}

TEST(WebServer, LogonRedirectCarriesThePageAndNoInjectedHeader) {
  WebServerFixture server;
  server.configure({{"WebSessionLogon", 2}}, "Secret1");
  ASSERT_TRUE(server.start());
  struct Case {
    std::string request;
    std::string location;
  } cases[] = {
      {"GET /PrintQPrintQ.vlp?Printer=P1 HTTP/1.0\r\n\r\n",
       "Location: TRLogon.vlp?/PrintQPrintQ.vlp?Printer=P1\r\n"},
      {"POST /PrintQPrinters.vlp HTTP/1.0\r\nContent-Length: 19\r\n\r\nhPassword=bad&a=1&b",
       "Location: TRLogon.vlp?/PrintQPrinters.vlp?a=1&b\r\n"},
      // The query goes back as it came, still encoded: an encoded line end
      // stays three characters and never ends the header.
      {"GET /PrintQPrintQ.vlp?a=%0d%0aSet-Cookie:%20evil=1 HTTP/1.0\r\n\r\n",
       "Location: TRLogon.vlp?/PrintQPrintQ.vlp?a=%0d%0aSet-Cookie:%20evil=1\r\n"},
      {"POST /PrintQPrintQ.vlp HTTP/1.0\r\nContent-Length: 28\r\n\r\na=%0d%0aSet-Cookie:%20evil=1",
       "Location: TRLogon.vlp?/PrintQPrintQ.vlp?a=%0d%0aSet-Cookie:%20evil=1\r\n"},
      {"GET /TRRExec.vlp?cmd=x HTTP/1.0\r\n\r\n",
       "Location: TRLogon.vlp?/TRRExec.vlp?/TRRExec.vlp\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    std::string reply = httpExchange(server.port(), c.request);
    ASSERT_TRUE(startsWith(reply, "HTTP/1.0 302 Redirect\r\n")) << reply;
    std::string headers = headerBlock(reply);
    EXPECT_NE(headers.find(c.location), std::string::npos) << headers;
    EXPECT_NE(
        headers.find("\r\nSet-Cookie: ckVelorinPrintQSession=; HttpOnly; SameSite=Strict\r\n"),
        std::string::npos)
        << headers;
    EXPECT_EQ(headers.find("\r\nSet-Cookie: evil"), std::string::npos) << headers;
    EXPECT_EQ(reply.substr(headers.size()), "\r\n") << "a redirect has no body";
  }
  // Pages that change nothing need no logon in this mode.
  EXPECT_TRUE(startsWith(httpExchange(server.port(), "GET /PrintQStatus.vlp HTTP/1.0\r\n\r\n"),
                         "HTTP/1.0 200 0K"));
}

// Which pages each logon mode guards: the status line a request without a
// session gets (a path without a page answers 404 once past the logon
// rules).
TEST(WebServer, LogonModesGuardTheirPages) {
  struct Case {
    std::uint32_t mode;
    const char *page;
    const char *status;
  } cases[] = {
      {1, "/PrintQStatus.vlp", "HTTP/1.0 302 Redirect"},
      {1, "/", "HTTP/1.0 200 0K"},
      {1, "/TRLogon.vlp", "HTTP/1.0 200 0K"},
      {2, "/PrintQStatus.vlp", "HTTP/1.0 200 0K"},
      {2, "/printqprintq.VLX", "HTTP/1.0 302 Redirect"},   // 16 characters compared
      {7, "/PrintQRedirect.vlp", "HTTP/1.0 302 Redirect"}, // other values act as 2
      {7, "/x.htm", "HTTP/1.0 404"},
      {3, "/PrintQPrintQ.vlp", "HTTP/1.0 200 0K"},
  };
  for (std::uint32_t mode : {1u, 2u, 3u, 7u}) {
    WebServerFixture server;
    server.configure({{"WebSessionLogon", mode}}, "Secret1");
    ASSERT_TRUE(server.start());
    for (const Case &c : cases) {
      if (c.mode != mode)
        continue;
      SCOPED_TRACE(std::to_string(mode) + " " + c.page);
      std::string reply =
          httpExchange(server.port(), std::string("GET ") + c.page + " HTTP/1.0\r\n\r\n");
      EXPECT_TRUE(startsWith(reply, c.status)) << reply.substr(0, 60);
    }
  }
}

TEST(WebServer, ConsoleMessagesOnTheWebPort) {
  WebServerFixture server;
  server.configure();
  ASSERT_TRUE(server.start());
  std::string request = vltr::console::GenerateOutboundConsoleMessage(99, "x");
  RawClient client(server.port());
  ASSERT_TRUE(client.send(request.substr(0, 6)));
  EXPECT_EQ(client.receiveFor(200ms), "");
  ASSERT_TRUE(client.send(request.substr(6)));
  std::string reply = client.receiveAll();
  EXPECT_EQ(reply, vltr::console::GenerateOutboundConsoleMessage(
                       1, "The Console request is not supported by this version of the Trelli "
                          "Monitor. You may need to upgrade your Velorin Trelli Monitor or "
                          "Console applications"));

  vltr::base::processState().settings.enableConsoleSupport = false;
  EXPECT_EQ(httpExchange(server.port(), request), "");
  EXPECT_TRUE(server.waitForLog("The Trelli Monitor is not accepting console message requests. "
                                "The inbound request from 127.0.0.1 will be ignored"));
  vltr::base::processState().settings.enableWebReports = false;
  EXPECT_EQ(httpExchange(server.port(), "GET /TRLogon.vlp HTTP/1.0\r\n\r\n"), "");
  EXPECT_TRUE(server.waitForLog("The Trelli Monitor is not accepting web server requests. The "
                                "inbound request from 127.0.0.1 will be ignored"));
}

// The access list entry 127.0.0.1 admits that address only, and 127.0.1
// the addresses 127.0.1.x: clients from 127.0.0.10, 127.0.0.100 and
// 127.0.10.5 are refused, for the pages and the console protocol alike. An
// entry that is no address is logged once for the read of the list and
// ignored.
TEST(WebServer, AccessListAdmitsWholeNumbersOnly) {
  WebServerFixture server;
  server.configure();
  const std::string key = std::string(VLTR_ROOT_KEY) + "\\WebAccess";
  vlREG_CreateKey(key);
  vlREG_WriteString(key, "Address1", "127.0.0.1, 10.0.0.0/33");
  vlREG_WriteString(key, "Address2", "127.0.1");
  ASSERT_TRUE(server.start());
  const std::string console = vltr::console::GenerateOutboundConsoleMessage(99, "x");
  const std::string denied =
      vltr::console::GenerateOutboundConsoleMessage(14, "Access denied##N/A##0");
  struct Case {
    const char *from;
    bool admitted;
  } cases[] = {{"127.0.0.1", true},
               {"127.0.0.10", false},
               {"127.0.0.100", false},
               {"127.0.1.5", true},
               {"127.0.10.5", false}};
  // All at once: a refused page keeps its connection a while before it closes.
  std::vector<std::unique_ptr<RawClient>> pages, consoles;
  for (const Case &c : cases) {
    pages.push_back(std::make_unique<RawClient>(server.port(), c.from));
    consoles.push_back(std::make_unique<RawClient>(server.port(), c.from));
    ASSERT_TRUE(pages.back()->send("GET /TRLogon.vlp HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(consoles.back()->send(console));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].from);
    const std::string page = pages[i]->receiveAll();
    EXPECT_TRUE(startsWith(page, cases[i].admitted ? "HTTP/1.0 200 0K" : "HTTP/1.0 403"))
        << page.substr(0, 60);
    EXPECT_EQ(consoles[i]->receiveAll() == denied, !cases[i].admitted);
  }
  EXPECT_TRUE(server.waitForLog("Access from the client at IP address 127.0.0.10 is forbidden"));
  const std::string ignored = "The IP access list entry 10.0.0.0/33 is not an IP address, the "
                              "beginning of one or a network. It is ignored";
  const std::string log = server.logText();
  const std::size_t first = log.find(ignored);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(ignored, first + 1), std::string::npos) << "once for the list's one read";
}

TEST(WebServer, StartRefusals) {
  {
    WebServerFixture server;
    server.configure({{"WebSessionLogon", 1}});
    server.startAndJoin();
    EXPECT_TRUE(server.waitForLog("No Administrators password was found on the local server, but "
                                  "the login type requires authentication. The web server is "
                                  "suspended"));
  }
  {
    WebServerFixture server;
    server.configure();
    VLIPHANDLE taken = 0;
    ASSERT_EQ(vlIP_CreateServer(&taken, server.port()), VLIP_OK);
    ASSERT_EQ(vlIP_Listen(taken), VLIP_OK);
    server.startAndJoin();
    vlIP_Disconnect(taken);
    EXPECT_TRUE(server.waitForLog("Unable to launch the embedded web server. Error -98 occurred "
                                  "whilst connecting to port " +
                                  std::to_string(server.port())));
  }
}

TEST(WebServer, SettingsAndShutdown) {
  WebServerFixture server;
  server.configure();
  ASSERT_TRUE(server.start());
  std::uint32_t written = 0;
  ASSERT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "HTTPListenPortNo", &written), VLREG_OK);
  EXPECT_EQ(written, static_cast<std::uint32_t>(server.port()));
  EXPECT_TRUE(std::filesystem::is_directory(server.file("html/RemoteExec")));
  // A busy worker holds the shutdown until it has answered.
  RawClient slow(server.port());
  ASSERT_TRUE(slow.send("GET /TRLogon.vlp HTTP/1.0\r\n"));
  ASSERT_TRUE(vltr::test::waitFor([] {
    auto &state = vltr::web::webState();
    std::lock_guard lock(state.workerLock);
    return state.activeWorkers == 1;
  }));
  std::thread stopper([&] { server.stop(); });
  EXPECT_TRUE(server.waitForLog("The Web server has been told to shutdown"));
  ASSERT_TRUE(slow.send("\r\n"));
  EXPECT_TRUE(startsWith(slow.receiveAll(), "HTTP/1.0 200 0K"));
  stopper.join();
}

TEST(WebServerSettings, WorkerLimitAndPort) {
  struct Case {
    std::optional<std::uint32_t> stored;
    int limit;
  } cases[] = {{std::nullopt, 50}, {0, 50}, {1, 1}, {255, 255}, {1000, 255}};
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::WorkerLimitFromSetting(c.stored), c.limit);
  vltr::test::TempDir dir;
  EXPECT_EQ(vltr::web::ReadWebServerPort(dir.path()), 80);
  vltr::profile::writeString("TrelliPrintQ", "Port", "0", dir.file("vlTRWebServer.ini"));
  EXPECT_EQ(vltr::web::ReadWebServerPort(dir.path()), 80);
  vltr::profile::writeString("trelliprintq", "port", "8088", dir.file("vlTRWebServer.ini"));
  EXPECT_EQ(vltr::web::ReadWebServerPort(dir.path() + "/"), 8088);
}

} // namespace
