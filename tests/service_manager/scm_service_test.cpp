// Real service processes under the service control manager: the fake service
// started, controlled, stopped, killed and run by hand.
#include "service_manager/scm_internal.h"
#include "tests/service_manager/scm_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace vltr::scm;

namespace vltr::test {
namespace {

// Both helpers reread the whole marker file on every call, so they see each line the fake service
// has written so far, including lines from earlier launches in the same test, because the marker
// path does not change between launches.
class ScmService : public ScmFixture {
protected:
  // The environment the service saw, from its "env NAME=VALUE" marker lines.
  std::map<std::string, std::string> serviceEnvironment() const {
    std::map<std::string, std::string> env;
    std::istringstream lines(markerText());
    std::string line;
    while (std::getline(lines, line)) {
      // Only lines that begin with "env " are taken; rfind at position 0 checks for the prefix
      // without searching the rest of the line.
      if (line.rfind("env ", 0) != 0)
        continue;
      std::size_t equals = line.find('=');
      // The name runs from just after "env " up to the first '=', and the value is everything
      // after that '=', so a value may itself contain '='. For example, "env HOME=/" gives the key
      // "HOME" and the value "/". If a name appears twice, the later line wins.
      env[line.substr(4, equals - 4)] = line.substr(equals + 1);
    }
    return env;
  }

  // Each process the fake service starts writes one "launched pid=" line, so a start, a stop and a
  // second start in one test give a count of 2.
  int launchedCount() const {
    int count = 0;
    std::istringstream lines(markerText());
    std::string line;
    while (std::getline(lines, line))
      count += line.rfind("launched pid=", 0) == 0 ? 1 : 0;
    return count;
  }
};

TEST_F(ScmService, StartInterrogateStopAndStartAgain) {
  registerFake();
  // The service was registered as vltrFake but is started here as VLTRFAKE, so the lookup must not
  // depend on letter case.
  ASSERT_EQ(StartService("VLTRFAKE"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING)) << markerText();
  ServiceStatus status = query();
  EXPECT_GT(status.processId, 0);
  // Once the service is running, the checkpoint is back at 0 and stop is the only control it
  // accepts.
  EXPECT_EQ(status.checkPoint, 0u);
  EXPECT_EQ(status.controlsAccepted, static_cast<std::uint32_t>(SERVICE_ACCEPT_STOP));
  // argv0 carries the registered spelling, not the VLTRFAKE used to start it, and argc=1 means the
  // program was given no other arguments.
  EXPECT_TRUE(markerHas("main argc=1 argv0=vltrFake"));
  EXPECT_TRUE(markerHas("launched pid=" + std::to_string(status.processId)));
  // A second start of a running service is refused; it must not launch another process.
  EXPECT_EQ(StartService("vltrFake"), SCM_ERROR_SERVICE_ALREADY_RUNNING);

  ServiceStatus afterControl;
  ASSERT_EQ(ControlService("vltrFake", SERVICE_CONTROL_INTERROGATE, &afterControl), SCM_OK);
  EXPECT_TRUE(markerHas("control 4")) << "the handler returned before ControlService did";
  EXPECT_EQ(afterControl.currentState, static_cast<std::uint32_t>(SERVICE_RUNNING));

  // ControlService writes into afterControl the status it saw once the handler had taken the
  // control.
  ASSERT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &afterControl), SCM_OK);
  EXPECT_TRUE(markerHas("status STOP_PENDING rc=0"));
  // The stop is first reported as pending, so at this point the state may be STOP_PENDING or
  // already STOPPED; the check only rules out RUNNING.
  EXPECT_NE(afterControl.currentState, static_cast<std::uint32_t>(SERVICE_RUNNING));
  ASSERT_TRUE(waitForState(SERVICE_STOPPED));
  // After a clean stop the process id goes back to 0 and the exit code is 0.
  EXPECT_EQ(query().processId, 0);
  EXPECT_EQ(query().win32ExitCode, 0u);
  // The dispatcher writes its return line only after the service has stopped, so waiting for that
  // line makes sure its clean-up is done before the socket is checked.
  ASSERT_TRUE(waitFor([&] { return markerHas("dispatcher rc=0"); })) << markerText();
  EXPECT_FALSE(fileExists(detail::entryPaths(databaseDir(), "vltrFake").socket));
  // Stopping a service that is already stopped gives the not-active error, not success.
  EXPECT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &afterControl),
            SCM_ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  // The second start runs a new process; the marker file still holds the first launch's line, so
  // two lines are expected.
  EXPECT_EQ(launchedCount(), 2);
  ASSERT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &afterControl), SCM_OK);
  EXPECT_TRUE(waitForState(SERVICE_STOPPED));
}

