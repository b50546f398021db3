// Remote commands inside a real vlTRPrintQ /TRACE: a page waits for a
// command whose processes each try another way to outlive it, and the
// service then stops, or is killed with SIGKILL, or is killed with the
// keepers of its commands and started again. Nothing of the command may be
// left, and the stop must not wait for the command. With a control group of
// its own for each command where this machine allows it, and without.
// Needs root: the command runs as a throwaway account.
#include "system/command_groups.h"
#include "tests/integration/service_fixture.h"
#include "tests/support/escaping_processes.h"
#include "tests/support/test_account.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vltr::test;

namespace {

// The three ways a round ends a service that has a command still running. The single test below
// runs them in this order, and it runs KillServiceAndKeepers only when the command has a control
// group of its own.
enum class Ending { Stop, KillService, KillServiceAndKeepers };

// The parameter chooses the case. True gives each command a control group of its own. False sets
// VLTR_CGROUP_ROOT empty in SetUp, and the test then expects no vltr-command group in the script's
// /proc cgroup file.
class RExecService : public ::testing::TestWithParam<bool> {
protected:
  // A missing throwaway account, or an own-group run with no creatable group, skips the test
  // rather than failing it. The probe group is removed and its handle closed at once, so the probe
  // leaves nothing behind for the later checks.
  void SetUp() override {
    if (!account.skipReason().empty())
      GTEST_SKIP() << account.skipReason();
    // An account that gave no skip reason but reports an error fails the test instead of skipping
    // it.
    ASSERT_TRUE(account.error().empty()) << account.error();
    if (GetParam()) {
      vltr::process::CommandGroup probe = vltr::process::CreateCommandGroup();
      const bool usable = probe.valid();
      vltr::process::RemoveCommandGroup(probe);
      vltr::process::CloseCommandGroup(&probe);
      if (!usable)
        GTEST_SKIP() << "no control group can be made below " << vltr::process::CommandGroupRoot();
    }
    // The registry turns on web reports and remote command sessions, and the ini puts the web
    // server on the free loopback port that runCommands sends its requests to.
    port = freeLoopbackPort();
    install.writeRegistry({{"EnableWebReports", ServiceInstallation::number(1)},
                           {"EnableRExecSessions", ServiceInstallation::number(1)},
                           {"WebSessionLogon", ServiceInstallation::number(3)}});
    writeFile(install.home() + "/vlTRWebServer.ini",
              "[TrelliPrintQ]\nPort=" + std::to_string(port) + "\n");
    // The PAM directory and, when there is no own group, the empty group root are added to a copy
    // of the installation's environment. Only services started by this fixture see them.
    environment = install.env();
    environment["VLTR_PAM_DIR"] = account.pamDirectory();
    if (!GetParam())
      environment["VLTR_CGROUP_ROOT"] = "";
  }

  std::unique_ptr<ChildProcess> startService() {
    auto service = std::make_unique<ChildProcess>(
        std::vector<std::string>{install.servicePath(), "/TRACE"}, environment);
    const std::string listening = "The web server is now listening for inbound requests";
    // The log is shared by every round's service, so the test counts the listening line before the
    // start and waits for one more. A plain find would match an earlier round's line and return
    // before this service listens.
    const std::size_t before = countOccurrences(install.logText(), listening);
    EXPECT_TRUE(waitFor([&] { return countOccurrences(install.logText(), listening) > before; },
                        std::chrono::seconds(60)))
        << service->out() << service->err();
    // The child is returned even when the 60 s wait fails; the EXPECT above has already recorded
    // the failure together with the service's output.
    return service;
  }

  // Logs on and runs the command in a page that waits without limit; the
  // request stays open in the background.
  std::unique_ptr<ChildProcess> runCommands() {
    // Both requests share one cookie jar. The first request fetches the form and its session
    // cookie, and the Token is the 32 characters that follow the marker. Without the marker the
    // token is empty and the POST is still sent.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/TRRExec.vlp";
    const std::string jar = install.path("cookies");
    const ProcessResult first = runProcess({"curl", "-sS", "-c", jar, "-b", jar, url});
    const std::string marker = "name=\"Token\" value=\"";
    const std::size_t at = first.out.find(marker);
    EXPECT_NE(at, std::string::npos) << first.out << first.err;
    const std::string token =
        at == std::string::npos ? "" : first.out.substr(at + marker.size(), 32);
    // The POST runs as a background child because hTimeout=0 keeps the page waiting on the
    // command. Curl's own 120 s limit bounds it, and page.htm keeps whatever the page answered for
    // the failure messages.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"curl",
                                 "-sS",
                                 "-c",
                                 jar,
                                 "-b",
                                 jar,
                                 "--max-time",
                                 "120",
                                 "-o",
                                 install.path("page.htm"),
                                 url,
                                 "--data-urlencode",
                                 "Token=" + token,
                                 "--data-urlencode",
                                 "hUserID=" + account.name(),
                                 "--data-urlencode",
                                 std::string("hPassword=") + TestAccount::kPassword,
                                 "--data-urlencode",
                                 std::string("hCommands=") + kEscapingCommands,
                                 "--data-urlencode",
                                 "hTimeout=0",
                                 "--data-urlencode",
                                 "RunBtn=Run"});
  }

  // True once every pid file that the escaping processes write in the account's home has content,
  // meaning each of them has started.
  bool allStarted() const {
    for (const char *file : kEscapingPidFiles)
      if (readFile(account.home() + "/" + file).empty())
        return false;
    return true;
  }

  // The processes still alive under the throwaway account's uid; an empty list means nothing of
  // the command outlived the ending.
  std::vector<std::string> accountProcesses() const { return livingProcessesOf(account.uid()); }

  TestAccount account;
  ServiceInstallation install;
  EnvAdditions environment;
  int port = 0;
};

