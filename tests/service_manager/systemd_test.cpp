// The service under systemd, from both sides, without systemd: the notify
// messages a status report becomes, and the control of a unit through a fake
// systemctl that keeps the unit's state in a file and logs its arguments.
#include "service_manager/scm_internal.h"
#include "service_manager/systemd_units.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace vltr::scm;

namespace vltr::test {
namespace {

// notifyMessage turns one status report into notify lines joined by '\n' with no trailing newline.
// A non-zero waitHint in milliseconds becomes EXTEND_TIMEOUT_USEC in microseconds, for example
// 30000 becomes 30000000. stoppingSent marks that a stop was already announced.
TEST(SystemdNotify, EachStateBecomesItsMessage) {
  struct Case {
    std::uint32_t state;
    std::uint32_t checkPoint;
    std::uint32_t waitHint;
    bool stoppingSent;
    const char *message;
  };
  const Case cases[] = {
      {SERVICE_START_PENDING, 3, 30000, false,
       "STATUS=Starting (checkpoint 3)\nEXTEND_TIMEOUT_USEC=30000000"},
      {SERVICE_RUNNING, 0, 30000, false, "READY=1\nSTATUS=Running"},
      {SERVICE_STOP_PENDING, 7, 30000, false,
       "STOPPING=1\nSTATUS=Stopping (checkpoint 7)\nEXTEND_TIMEOUT_USEC=30000000"},
      // The control handler's report carries no hint: no extension.
      {SERVICE_STOP_PENDING, 8, 0, true, "STOPPING=1\nSTATUS=Stopping (checkpoint 8)"},
      // Start-up reaching running after a stop was asked for is not ready.
      {SERVICE_RUNNING, 0, 30000, true, "STATUS=Stopping"},
      {SERVICE_STOPPED, 0, 0, true, "STATUS=Stopped"},
  };
  for (const Case &c : cases) {
    ServiceStatus status;
    status.currentState = c.state;
    status.checkPoint = c.checkPoint;
    status.waitHint = c.waitHint;
    // A failing case is labelled with its state number.
    EXPECT_EQ(detail::notifyMessage(status, c.stoppingSent), c.message) << c.state;
  }
}

// ParseUnitProperties returns false unless LoadState=loaded is present. A "not-found" value and a
// missing LoadState line both count as an unknown unit. The keys may come in any order, a missing
// ExecMainStatus reads as 0, and reloading counts as running.
TEST(SystemdUnitProperties, ShowOutputBecomesAStatus) {
  struct Case {
    const char *show;
    bool known;
    std::uint32_t state;
    int pid;
    std::uint32_t exitCode;
  };
  const Case cases[] = {
      {"LoadState=loaded\nActiveState=active\nMainPID=4242\nExecMainStatus=0\n", true,
       SERVICE_RUNNING, 4242, 0},
      {"ActiveState=reloading\nLoadState=loaded\nMainPID=17\n", true, SERVICE_RUNNING, 17, 0},
      {"LoadState=loaded\nActiveState=activating\nMainPID=99\n", true, SERVICE_START_PENDING, 99,
       0},
      {"LoadState=loaded\nActiveState=deactivating\nMainPID=99\n", true, SERVICE_STOP_PENDING, 99,
       0},
      // A failed unit is stopped, with its main process's exit status.
      {"LoadState=loaded\nActiveState=failed\nMainPID=0\nExecMainStatus=1\n", true, SERVICE_STOPPED,
       0, 1},
      {"LoadState=loaded\nActiveState=inactive\nMainPID=0\nExecMainStatus=0\n", true,
       SERVICE_STOPPED, 0, 0},
      {"LoadState=not-found\nActiveState=inactive\nMainPID=0\n", false, 0, 0, 0},
      {"MainPID=12\n", false, 0, 0, 0},
      // A key that only begins like a wanted one is not it.
      {"LoadState=loaded\nActiveStateX=active\nActiveState=inactive\n", true, SERVICE_STOPPED, 0,
       0},
  };
  for (const Case &c : cases) {
    ServiceStatus status;
    ASSERT_EQ(ParseUnitProperties(c.show, &status), c.known) << c.show;
    // For an unknown unit the status fields are not checked.
    if (!c.known)
      continue;
    EXPECT_EQ(status.currentState, c.state) << c.show;
    EXPECT_EQ(status.processId, c.pid) << c.show;
    EXPECT_EQ(status.win32ExitCode, c.exitCode) << c.show;
    // systemd has no checkpoint, so every known unit reads checkpoint 0.
    EXPECT_EQ(status.checkPoint, 0u) << c.show;
  }
}

// A systemctl that knows the units whose files are in DIR/units, keeps each
// unit's ActiveState in DIR/NAME.state, logs every call to DIR/calls, and
// fails or hangs a job when DIR/fail or DIR/hang exists.
class SystemdUnits : public ::testing::Test {
protected:
  // The runtime directory stands for systemd running; the "systemd not running" case points it at
  // a directory that does not exist.
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("units"));
    std::filesystem::create_directories(dir_.file("run-systemd"));
    setting_.runtimeDirectory = dir_.file("run-systemd");
    setting_.systemctl = dir_.file("systemctl");
    // The script strips an optional --no-ask-password, skips ahead to "--" and takes the next word
    // as the unit. cat fails when there is no unit file. show always reports MainPID 4242 and
    // ExecMainStatus 3. The hang file makes start and stop sleep for 30 seconds.
    writeFile(setting_.systemctl, R"SH(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >>"$dir/calls"
[ "$1" = --no-ask-password ] && shift
verb=$1; shift
while [ "$1" != -- ]; do shift; done
unit=$2
state="$dir/$unit.state"
case "$verb" in
cat) [ -e "$dir/units/$unit" ] ;;
show)
  if [ ! -e "$dir/units/$unit" ]; then printf 'LoadState=not-found\nActiveState=inactive\n'; exit 0; fi
  printf 'LoadState=loaded\nActiveState=%s\nMainPID=%s\nExecMainStatus=%s\n' \
    "$(cat "$state" 2>/dev/null || echo inactive)" 4242 3 ;;
start|stop)
  [ -e "$dir/hang" ] && exec sleep 30
  if [ -e "$dir/fail" ]; then echo failed >"$state"; echo "Job failed" >&2; exit 1; fi
  if [ "$verb" = start ]; then echo active >"$state"; else echo inactive >"$state"; fi ;;
