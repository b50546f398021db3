// The web server inside a real vlTRPrintQ, in trace mode and under the
// service control stand-in: pages and images over curl, a console
// registering on the web port and hearing the stop, and the listener
// released by the service's stop.
#include "console/frame.h"
#include "tests/integration/service_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vltr::test;

namespace {

// A loopback listening socket on a free port; closed at the end.
class Listener {
public:
  // sin_port is left at zero so the kernel picks a free port, and getsockname then reads that port
  // back. The results of socket, bind and listen are not checked.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 8);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // The bytes of the next connection, up to its close (or timeout).
  std::string acceptOne(int timeoutMs) {
    // The method returns an empty string if no connection arrives within timeoutMs.
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0)
      return "";
    int client = accept(fd_, nullptr, nullptr);
    std::string all;
    char buffer[4096];
    // Reading stops when the peer closes, when recv fails, or when timeoutMs passes with no new
    // bytes. The timeout starts again for each chunk, so a peer that goes quiet without closing
    // costs one extra timeout.
    for (;;) {
      pollfd in{client, POLLIN, 0};
      if (poll(&in, 1, timeoutMs) <= 0)
        break;
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    close(client);
    return all;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Sends a request on a fresh connection and returns the whole reply.
std::string exchangeOnce(int port, const std::string &request) {
  // If connect fails or send is short, the method returns an empty string. Otherwise it reads
  // until the peer closes or until 10 seconds pass with no data.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (;;) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 10000) <= 0)
        break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return reply;
}

// One service run covers the logon page, a static image, a 404, and a console registration made by
// hand. The Listener stands in for the console, so the test can check the stop message that the
// service pushes to it and the console file that the stop writes.
TEST(WebService, ServesPagesImagesAndConsolesUntilTheStop) {
  ServiceInstallation install;
  const int port = freeLoopbackPort();
  install.writeRegistry({{"EnableWebReports", ServiceInstallation::number(1)},
                         {"EnableConsoleSupport", ServiceInstallation::number(1)},
                         {"WebSessionLogon", ServiceInstallation::number(3)},
                         {"WebSessionIPShutdownTimeout", ServiceInstallation::number(1)}});
  // The ini has only a port line. The pages tested here don't need the report entries that other
  // tests put in it.
  writeFile(install.home() + "/vlTRWebServer.ini",
            "[TrelliPrintQ]\nPort=" + std::to_string(port) + "\n");
  std::filesystem::create_directories(install.path("images"));
  // The image holds plain text, so curl's output can be compared with it directly.
  writeFile(install.path("images/Line2.gif"), "GIF89a-line");

  ChildProcess service({install.servicePath(), "/TRACE"}, install.env());
  ASSERT_TRUE(install.waitForLog(
      "Monitoring data loaded. The web server is now listening for inbound requests"))
      << service.out() << service.err();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  // The target page follows the '?', and the logon form has to post back to that target.
  ProcessResult logon = runProcess({"curl", "-sS", "-i", base + "/TRLogon.vlp?/PrintQStatus.vlp"});
  ASSERT_EQ(logon.exitCode, 0) << logon.err;
  // rfind with position 0 returns 0 only when the reply starts with the text. So this checks that
  // the status line opens the response, written exactly as the server writes it.
  EXPECT_EQ(logon.out.rfind("HTTP/1.0 200 0K\r\n", 0), 0u) << logon.out;
  EXPECT_NE(logon.out.find("action=\"/PrintQStatus.vlp\""), std::string::npos);
  EXPECT_NE(logon.out.find("</html>"), std::string::npos) << "the whole page arrived";

  ProcessResult image = runProcess({"curl", "-sS", base + "/images/Line2.gif"});
  EXPECT_EQ(image.out, "GIF89a-line");
  // -o /dev/null throws the body away, and -w prints only the status code.
  ProcessResult missing =
      runProcess({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", base + "/x.htm"});
  EXPECT_EQ(missing.out, "404");

  // A console registers through the web port and hears the stop.
  Listener console;
  // The registration is one request on a fresh connection. Its payload carries the Listener's
  // port, so the service knows where to push later messages.
  std::string reply = exchangeOnce(
      port, vltr::console::GenerateOutboundConsoleMessage(5, std::to_string(console.port())));
  EXPECT_EQ(reply.rfind("CSL##", 0), 0u) << reply;
  EXPECT_NE(reply.find("##0##"), std::string::npos) << reply;
  std::string pushed;
  // The accept has to be waiting before SIGINT, because the service pushes to the registered port
  // while it shuts down. 30 seconds covers the whole stop.
  std::thread listen([&] { pushed = console.acceptOne(30000); });

  service.signal(SIGINT);
  EXPECT_EQ(service.wait(std::chrono::seconds(60)), 0) << service.out() << service.err();
  // The join comes before pushed is read, because the thread writes pushed.
  listen.join();
  EXPECT_NE(pushed.find("##15##"), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("Velorin Trelli Print Queue Monitor"), std::string::npos);
  const std::string log = install.logText();
  EXPECT_NE(log.find("The Web server has been told to shutdown"), std::string::npos) << log;
  EXPECT_EQ(log.find("Timed out waiting for the Web Server thread"), std::string::npos);
  // The file must hold exactly one line: the registered address, a comma, and the Listener's port.
  EXPECT_EQ(readFile(install.home() + "/PRQ-Console.dat"),
            "127.0.0.1," + std::to_string(console.port()) + "\n")
      << "the stop saved the registered console";
}

// Installed and started as a service: the home page lists this monitor's
// reports from the installed vlTRWebServer.ini, an image comes from the
// images directory, and a console registered with vlTRConsole hears the
// stop that the stand-in's "stop" asks for.
TEST(WebService, ServesUnderTheServiceControlStandIn) {
  ServiceInstallation install;
  const int port = freeLoopbackPort();
  install.writeRegistry({{"EnableWebReports", ServiceInstallation::number(1)},
                         {"EnableConsoleSupport", ServiceInstallation::number(1)},
                         {"WebSessionLogon", ServiceInstallation::number(3)},
                         {"WebSessionIPShutdownTimeout", ServiceInstallation::number(1)}});
  // The test starts from the packaged ini, so the home page shows the reports it really lists. The
  // ASSERT makes sure the exact port line exists before the replace uses its offset.
  std::string ini = readFile(sourceFile("packaging/vlTRWebServer.ini"));
  const std::string installedPort = "Port=8280\n";
  ASSERT_NE(ini.find(installedPort), std::string::npos) << ini;
  ini.replace(ini.find(installedPort), installedPort.size(), "Port=" + std::to_string(port) + "\n");
  writeFile(install.home() + "/vlTRWebServer.ini", ini);
  std::filesystem::create_directories(install.path("images"));
  // The explicit length of 13 keeps the embedded zero bytes, which a C-string constructor would
  // stop at. The trailing CR LF LF would show up any line-ending change on the way.
  const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + "\r\n\n";
  writeFile(install.path("images/Redbullet.gif"), gif);

  ASSERT_EQ(install.service({"/register"}).exitCode, 0);
  ProcessResult started = install.sc({"start", "vlTRPrintQ"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  ASSERT_TRUE(install.waitForLog(
      "Monitoring data loaded. The web server is now listening for inbound requests"))
      << install.logText();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  ProcessResult home = runProcess({"curl", "-sS", "-i", base + "/"});
  ASSERT_EQ(home.exitCode, 0) << home.err;
  EXPECT_EQ(home.out.rfind("HTTP/1.0 200 0K\r\n", 0), 0u) << home.out;
  EXPECT_NE(home.out.find("Velorin Trelli Print Queue Monitor</b>"), std::string::npos) << home.out;
  EXPECT_NE(home.out.find(":" + std::to_string(port) + "/PrintQStatus.vlp\">"), std::string::npos)
      << "a link to this monitor's status page, on its own port";
  EXPECT_NE(home.out.find("</html>"), std::string::npos) << "the whole page arrived";
  ProcessResult image = runProcess({"curl", "-sS", base + "/images/Redbullet.gif"});
  EXPECT_EQ(image.out, gif) << "the image's bytes as they are on disk";

  ChildProcess console({builtProgram("tools/vlTRConsole"), "127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(waitFor([&] {
    return console.out().find("Registered with the monitor") != std::string::npos;
  })) << console.out()
      << console.err();

  ProcessResult stopped = install.sc({"stop", "vlTRPrintQ"});
  EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  EXPECT_NE(install.sc({"query", "vlTRPrintQ"}).out.find("vlTRPrintQ: STOPPED (1)"),
            std::string::npos);
  EXPECT_TRUE(waitFor([&] { return console.out().find("is stopping") != std::string::npos; }))
      << console.out();
  console.signal(SIGINT);
  EXPECT_EQ(console.wait(std::chrono::seconds(10)), 0) << console.err();
  const std::string log = install.logText();
  EXPECT_NE(log.find("The Web server has been told to shutdown"), std::string::npos) << log;
  EXPECT_NE(log.find("Shutdown Complete"), std::string::npos);
  EXPECT_EQ(install.service({"/unregister"}).exitCode, 0);
}

// Logon mode 1 without an Administrators password: the web server refuses
// to start, the monitor goes on and stops cleanly.
TEST(WebService, RefusesToStartWithoutThePassword) {
  // WebSessionLogon is set to 1, and no password is set up, so the web server refuses to start.
  ServiceInstallation install;
  install.writeRegistry({{"EnableWebReports", ServiceInstallation::number(1)},
                         {"WebSessionLogon", ServiceInstallation::number(1)}});
  writeFile(install.home() + "/vlTRWebServer.ini",
            "[TrelliPrintQ]\nPort=" + std::to_string(freeLoopbackPort()) + "\n");
  ChildProcess service({install.servicePath(), "/TRACE"}, install.env());
  EXPECT_TRUE(install.waitForLog("No Administrators password was found on the local server, but "
                                 "the login type requires authentication. The web server is "
                                 "suspended"));
  // Startup Complete still comes after the refusal, which shows the monitor runs without its web
  // server.
  EXPECT_TRUE(install.waitForLog("Startup Complete"));
  service.signal(SIGINT);
  EXPECT_EQ(service.wait(std::chrono::seconds(60)), 0);
}

} // namespace
