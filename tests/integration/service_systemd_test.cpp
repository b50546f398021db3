// vlTRPrintQ as a systemd unit, without systemd: the test plays the service
// manager's notify socket (a datagram socket it reads) and sends SIGTERM as
// systemd does to stop a unit.
#include "tests/integration/service_fixture.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vltr::test;

namespace {

// The last banner of an ordered shutdown; the first test looks for it in the log after the ordered
// shutdown banner.
const std::string kShutDown = "---------------- Trelli Monitor Shutdown Complete ----------------";

// The manager's side of the notify protocol: every datagram the service
// sends, in order of arrival.
class NotifySocket {
public:
  NotifySocket() {
    // If socket or bind fails, bound() returns false instead of throwing; each test asserts it
    // before starting the service.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path().c_str());
    bound_ =
        fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0)
      close(fd_);
  }
  // Copying is deleted because the object owns the descriptor that the destructor closes.
  NotifySocket(const NotifySocket &) = delete;
  NotifySocket &operator=(const NotifySocket &) = delete;

  bool bound() const { return bound_; }
  std::string path() const { return dir_.file("notify"); }

  // Reads messages until one holds text; false after the time-out.
  bool waitFor(const std::string &text,
               std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Each poll gets only the time left before the deadline, so the whole wait stays within
      // timeout. It returns at the first match, and later datagrams stay queued for the next read.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      std::optional<std::string> message = next(left);
      if (message && message->find(text) != std::string::npos)
        return true;
    }
  }

  // Everything received so far, one message per entry.
  const std::vector<std::string> &messages() const { return messages_; }
  std::string all() const {
    // Puts each message in brackets on its own line for failure output.
    std::string text;
    for (const auto &message : messages_)
      text += "[" + message + "]\n";
    return text;
  }
  // Reads what is still queued, without waiting.
  void drain() {
    // A zero timeout makes poll report only what is already queued, so draining never blocks.
    while (next(std::chrono::milliseconds(0))) {
    }
  }

private:
  std::optional<std::string> next(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_, POLLIN, 0};
    // A timeout or a poll error both return nullopt, and so does a failed recv.
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0)
      return std::nullopt;
    char buffer[4096];
    // Each datagram is read whole into a 4096-byte buffer, and every one received is kept in
    // messages_.
    ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
    if (size < 0)
      return std::nullopt;
    messages_.emplace_back(buffer, static_cast<std::size_t>(size));
    return messages_.back();
  }

  TempDir dir_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> messages_;
};

// Returns messages.size() when no message holds the text, so a result equal to the size means it
// was never sent.
std::size_t firstMessageWith(const std::vector<std::string> &messages, const std::string &text) {
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (messages[i].find(text) != std::string::npos)
      return i;
  return messages.size();
}

EnvAdditions withNotifySocket(const ServiceInstallation &install, const std::string &socketPath) {
  EnvAdditions env = install.env();
  // Pointing NOTIFY_SOCKET at this socket is what the tests use to make the service act as a
  // systemd unit and send its reports here.
  env["NOTIFY_SOCKET"] = socketPath;
  return env;
}

TEST(ServiceUnderSystemd, ReadyAfterStartupAndSigtermRunsTheOrderedShutdown) {
  ServiceInstallation install;
  install.writeRegistry();
  NotifySocket manager;
  ASSERT_TRUE(manager.bound());
  ChildProcess child({install.servicePath()}, withNotifySocket(install, manager.path()));

  ASSERT_TRUE(manager.waitFor("READY=1")) << manager.all() << child.err();
  // Ready only once start-up is complete, and the start was reported as it went.
  EXPECT_NE(install.logText().find("Trelli Monitor Startup Complete"), std::string::npos);
  const auto &messages = manager.messages();
  std::size_t ready = firstMessageWith(messages, "READY=1");
  // The start must be reported before ready, and that report must extend the start timeout by 30
  // s.
  std::size_t starting = firstMessageWith(messages, "STATUS=Starting (checkpoint 1)");
  EXPECT_LT(starting, ready) << manager.all();
  EXPECT_NE(messages[starting].find("EXTEND_TIMEOUT_USEC=30000000"), std::string::npos)
      << manager.all();
  // No stop has been reported yet while the service is running.
  EXPECT_EQ(firstMessageWith(messages, "STOPPING=1"), messages.size()) << manager.all();

  child.signal(SIGTERM);
  ASSERT_TRUE(manager.waitFor("STOPPING=1")) << manager.all();
  ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.err();
  // Drain collects the reports sent before exit, so back() below is the last message the service
  // sent.
  manager.drain();

  std::string log = install.logText();
  std::size_t beingShutDown = log.find("---------------- The Velorin/Trelli Print Queue Monitor is "
                                       "being shut down ----------------");
  std::size_t complete = log.find(kShutDown);
  ASSERT_NE(beingShutDown, std::string::npos) << log;
  ASSERT_NE(complete, std::string::npos) << log;
  // The "being shut down" banner must come before the completion banner.
  EXPECT_LT(beingShutDown, complete);
  EXPECT_NE(log.find("The Velorin/Trelli Print Queue Monitor shut down successfully"),
            std::string::npos);
  // The default configuration runs two workers, and both must end. Ready must be sent only once,
  // and the final report must be Stopped.
  EXPECT_EQ(countOccurrences(log, "Worker thread ended: "), 2u) << log;
  EXPECT_EQ(countOccurrences(manager.all(), "READY=1"), 1u) << manager.all();
  EXPECT_NE(manager.messages().back().find("STATUS=Stopped"), std::string::npos) << manager.all();
}