esac
)SH");
    // The script must be executable for it to run as systemctl.
    chmod(setting_.systemctl.c_str(), 0755);
    // A named database stops the rule from choosing systemd, so VLTR_SCM_DIR is cleared for each
    // test and restored afterwards only if it had been set.
    const char *database = std::getenv("VLTR_SCM_DIR");
    if (database != nullptr)
      savedDatabase_ = database;
    unsetenv("VLTR_SCM_DIR");
  }
  void TearDown() override {
    if (savedDatabase_)
      setenv("VLTR_SCM_DIR", savedDatabase_->c_str(), 1);
  }

  void installUnit(const std::string &name) { writeFile(dir_.file("units/" + name), "[Unit]\n"); }
  // Writes the ActiveState that the fake show will report for the unit.
  void setState(const std::string &unit, const std::string &state) {
    writeFile(dir_.file(unit + ".state"), state + "\n");
  }
  // The calls file does not exist until systemctl has been run at least once, so an empty string
  // stands for no calls.
  std::string calls() const {
    return fileExists(dir_.file("calls")) ? readFile(dir_.file("calls")) : "";
  }

  TempDir dir_;
  SystemdSetting setting_;
  std::optional<std::string> savedDatabase_;
};

TEST_F(SystemdUnits, TheRuleChoosesSystemdOnlyForAKnownUnitWithoutANamedDatabase) {
  installUnit("vlTRPrintQ.service");
  struct Case {
    const char *what;
    const char *name;
    bool systemdRuns;
    const char *database;
    bool expected;
  };
  // Each case changes one condition away from the first case, which is the only combination that
  // chooses systemd apart from the empty-name case.
  const Case cases[] = {
      {"installed unit", "vlTRPrintQ", true, nullptr, true},
      {"no such unit", "vlTRFake", true, nullptr, false},
      {"systemd not running", "vlTRPrintQ", false, nullptr, false},
      {"a database named", "vlTRPrintQ", true, "/tmp/some-scm", false},
      {"an empty database name is none", "vlTRPrintQ", true, "", true},
  };
  for (const Case &c : cases) {
    // Each case works on a copy of the setting, so moving the runtime directory does not carry
    // over to the next case.
    SystemdSetting setting = setting_;
    if (!c.systemdRuns)
      setting.runtimeDirectory = dir_.file("not-there");
    if (c.database)
      setenv("VLTR_SCM_DIR", c.database, 1);
    else
      unsetenv("VLTR_SCM_DIR");
    EXPECT_EQ(UnitManagesService(c.name, setting), c.expected) << c.what;
  }
  // The last case may leave the variable set, so it is cleared again before the rest of the test.
  unsetenv("VLTR_SCM_DIR");
  // The unit name is passed after "--", never where an option could stand.
  EXPECT_NE(calls().find("cat -- vlTRPrintQ.service\n"), std::string::npos) << calls();
}