TEST_F(ScmService, ServiceGetsACleanEnvironmentWithTheSavedVariables) {
  // VLTR_UNIT_SAVED is set before registerFake, so CreateService can save it. UNIT_NOT_SAVED has
  // no VLTR_ prefix, and VLTR_UNIT_LATER is set only after creation. Changing PATH shows the
  // service does not get the caller's PATH.
  setEnv("VLTR_UNIT_SAVED", "saved at creation");
  setEnv("UNIT_NOT_SAVED", "x");
  setEnv("PATH", "/nowhere");
  registerFake();
  setEnv("VLTR_UNIT_LATER", "after creation");
  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));

  auto env = serviceEnvironment();
  // PATH, HOME and LANG come out as fixed values, whatever the creating process had set.
  EXPECT_EQ(env["PATH"], "/usr/sbin:/usr/bin:/sbin:/bin");
  EXPECT_EQ(env["HOME"], "/");
  EXPECT_EQ(env["LANG"], "C.UTF-8");
  EXPECT_EQ(env["VLTR_UNIT_SAVED"], "saved at creation");
  EXPECT_EQ(env["VLTR_FAKE_SERVICE_MARKER"], markerPath());
  EXPECT_EQ(env["VLTR_SCM_SERVICE"], "vltrFake");
  // The database directory is passed on in resolved form, so the test compares it with the
  // canonical path, not with the text databaseDir returns.
  EXPECT_EQ(env["VLTR_SCM_DIR"], std::filesystem::canonical(databaseDir()).string());
  EXPECT_EQ(env["VLTR_SCM_READY_FD"], "3");
  // The test checks only the token's length, 32 characters, because its content changes with each
  // launch.
  EXPECT_EQ(env["VLTR_SCM_TOKEN"].size(), 32u);
  EXPECT_EQ(env.count("VLTR_UNIT_LATER"), 0u);
  // Every other variable must start with VLTR_; this is the check that shows UNIT_NOT_SAVED was
  // left out.
  std::set<std::string> allowed = {"PATH", "HOME", "LANG"};
  for (const auto &[name, value] : env)
    EXPECT_TRUE(allowed.count(name) == 1 || name.rfind("VLTR_", 0) == 0) << name;
  // The token proves one launch only.
  EXPECT_FALSE(fileExists(detail::entryPaths(databaseDir(), "vltrFake").token));
}

TEST_F(ScmService, KilledServiceReadsStoppedAndCanStartAgain) {
  registerFake();
  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  pid_t pid = query().processId;
  ASSERT_GT(pid, 0);
  // The process is killed from outside the manager, so it never reports that it stopped; the
  // manager has to notice on its own that the process ended.
  ASSERT_EQ(kill(pid, SIGKILL), 0);

  ASSERT_TRUE(waitForState(SERVICE_STOPPED));
  ServiceStatus status = query();
  EXPECT_EQ(status.processId, 0);
  // A process that ended without reporting has SCM_ERROR_PROCESS_ABORTED recorded as its exit
  // code.
  EXPECT_EQ(status.win32ExitCode, static_cast<std::uint32_t>(SCM_ERROR_PROCESS_ABORTED));
  EXPECT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status),
            SCM_ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  // The restart must run a new process, not report the pid of the killed one.
  EXPECT_NE(query().processId, pid);
}

