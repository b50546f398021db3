// Attacks on the console protocol of a real vlTRPrintQ /TRACE: file
// requests whose names hold NUL or other control bytes, or name files the
// service keeps to itself, and consoles that never answer registered to
// stall the alerts and the pages.
#include "console/frame.h"
#include "tests/console/fake_console.h"
#include "tests/integration/service_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vltr::test;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Sends request from the loopback address source and returns the whole
// reply, up to the service's close.
std::string roundTrip(int port, const std::string &request, const std::string &source = "127.0.0.1",
                      int timeoutMs = 10000) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
      connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (;;) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, timeoutMs) <= 0)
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

// A service with its web port and console support on, nobody to log on.
struct RunningService {
  void configure(ServiceInstallation::Values extra = {}, const std::string &keys = "") {
    extra.insert({"EnableWebReports", ServiceInstallation::number(1)});
    extra.insert({"EnableConsoleSupport", ServiceInstallation::number(1)});
    extra.insert({"WebSessionLogon", ServiceInstallation::number(3)});
    install.writeRegistry(extra);
    if (!keys.empty())
      writeFile(install.path("registry.reg"), readFile(install.path("registry.reg")) + keys);
    writeFile(install.home() + "/vlTRWebServer.ini",
              "[TrelliPrintQ]\nPort=" + std::to_string(port) + "\n");
  }
  bool start() {
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{install.servicePath(), "/TRACE"}, install.env());
    return install.waitForLog("The web server is now listening for inbound requests");
  }
  ~RunningService() {
    if (service) {
      service->signal(SIGINT);
      service->wait(60s);
    }
  }

  ServiceInstallation install;
  int port = freeLoopbackPort();
  std::unique_ptr<ChildProcess> service;
};

const std::string kNotFound = vltr::console::GenerateOutboundConsoleMessage(
    17, "The requested file was not found on this server");

// The frames of the attack, byte for byte, and the files around them: none
// gets a byte of any file. The registry and /etc/shadow lie outside home;
// a page file left by an older installation (session tokens) and a 0600
// file lie inside it but are the service's own. A file others may read is
// sent, and that is logged.
TEST(ConsoleAttack, FileRequestsReachOnlySharedFilesInHome) {
  RunningService server;
  // The packaged layout: the HTML directory under home.
  const std::string home = server.install.home();
  server.configure({{"HTMLTargetDirectory", ServiceInstallation::text(home + "/html")}});
  std::filesystem::create_directories(home + "/html");
  writeFile(home + "/shared.txt", "shared bytes");
  writeFile(home + "/private.txt", "private bytes");
  ASSERT_EQ(chmod((home + "/private.txt").c_str(), 0600), 0);
  std::filesystem::create_directories(server.install.path("images"));
  writeFile(server.install.path("images/odd\x01.gif"), "odd image");
  ASSERT_TRUE(server.start()) << server.install.logText();

  // A page file an older installation left after the start-up clean-up.
  const std::string leftPage = "PRQ1_2.htm";
  writeFile(home + "/html/" + leftPage, "page with a session token");
  ASSERT_EQ(chmod((home + "/html/" + leftPage).c_str(), 0600), 0);

  const std::string frames[] = {
      "CSL##35##16##..\0/..\0/..\0/etc/shadow"s,
      consoleRequest(16, "..\0/registry.reg"s),
      consoleRequest(16, "..\0/..\0/..\0/etc/passwd"s),
      consoleRequest(16, "shared.txt\x01"),
      consoleRequest(16, "private.txt"),
      consoleRequest(16, "html/" + leftPage),
  };
  for (const std::string &frame : frames) {
    SCOPED_TRACE(testing::PrintToString(frame));
    EXPECT_EQ(roundTrip(server.port, frame), kNotFound);
  }
  EXPECT_EQ(countOccurrences(server.install.logText(),
                             "Inbound GETFILE request cannot be processed because the requested "
                             "file "),
            std::size(frames));

  EXPECT_EQ(
      roundTrip(server.port, consoleRequest(16, "shared.txt")),
      vltr::console::GenerateOutboundConsoleMessage(18, "The requested file is about to be sent") +
          "shared bytes");
  EXPECT_TRUE(server.install.waitForLog("Sending file " + home +
                                        "/shared.txt to the client at address 127.0.0.1"))
      << server.install.logText();
  EXPECT_EQ(countOccurrences(server.install.logText(), "Sending file "), 1u);

  // The image path refuses the same bytes.
  for (const char *path : {"/images/..%00/registry.reg", "/images/odd%01.gif"})
    EXPECT_NE(roundTrip(server.port, std::string("GET ") + path + " HTTP/1.0\r\n\r\n")
                  .find("HTTP/1.0 404"),
              std::string::npos)
        << path;
}

