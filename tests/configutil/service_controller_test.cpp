// The service controller: what it concludes from vlTRsc's answers (scripted),
// and the same calls against a real registered service stand-in.
#include "configutil/remote/local_commands.h"
#include "configutil/remote/service_controller.h"
#include "configutil/remote/wait_dialog.h"
#include "tests/configutil/fakes.h"
#include "tests/service_manager/scm_fixture.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

// Formats one vlTRsc query answer for a state from 1 to 4. For example, stateLine(4) gives
// "vlTRPrintQ: RUNNING (4) checkpoint 0 pid 0".
std::string stateLine(int state) {
  static const char *names[] = {"", "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING"};
  return std::string("vlTRPrintQ: ") + names[state] + " (" + std::to_string(state) +
         ") checkpoint 0 pid 0\n";
}

// The window is visible from its construction and is gone once it is destroyed. seen is only
// compared as an address and is never dereferenced.
TEST(WaitWindow, IsShownWithItsTextUntilTheOperationReturns) {
  QWidget *seen = nullptr;
  {
    CWaitDlg wait("Please wait while the Trelli Monitor is started ...");
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.windowTitle(), "Velorin Trelli Monitor ...");
    EXPECT_EQ(wait.text(), "Please wait while the Trelli Monitor is started ...");
    saveScreenshot(wait, "wait-window");
    seen = &wait;
  }
  for (QWidget *widget : QApplication::topLevelWidgets())
    EXPECT_NE(widget, seen) << "the wait window outlived its operation";
}

// Running and start pending count as running, and so does a state that cannot be read. Stopped,
// stop pending, a not-registered exit and a lost connection count as not running. None of these
// cases shows a prompt.
TEST(ServiceControllerScripted, IsServerRunningReadsTheState) {
  struct Case {
    const char *what;
    CommandResult answer;
    int running;
  };
  // A result with only the error set is how these tests express a connection that could not be
  // made.
  CommandResult unreachable;
  unreachable.error = "lost the connection";
  const std::vector<Case> cases = {
      {"running", exited(0, stateLine(4)), 1},
      {"start pending", exited(0, stateLine(2)), 1},
      {"stopped", exited(0, stateLine(1)), 0},
      {"stop pending", exited(0, stateLine(3)), 0},
      {"not registered", exited(2, "", "no such service"), 0},
      {"no connection", unreachable, 0},
      {"state unreadable", exited(0, "garbage"), 1},
  };
  for (const Case &c : cases) {
    ScriptedServer server([&](const auto &) { return c.answer; });
    FakePrompter prompter;
    CServiceController controller(server, prompter);
    EXPECT_EQ(controller.IsServerRunning(), c.running) << c.what;
    EXPECT_TRUE(prompter.shown.empty()) << c.what;
  }
}

// Exit 2 means not registered. With either cause, each operation returns 0, shows exactly one box
// and sends neither start nor stop. Restart shows the same text for both causes.
TEST(ServiceControllerScripted, EachOperationSaysWhyItCouldNotReachTheService) {
  CommandResult unreachable;
  unreachable.error = "cannot connect";
  struct Case {
    const char *what;
    CommandResult query;
    // A member function pointer lets one loop run each of the three operations.
    int (CServiceController::*operation)();
    const char *caption;
    const char *text;
  };
  const std::vector<Case> cases = {
      {"start, not registered", exited(2), &CServiceController::StartServer,
       "Cannot Start the Trelli Monitor",
       "The Configuration Utility was unable to start the Trelli Monitor service because the "
       "service is not registered with Windows ..."},
      {"stop, not registered", exited(2), &CServiceController::StopServer,
       "Cannot Stop the Trelli Monitor",
       "The Configuration Utility was unable to stop the Trelli Monitor service because the "
       "service is not registered with Windows ..."},
      {"restart, not registered", exited(2), &CServiceController::RestartServer,
       "Cannot Restart Trelli Monitor",
       "The Configuration Utility was unable to restart the Trelli Monitor service. Please "
       "restart this service manually in order to apply any configuration changes made ..."},
      {"start, no connection", unreachable, &CServiceController::StartServer,
       "Cannot Start the Trelli Monitor",
       "The Configuration Utility was unable to start the Trelli Monitor service because a "
       "connection could not be established ..."},
      {"stop, no connection", unreachable, &CServiceController::StopServer,
       "Cannot Stop the Trelli Monitor",
       "The Configuration Utility was unable to stop the Trelli Monitor service because a "
       "connection could not be established ..."},
      {"restart, no connection", unreachable, &CServiceController::RestartServer,
       "Cannot Restart Trelli Monitor",
       "The Configuration Utility was unable to restart the Trelli Monitor service. Please "
       "restart this service manually in order to apply any configuration changes made ..."},
  };
  for (const Case &c : cases) {
    ScriptedServer server([&](const auto &) { return c.query; });
    FakePrompter prompter;
    CServiceController controller(server, prompter);
    EXPECT_EQ((controller.*c.operation)(), 0) << c.what;
    ASSERT_EQ(prompter.shown.size(), 1u) << c.what;
    EXPECT_EQ(prompter.shown[0].caption, c.caption) << c.what;
    EXPECT_EQ(prompter.shown[0].text, c.text) << c.what;
    // count tallies the commands sent, by their first argument.
    EXPECT_EQ(server.count("start") + server.count("stop"), 0) << c.what;
  }
}