TEST_F(ScmService, ProcessEndingBeforeItConnectsFailsTheStart) {
  registerFake("exit-early");
  auto begin = std::chrono::steady_clock::now();
  // In exit-early mode the process ends before it connects, and the start fails with the request
  // time-out code.
  EXPECT_EQ(StartService("vltrFake"), SCM_ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20))
      << "the launcher must notice the end, not wait out its time-out";
  EXPECT_TRUE(markerHas("exit early"));
  // The failed start still leaves the entry in a stopped state, so the service can be started
  // again later.
  EXPECT_TRUE(waitForState(SERVICE_STOPPED));
}

TEST_F(ScmService, MissingProgramFailsTheStart) {
  ServiceConfig config;
  config.name = "vltrMissing";
  // The program path points into the database directory at a file that does not exist, so the
  // launch itself fails.
  config.programPath = databaseDir() + "/no-such-program";
  ASSERT_EQ(CreateService(config), SCM_OK);
  EXPECT_EQ(StartService("vltrMissing"), SCM_ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_TRUE(waitForState(SERVICE_STOPPED, "vltrMissing"));
  // The launcher's "cannot run" message goes to the entry's output file, not to the caller.
  EXPECT_NE(readFile(detail::entryPaths(databaseDir(), "vltrMissing").output)
                .find("cannot run " + config.programPath),
            std::string::npos);
}

TEST_F(ScmService, StopIsRefusedWhileStartIsPending) {
  registerFake("slow-start");
  // In slow-start mode StartService returns SCM_OK while the service's main is still holding in
  // its start phase.
  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  // Two checkpoints reported: the service's main runs and holds its start.
  ASSERT_TRUE(waitFor([&] {
    ServiceStatus status;
    return QueryServiceStatus("vltrFake", &status) == SCM_OK && status.checkPoint == 2;
  }));
  ServiceStatus status;
  // A stop is refused while the start is pending; the status is still filled in and shows
  // START_PENDING.
  EXPECT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status),
            SCM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_START_PENDING));
  // The refusal happens before the service's handler is reached, so no stop control is recorded in
  // the marker.
  EXPECT_FALSE(markerHas("control 1"));

  // Creating the release file lets the fake service finish its start and report running.
  writeFile(releasePath(), "");
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  EXPECT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status), SCM_OK);
  EXPECT_TRUE(waitForState(SERVICE_STOPPED));
}

TEST_F(ScmService, MainReturningWithoutReportingStoppedEndsStopped) {
  registerFake("no-stop-report");
  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  ServiceStatus status;
  ASSERT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status), SCM_OK);
  // The no-stop-report mode makes main return without ever reporting STOPPED.
  ASSERT_TRUE(waitFor([&] { return markerHas("dispatcher rc=0"); })) << markerText();
  EXPECT_TRUE(markerHas("main returns"));
  // The status is read once, with no wait, so STOPPED and pid 0 must already be recorded by the
  // time the dispatcher's return line appears.
  status = query();
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));
  EXPECT_EQ(status.processId, 0);
}

TEST_F(ScmService, DeletedWhileRunningGoesWhenItStops) {
  registerFake();
  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  // Deleting a running service only marks it: the service keeps running, and any new start is
  // refused with the marked-for-delete error.
  ASSERT_EQ(DeleteService("vltrFake"), SCM_OK);
  EXPECT_EQ(query().currentState, static_cast<std::uint32_t>(SERVICE_RUNNING));
  EXPECT_EQ(StartService("vltrFake"), SCM_ERROR_SERVICE_MARKED_FOR_DELETE);

  ServiceStatus status;
  ASSERT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status), SCM_OK);
  // The dispatcher removes the entry on its way out.
  ASSERT_TRUE(waitFor([&] { return markerHas("dispatcher rc=0"); })) << markerText();
  // Once the marked service stops, its whole entry directory is gone and the name is no longer
  // registered.
  EXPECT_FALSE(fileExists(detail::entryPaths(databaseDir(), "vltrFake").dir));
  EXPECT_EQ(QueryServiceStatus("vltrFake", &status), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ScmService, ControlSocketPathLongerThanAUnixAddressStillWorks) {
  // Two 60-character directory levels make the control socket path longer than the 108 bytes a
  // Unix socket address can hold on Linux.
  std::string deep = databaseDir() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  // setEnv restores the old value at TearDown. registerFake then creates the entry under this deep
  // path, while the marker and release files stay where they were.
  setEnv("VLTR_SCM_DIR", deep.c_str());
  registerFake();
  // This assertion makes sure the path really is too long, so the test cannot pass trivially if
  // the layout later produces a shorter path.
  ASSERT_GT(detail::entryPaths(deep, "vltrFake").socket.size(), 108u);
  ASSERT_EQ(StartService("vltrFake"), SCM_OK);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  ServiceStatus status;
  ASSERT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status), SCM_OK);
  EXPECT_TRUE(markerHas("control 1"));
  EXPECT_TRUE(waitForState(SERVICE_STOPPED));
}