TEST_P(RExecService, NothingOfARunningCommandOutlivesTheService) {
  // Every round shares the fixture's installation, account, port and log, so each round must leave
  // nothing running for the next one.
  for (Ending ending : {Ending::Stop, Ending::KillService, Ending::KillServiceAndKeepers}) {
    // Keepers killed too, only a control group still holds the command.
    if (ending == Ending::KillServiceAndKeepers && !GetParam())
      continue;
    // The trace labels failures with the ending's number: 0 Stop, 1 KillService, 2
    // KillServiceAndKeepers.
    SCOPED_TRACE(static_cast<int>(ending));
    // Pid files from the previous round are removed so that allStarted waits for this round's
    // processes.
    for (const char *file : kEscapingPidFiles)
      std::filesystem::remove(account.home() + "/" + file);
    std::unique_ptr<ChildProcess> service = startService();
    std::unique_ptr<ChildProcess> page = runCommands();
    ASSERT_TRUE(waitFor([&] { return allStarted(); }, std::chrono::seconds(20)))
        << readFile(install.path("page.htm")) << install.logText();
    // The first line of script.pid is the script's pid. Its /proc cgroup file must name a
    // vltr-command group exactly when the parameter is true.
    const std::string script = readFile(account.home() + "/script.pid");
    const std::string group = readFile("/proc/" + script.substr(0, script.find('\n')) + "/cgroup");
    EXPECT_EQ(group.find("/vltr-command.") != std::string::npos, GetParam()) << group;

    if (ending == Ending::Stop) {
      // The service must exit 0 within 10 s of SIGINT while the page is still waiting on the
      // command.
      const auto began = std::chrono::steady_clock::now();
      service->signal(SIGINT);
      EXPECT_EQ(service->wait(std::chrono::seconds(60)), 0);
      const auto took = std::chrono::steady_clock::now() - began;
      std::cout << "stop with a running remote command: "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
      // The stop's own fixed pause is 2.5 s; it no longer waits 30 s for the page.
      EXPECT_LT(took, std::chrono::seconds(10));
      EXPECT_TRUE(install.waitForLog("The Trelli Monitor is being shutdown"));
    } else {
      // Each living process whose parent is the service is killed with SIGKILL before the service
      // itself. After that, only the control group still ties the command to the service.
      if (ending == Ending::KillServiceAndKeepers) {
        const std::string parent = std::to_string(service->pid());
        for (const std::string &keeper : livingProcessesWhere(
                 [&](const std::string &pid) { return procStatusField(pid, "PPid:") == parent; }))
          ::kill(std::stoi(keeper), SIGKILL);
      }
      service->signal(SIGKILL);
      // The result is not checked, since a process killed by SIGKILL does not exit with 0.
      service->wait(std::chrono::seconds(30));
      if (ending == Ending::KillServiceAndKeepers) {
        // This check comes before the restart, because if the command were already gone the
        // restart's clean-up would go untested.
        EXPECT_FALSE(accountProcesses().empty()) << "the group alone still holds the command";
        // The new service must find the group left by the killed run and end it, and its log must
        // report exactly one group.
        service = startService();
        EXPECT_TRUE(install.waitForLog(
            "Remote commands left running by an earlier run were ended (1 control groups)"));
      }
    }
    // For every ending, no process of the account may remain after 10 s.
    EXPECT_TRUE(waitFor([&] { return accountProcesses().empty(); }, std::chrono::seconds(10)))
        << joinedLines(accountProcesses());
    page->wait(std::chrono::seconds(30));
    // Only a service restarted in the keepers round is still running here. It is stopped normally
    // so that the next round starts without it.
    if (service->running()) {
      service->signal(SIGINT);
      EXPECT_EQ(service->wait(std::chrono::seconds(60)), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ControlGroup, RExecService, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           // The test names show which case ran: OwnGroup for true, KeeperAlone
                           // for false.
                           return info.param ? "OwnGroup" : "KeeperAlone";
                         });

} // namespace