// A service whose state after the stop control follows a list of states.
struct StopScript {
  int stopExit;          // vlTRsc stop: 0 stopped, 3 not running, 1 timed out
  std::vector<int> then; // the states later queries see; the last one repeats
  // Exit of the start command. The restart cases treat 3 as already running, which counts as
  // started.
  int startExit = 0;
};

class StopLoopTest : public ::testing::Test {
protected:
  // Before the stop is sent, queries see RUNNING. After it, they walk through then, and the last
  // state repeats. For example, {3, 3, 1} gives STOP_PENDING, STOP_PENDING, STOPPED, STOPPED and
  // so on.
  ScriptedServer::Script script(const StopScript &plan) {
    return [this, plan](const std::vector<std::string> &arguments) {
      if (arguments[0] == "stop") {
        stopped_ = true;
        return exited(plan.stopExit, "", plan.stopExit == 1 ? "timed out waiting for STOPPED" : "");
      }
      if (arguments[0] == "start")
        return exited(plan.startExit);
      if (!stopped_)
        return exited(0, stateLine(4));
      // The post-increment moves forward one state per query, and min holds at the last entry.
      // then must not be empty.
      std::size_t at = std::min(next_++, plan.then.size() - 1);
      return exited(0, stateLine(plan.then[at]));
    };
  }
  // Shared through this by every copy of the script, so each case resets both fields before it
  // runs.
  bool stopped_ = false;
  std::size_t next_ = 0;
};

TEST_F(StopLoopTest, StopFollowsTheQueries) {
  struct Case {
    const char *what;
    StopScript plan;
    int result;
    int loopQueries; // queries after the one that found the service
    const char *message;
  };
  // Exit 0 or 3 ends the stop with no further queries. Exit 1 polls until STOPPED, which for {3,
  // 3, 1} takes three queries, or gives up after 60 queries of RUNNING.
  const std::vector<Case> cases = {
      {"stopped within the first second", {0, {1}}, 1, 0, nullptr},
      {"did not run: the refused control counts as stopped", {3, {1}}, 1, 0, nullptr},
      {"stop pending, then stopped", {1, {3, 3, 1}}, 1, 3, nullptr},
      {"still running: 60 queries, then the time-out",
       {1, {4}},
       0,
       60,
       "The Configuration Utility was unable to stop the Trelli Monitor service ..."},
  };
  for (const Case &c : cases) {
    stopped_ = false;
    next_ = 0;
    ScriptedServer server(script(c.plan));
    FakePrompter prompter;
    CServiceController controller(server, prompter);
    // A zero wait between polls keeps the 60-query case fast.
    controller.setPendingWait(std::chrono::milliseconds(0));
    EXPECT_EQ(controller.StopServer(), c.result) << c.what;
    // The first query, which found the service running, is not part of the loop.
    EXPECT_EQ(server.count("query") - 1, c.loopQueries) << c.what;
    EXPECT_EQ(controller.lastWaitText(), "Please wait while the Trelli Monitor is stopped ...");
    if (c.message == nullptr) {
      EXPECT_TRUE(prompter.shown.empty()) << c.what;
    } else {
      ASSERT_EQ(prompter.shown.size(), 1u) << c.what;
      EXPECT_EQ(prompter.shown[0].text, c.message) << c.what;
    }
  }
}