TEST_F(ScmService, ConcurrentStartsLaunchOneProcess) {
  registerFake();
  // Each slot starts at -1 and is overwritten by one thread's result.
  std::vector<int> results(4, -1);
  std::vector<std::thread> starters;
  // Each thread writes only its own element. The joins finish before anything reads the results,
  // so no lock is needed.
  for (int &result : results)
    starters.emplace_back([&result] { result = StartService("vltrFake"); });
  for (std::thread &starter : starters)
    starter.join();
  // Exactly one of the four starts may succeed; the other three must see the service as already
  // running. Only one process may be launched.
  EXPECT_EQ(std::count(results.begin(), results.end(), SCM_OK), 1);
  EXPECT_EQ(std::count(results.begin(), results.end(), SCM_ERROR_SERVICE_ALREADY_RUNNING), 3);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING));
  EXPECT_EQ(launchedCount(), 1);
}

TEST_F(ScmService, DispatcherRefusesAProgramNotStartedForIt) {
  registerFake();
  detail::EntryPaths paths = detail::entryPaths(databaseDir(), "vltrFake");
  // A token on disk that matches, but the status names another process.
  writeFile(paths.token, "0123456789abcdef\n");
  writeFile(paths.status, "state=2\npid=" + std::to_string(getpid()) + "\nstartTime=1\n");
  struct Case {
    const char *what;
    EnvAdditions env;
  };
  std::vector<Case> cases = {
      {"run by hand", {}},
      {"service name without a token", {{"VLTR_SCM_SERVICE", "vltrFake"}}},
      {"wrong token", {{"VLTR_SCM_SERVICE", "vltrFake"}, {"VLTR_SCM_TOKEN", "guess"}}},
      {"token for another name",
       {{"VLTR_SCM_SERVICE", "other"}, {"VLTR_SCM_TOKEN", "0123456789abcdef"}}},
      {"token of a launch that was not this process",
       {{"VLTR_SCM_SERVICE", "vltrFake"}, {"VLTR_SCM_TOKEN", "0123456789abcdef"}}},
  };
  for (const Case &c : cases) {
    // Every case also gets the database directory and the marker path, so a failure can only come
    // from the service name and token it was given.
    EnvAdditions env = c.env;
    env["VLTR_SCM_DIR"] = databaseDir();
    env["VLTR_FAKE_SERVICE_MARKER"] = markerPath();
    // The fake service is run directly, not through StartService, so it has to prove on its own
    // that it was launched for this service.
    ProcessResult run = runProcess({builtProgram("tests/vltr_fake_service")}, env);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    // All five refusals must look the same: exit code 1 and this one line on stderr.
    EXPECT_EQ(run.err, "StartServiceCtrlDispatcher: 1063\n") << c.what;
  }
  // The service's main never ran in any of the cases.
  EXPECT_FALSE(markerHas("main argc=1 argv0=vltrFake"));
  EXPECT_TRUE(fileExists(paths.token)) << "a refused program must not use up the token";
}

} // namespace
} // namespace vltr::test