TEST(ServiceUnderSystemd, RefusedStartIsNeverReadyAndFailsTheRun) {
  ServiceInstallation install;
  // Leaving out DataDirectory makes start-up refuse to run.
  install.writeRegistry({}, {"DataDirectory"});
  NotifySocket manager;
  ASSERT_TRUE(manager.bound());
  ChildProcess child({install.servicePath()}, withNotifySocket(install, manager.path()));
  // A refused start exits with 1. It never reports ready, but it still reports stopping, and the
  // log names the missing setting.
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 1) << child.err();
  manager.drain();
  EXPECT_EQ(firstMessageWith(manager.messages(), "READY=1"), manager.messages().size())
      << manager.all();
  EXPECT_NE(firstMessageWith(manager.messages(), "STOPPING=1"), manager.messages().size())
      << manager.all();
  EXPECT_NE(install.logText().find("required local configuration settings (DataDirectory)"),
            std::string::npos)
      << install.logText();
}

// A long warm-up keeps reporting, so systemd's start time-out does not kill
// a service that is only waiting; a stop during it ends the run in order.
TEST(ServiceUnderSystemd, WarmUpKeepsReportingAndSigtermEndsIt) {
  ServiceInstallation install;
  // The delay is large enough that the service is still in its warm-up wait when SIGTERM arrives.
  install.writeRegistry({{"InitialStartupDelay", ServiceInstallation::number(4000000000u)}});
  NotifySocket manager;
  ASSERT_TRUE(manager.bound());
  ChildProcess child({install.servicePath()}, withNotifySocket(install, manager.path()));
  ASSERT_TRUE(install.waitForLog("Waiting for server warm-up time ("));
  manager.drain();
  // Messages queued before this point are drained and counted, so the next STATUS=Starting must be
  // a new report sent during the wait.
  std::size_t before = manager.messages().size();
  ASSERT_TRUE(manager.waitFor("STATUS=Starting", std::chrono::seconds(20))) << manager.all();
  EXPECT_NE(manager.messages().back().find("EXTEND_TIMEOUT_USEC=30000000"), std::string::npos);
  EXPECT_GT(manager.messages().size(), before);

  // A stop during the warm-up still reports stopping and exits 0, but never sends ready or logs
  // start-up complete.
  child.signal(SIGTERM);
  ASSERT_TRUE(manager.waitFor("STOPPING=1")) << manager.all();
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.err();
  manager.drain();
  EXPECT_EQ(firstMessageWith(manager.messages(), "READY=1"), manager.messages().size())
      << manager.all();
  EXPECT_EQ(install.logText().find("Startup Complete"), std::string::npos);
}

TEST(ServiceUnderSystemd, StartedByNoManagerIsStillRefused) {
  struct Case {
    const char *name;
    EnvAdditions env;
    const char *logged;
  };
  TempDir scratch;
  const Case cases[] = {
      // Inherited from a unit by a shell or script: the parent is not systemd.
      {"invocation id only",
       {{"INVOCATION_ID", "0123456789abcdef0123456789abcdef"}},
       "Call to StartServiceCtrlDispatcher failed. Error: 1063"},
      // The manager's socket is gone: the first report fails.
      {"notify socket missing",
       {{"NOTIFY_SOCKET", scratch.file("none")}},
       "Couldn't report the status to the SCM"},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh installation. Its environment is the installation's plus the case's
    // own variables.
    ServiceInstallation install;
    install.writeRegistry();
    EnvAdditions env = install.env();
    env.insert(c.env.begin(), c.env.end());
    ProcessResult result = runProcess({install.servicePath()}, env, std::chrono::seconds(60));
    // Each case must exit 1, log its own reason and never complete start-up.
    EXPECT_EQ(result.exitCode, 1) << c.name << "\n" << result.err;
    EXPECT_NE(install.logText().find(c.logged), std::string::npos) << c.name << "\n"
                                                                   << install.logText();
    EXPECT_EQ(install.logText().find("Startup Complete"), std::string::npos) << c.name;
  }
}

} // namespace