TEST_F(StopLoopTest, RestartStartsOnceStoppedAndReportsATimeOut) {
  struct Case {
    const char *what;
    StopScript plan;
    int result;
    int starts;
    const char *message;
  };
  // A service that does not stop is never started and gets the time-out text. A start that exits 1
  // gets the restart text.
  const std::vector<Case> cases = {
      {"stopped service: straight to the start", {3, {1}}, 1, 1, nullptr},
      {"running service: stop, wait, start", {1, {3, 1}}, 1, 1, nullptr},
      {"already running when started counts as started", {0, {1}, 3}, 1, 1, nullptr},
      {"start fails",
       {0, {1}, 1},
       0,
       1,
       "The Configuration Utility was unable to restart the Trelli Monitor service. Please "
       "restart this service manually in order to apply any configuration changes made ..."},
      {"never stops",
       {1, {4}},
       0,
       0,
       "The Configuration Utility was unable to stop the Trelli Monitor service within the "
       "timeout period. Please restart this service manually in order to apply any "
       "configuration changes made ..."},
  };
  for (const Case &c : cases) {
    stopped_ = false;
    next_ = 0;
    ScriptedServer server(script(c.plan));
    FakePrompter prompter;
    CServiceController controller(server, prompter);
    controller.setPendingWait(std::chrono::milliseconds(0));
    EXPECT_EQ(controller.RestartServer(), c.result) << c.what;
    EXPECT_EQ(server.count("start"), c.starts) << c.what;
    EXPECT_EQ(controller.lastWaitText(), "Please wait while the Trelli Monitor is restarted ...");
    if (c.message == nullptr) {
      EXPECT_TRUE(prompter.shown.empty()) << c.what;
    } else {
      ASSERT_EQ(prompter.shown.size(), 1u) << c.what;
      EXPECT_EQ(prompter.shown[0].text, c.message) << c.what;
    }
  }
}

// The stand-in service registered as vlTRPrintQ, driven through the real vlTRsc.
class ServiceControllerOnStandIn : public vltr::test::ScmFixture {
protected:
  void SetUp() override {
    ScmFixture::SetUp();
    // VLTR_TOOLS_DIR is set to the directory holding the built vlTRsc.
    std::string vlTRsc = vltr::test::builtProgram("tools/vlTRsc");
    setEnv("VLTR_TOOLS_DIR", vlTRsc.substr(0, vlTRsc.rfind('/')).c_str());
  }
  LocalServerCommands server_;
  FakePrompter prompter_;
  // Declared after server_ and prompter_, which it takes by reference, so it is constructed after
  // them.
  CServiceController controller_{server_, prompter_};
};

TEST_F(ServiceControllerOnStandIn, StartsStopsAndRestartsTheService) {
  registerFake("", kServiceName);
  EXPECT_EQ(controller_.IsServerRunning(), 0);
  EXPECT_EQ(controller_.StopServer(), 1) << "stopping a stopped service succeeds at once";
  ASSERT_EQ(controller_.StartServer(), 1);
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_RUNNING);
  EXPECT_EQ(controller_.IsServerRunning(), 1);
  EXPECT_EQ(controller_.StartServer(), 1) << "starting a running service succeeds";
  int pidBefore = query(kServiceName).processId;
  ASSERT_EQ(controller_.RestartServer(), 1);
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_RUNNING);
  // A new process id shows that the restart really stopped and started the service.
  EXPECT_NE(query(kServiceName).processId, pidBefore);
  ASSERT_EQ(controller_.StopServer(), 1);
  EXPECT_EQ(query(kServiceName).currentState, scm::SERVICE_STOPPED);
  EXPECT_TRUE(prompter_.shown.empty());
}

TEST_F(ServiceControllerOnStandIn, AServiceThatIgnoresTheStopTimesOut) {
  // The service registered here ignores the stop, so StopServer fails. setPendingWait is not
  // called in this test.
  registerFake("ignore-stop", kServiceName);
  ASSERT_EQ(controller_.StartServer(), 1);
  EXPECT_EQ(controller_.StopServer(), 0);
  ASSERT_EQ(prompter_.shown.size(), 1u);
  EXPECT_EQ(prompter_.shown[0].caption, "Cannot Stop the Trelli Monitor");
}

// Nothing is registered in this test, so the start is reported as not registered.
TEST_F(ServiceControllerOnStandIn, NotInstalledIsReported) {
  EXPECT_EQ(controller_.IsServerRunning(), 0);
  EXPECT_EQ(controller_.StartServer(), 0);
  ASSERT_EQ(prompter_.shown.size(), 1u);
  EXPECT_NE(prompter_.shown[0].text.indexOf("not registered"), -1);
}

} // namespace
} // namespace vltr::cfg::test