// The attack: consoles that never answer, registered from eight addresses
// (one of them trying for more than its share), then a printer that raises
// an alert every second while registrations keep coming. The pages are
// served meanwhile, a working console gets the alerts as they are raised,
// and the silent consoles are removed.
TEST(ConsoleAttack, SilentConsolesStallNeitherPagesNorAlerts) {
  TempDir spoolDir;
  const std::string spool = spoolDir.file("spool");
  auto simSpool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool});
    return runProcess(args).exitCode;
  };
  ASSERT_EQ(simSpool({"add-printer", "Jammy"}), 0);
  RunningService server;
  server.configure(
      {{"PrintSpooler", ServiceInstallation::text("sim:" + spool)},
       {"PrinterInterval", ServiceInstallation::number(1)}},
      monitoredPrinterKeys(
          1, {.printer = "Jammy", .check = "Check Error Conditions", .nonNotificationPeriod = 0}));
  ASSERT_TRUE(server.start()) << server.install.logText();

  FakeConsole working;
  const std::string registered =
      roundTrip(server.port, consoleRequest(5, std::to_string(working.port())));
  ASSERT_TRUE(registered.find("##0##") != std::string::npos && registered.ends_with("##4.2"))
      << registered;
  const std::string refusal = vltr::console::GenerateOutboundConsoleMessage(
      2, "An error prevented Console client registration. Please try again later");
  struct Silent {
    std::string address;
    std::unique_ptr<SilentPort> port;
  };
  std::vector<Silent> silent;
  int refused = 0;
  for (int a = 2; a <= 9; ++a) {
    const std::string address = "127.0.0." + std::to_string(a);
    for (int k = 0; k < (a == 2 ? 12 : 8); ++k) {
      silent.push_back({address, std::make_unique<SilentPort>(address)});
      std::string reply = roundTrip(
          server.port, consoleRequest(5, std::to_string(silent.back().port->port())), address);
      if (reply == refusal)
        ++refused;
      else
        EXPECT_NE(reply.find("##0##"), std::string::npos) << address << ": " << reply;
    }
  }
  EXPECT_EQ(refused, 4) << "one address beyond its eight consoles";

  // Registrations go on during the alerts, from eight clients that give up
  // on a reply after a quarter of a second: registrations held up by the
  // console table would take all fifty workers within two seconds.
  std::atomic<bool> attacking{true};
  std::vector<std::thread> registrars;
  for (int t = 0; t < 8; ++t)
    registrars.emplace_back([&, t] {
      for (std::size_t n = t; attacking; n += 8) {
        const Silent &console = silent[n % silent.size()];
        roundTrip(server.port, consoleRequest(5, std::to_string(console.port->port())),
                  console.address, 250);
      }
    });
  ASSERT_EQ(simSpool({"set-status", "Jammy", "0x8"}), 0);
  const Clock::time_point attack = Clock::now();
  int pages = 0;
  int busy = 0;
  auto slowest = 0ms;
  while (Clock::now() - attack < 6s) {
    const Clock::time_point asked = Clock::now();
    std::string reply = roundTrip(server.port, "GET / HTTP/1.0\r\n\r\n");
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    slowest = std::max(slowest, took);
    if (reply.find("HTTP/1.0 200") != std::string::npos)
      ++pages;
    else
      ++busy;
  }
  const bool alertsArrived = waitFor([&] { return working.messagesOfType(8).size() >= 4; }, 10s);
  attacking = false;
  for (std::thread &registrar : registrars)
    registrar.join();
  EXPECT_EQ(busy, 0) << pages << " pages";
  EXPECT_GT(pages, 5);
  EXPECT_LT(slowest, 2s);
  EXPECT_TRUE(alertsArrived) << working.messagesOfType(8).size() << " alerts";
  EXPECT_TRUE(waitFor([&] {
    return countOccurrences(server.install.logText(),
                            "messages in a row and has been removed from the console table") >= 64;
  })) << countOccurrences(server.install.logText(), "has been removed from the console table");
}

} // namespace
