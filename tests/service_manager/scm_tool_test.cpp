// vlTRsc, the service database from the command line, run as a program
// against the fake service.
#include "tests/service_manager/scm_fixture.h"

#include <algorithm>

using namespace vltr::scm;

namespace vltr::test {
namespace {

// The vlTRsc program runs as a child process with VLTR_SCM_DIR pointed at this test's database;
// args is taken by value so the program path can be put in front of it.
class ScmTool : public ScmFixture {
protected:
  ProcessResult sc(std::vector<std::string> args) {
    args.insert(args.begin(), builtProgram("tools/vlTRsc"));
    return runProcess(args, {{"VLTR_SCM_DIR", databaseDir()}});
  }

  // One line on stderr, nothing on stdout: how every failure must look.
  static void expectOneErrorLine(const ProcessResult &result, const std::string &part) {
    EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
  }
};

TEST_F(ScmTool, StartQueryStopDelete) {
  registerFake();
  ProcessResult result = sc({"query", "vltrFake"});
  EXPECT_EQ(result.exitCode, 0);
  // The query output gives the name, the state name with its number, the checkpoint and the pid.
  EXPECT_EQ(result.out, "vltrFake: STOPPED (1) checkpoint 0 pid 0\n");

  result = sc({"start", "VLTRFAKE"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(query().currentState, static_cast<std::uint32_t>(SERVICE_RUNNING));
  // start prints the name as typed and a RUNNING state, so it returns only after the service has
  // reached running.
  EXPECT_EQ(result.out,
            "VLTRFAKE: RUNNING (4) checkpoint 0 pid " + std::to_string(query().processId) + "\n");
  result = sc({"query", "vltrFake"});
  EXPECT_EQ(result.out,
            "vltrFake: RUNNING (4) checkpoint 0 pid " + std::to_string(query().processId) + "\n");

  result = sc({"start", "vltrFake"});
  // Exit codes seen in these tests: 3 for a state conflict (already running, not running), 2 for a
  // name that is not registered, 1 for a failed start or a stop that timed out, and 64 for a usage
  // error.
  EXPECT_EQ(result.exitCode, 3);
  expectOneErrorLine(result, "already running");

  // --timeout limits how long stop waits for the STOPPED state.
  result = sc({"stop", "vltrFake", "--timeout", "30"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "vltrFake: STOPPED (1) checkpoint 0 pid 0\n");
  EXPECT_TRUE(markerHas("control 1"));

  result = sc({"stop", "vltrFake"});
  EXPECT_EQ(result.exitCode, 3);
  expectOneErrorLine(result, "not running");

  result = sc({"delete", "vltrFake"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  result = sc({"query", "vltrFake"});
  EXPECT_EQ(result.exitCode, 2);
  // A failure writes nothing on stdout, only the single error line.
  EXPECT_EQ(result.out, "");
  expectOneErrorLine(result, "no such service is registered");
}

TEST_F(ScmTool, UnregisteredServiceExitsTwoForEveryVerb) {
  // Every verb checks that the name is registered before doing anything else, so all four give
  // exit code 2 and the same message.
  for (const char *verb : {"query", "start", "stop", "delete"}) {
    ProcessResult result = sc({verb, "vltrNobody"});
    EXPECT_EQ(result.exitCode, 2) << verb;
    expectOneErrorLine(result, "vltrNobody: no such service is registered");
  }
}

TEST_F(ScmTool, StartOfAServiceThatEndsAtOnceFails) {
  registerFake("exit-early");
  ProcessResult result = sc({"start", "vltrFake"});
  // A service that ends before it connects makes start exit with 1, not with a state-conflict
  // code.
  EXPECT_EQ(result.exitCode, 1);
  expectOneErrorLine(result, "did not connect");
}

TEST_F(ScmTool, StopOfAServiceThatIgnoresItTimesOut) {
  registerFake("ignore-stop");
  ASSERT_EQ(sc({"start", "vltrFake"}).exitCode, 0);
  // In ignore-stop mode the service receives the control but keeps running, so a 1-unit timeout
  // runs out. The message names the state the service was still in.
  ProcessResult result = sc({"stop", "vltrFake", "--timeout", "1"});
  EXPECT_EQ(result.exitCode, 1);
  expectOneErrorLine(result, "timed out waiting for STOPPED (still RUNNING)");
  EXPECT_TRUE(markerHas("control 1"));
}

TEST_F(ScmTool, DeleteOfARunningServiceMarksIt) {
  registerFake();
  ASSERT_EQ(sc({"start", "vltrFake"}).exitCode, 0);
  ProcessResult result = sc({"delete", "vltrFake"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("marked for deletion"), std::string::npos);
  // A service marked for deletion is still registered, so query still succeeds.
  EXPECT_EQ(sc({"query", "vltrFake"}).exitCode, 0);
  result = sc({"stop", "vltrFake"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The entry is removed only when the dispatcher exits after the stop, so the test polls until
  // query reports the name as unknown.
  EXPECT_TRUE(waitFor([&] { return sc({"query", "vltrFake"}).exitCode == 2; }));
}

TEST_F(ScmTool, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char *message;
  };
  // A missing value, a value of 0 and a value with a unit suffix are all rejected as usage errors.
  std::vector<Case> cases = {
      {{}, 64, "a verb and a service name are needed"},
      {{"query"}, 64, "a verb and a service name are needed"},
      {{"frob", "x"}, 64, "unknown verb 'frob'"},
      {{"query", "x", "y"}, 64, "unexpected argument 'y'"},
      {{"start", "x", "--timeout"}, 64, "--timeout needs a number"},
      {{"start", "x", "--timeout", "0"}, 64, "--timeout needs a number"},
      {{"start", "x", "--timeout", "5s"}, 64, "--timeout needs a number"},
  };
  for (const Case &c : cases) {
    ProcessResult result = sc(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
    expectOneErrorLine(result, c.message);
  }
  ProcessResult help = sc({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // --help is not an error: it exits with 0 and writes the usage text to stdout.
  EXPECT_EQ(help.out.rfind("Usage: vlTRsc query|start|stop|delete NAME", 0), 0u) << help.out;
}

} // namespace
} // namespace vltr::test