TEST_F(SystemdUnits, StartQueryAndStopRunSystemctl) {
  installUnit("vlTRPrintQ.service");
  ServiceStatus status;
  ASSERT_EQ(QueryUnitStatus("vlTRPrintQ", &status, setting_), SCM_OK);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));
  // Stopping a unit that is still inactive reports NotRunning without a stop job.
  EXPECT_EQ(StopUnit("vlTRPrintQ", 10, setting_), UnitResult::NotRunning);

  EXPECT_EQ(StartUnit("vlTRPrintQ", 10, setting_), UnitResult::Done);
  // Each job call passes --no-ask-password ahead of the verb and puts the unit after "--".
  EXPECT_NE(calls().find("--no-ask-password start -- vlTRPrintQ.service\n"), std::string::npos)
      << calls();
  ASSERT_EQ(QueryUnitStatus("vlTRPrintQ", &status, setting_), SCM_OK);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_RUNNING));
  EXPECT_EQ(status.processId, 4242);
  // Starting a unit that is already active reports AlreadyRunning.
  EXPECT_EQ(StartUnit("vlTRPrintQ", 10, setting_), UnitResult::AlreadyRunning);

  EXPECT_EQ(StopUnit("vlTRPrintQ", 10, setting_), UnitResult::Done);
  EXPECT_NE(calls().find("--no-ask-password stop -- vlTRPrintQ.service\n"), std::string::npos);
  ASSERT_EQ(QueryUnitStatus("vlTRPrintQ", &status, setting_), SCM_OK);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));

  EXPECT_EQ(QueryUnitStatus("vlTRGone", &status, setting_), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  // A unit with no unit file is unknown both to the status query and to start.
  EXPECT_EQ(StartUnit("vlTRGone", 10, setting_), UnitResult::NotFound);
}

TEST_F(SystemdUnits, AFailedOrHungJobIsReportedAsSuch) {
  installUnit("vlTRPrintQ.service");
  writeFile(dir_.file("fail"), "");
  EXPECT_EQ(StartUnit("vlTRPrintQ", 10, setting_), UnitResult::Failed);
  ServiceStatus status;
  ASSERT_EQ(QueryUnitStatus("vlTRPrintQ", &status, setting_), SCM_OK);
  // The failed job left the unit in the failed state, which reads as STOPPED with the fake's
  // ExecMainStatus of 3 as the exit code.
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));
  EXPECT_EQ(status.win32ExitCode, 3u);

  std::filesystem::remove(dir_.file("fail"));
  // The unit is set active so that stop actually calls systemctl instead of stopping early with
  // NotRunning.
  setState("vlTRPrintQ.service", "active");
  writeFile(dir_.file("hang"), "");
  auto started = std::chrono::steady_clock::now();
  // The fake sleeps for 30 seconds; a wait of 1 must give up and report TimedOut well within the
  // 10-second bound.
  EXPECT_EQ(StopUnit("vlTRPrintQ", 1, setting_), UnitResult::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  SystemdSetting missing = setting_;
  missing.systemctl = dir_.file("no-systemctl");
  // A systemctl that cannot be run counts as a failed job.
  EXPECT_EQ(StopUnit("vlTRPrintQ", 1, missing), UnitResult::Failed);
}

} // namespace
} // namespace vltr::test
