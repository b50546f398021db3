// Service entries in the database, without running any service: creation,
// lookup without regard to case, deletion, status of dead and live processes,
// and the service-side calls made outside a dispatcher.
#include "service_manager/scm.h"
#include "service_manager/scm_internal.h"
#include "tests/service_manager/scm_fixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vltr::scm;

namespace vltr::test {
namespace {

// Helpers for building a valid entry, finding its directory and writing its status file directly,
// so each test can put an entry into any reported state without a running service or dispatcher.
class ScmEntries : public ScmFixture {
protected:
  // Gives a config that CreateService accepts, with an absolute programPath, since relative and
  // empty paths are refused; tests change a single field of it to provoke one refusal at a time.
  ServiceConfig config(const std::string &name = "vltrFake") {
    ServiceConfig c;
    c.name = name;
    c.displayName = "Display of " + name;
    c.description = "what it does";
    c.programPath = "/usr/bin/true";
    return c;
  }

  // Takes the folded name, not the service name: entries live under the lowercase form, so
  // "vltrFake" is found at entryDir("vltrfake").
  std::string entryDir(const std::string &folded) const { return databaseDir() + "/" + folded; }

  // Writes the status of an entry as a service would have reported it.
  void writeStatus(const std::string &name, std::uint32_t state, pid_t pid,
                   std::uint64_t startTime) {
    // checkPoint 7 is a marker: a live status read back with 7 shows the file's values were passed
    // through rather than replaced. Accepting stop lets STOP requests get past the acceptance
    // check.
    detail::StatusRecord record;
    record.status.currentState = state;
    record.status.controlsAccepted = SERVICE_ACCEPT_STOP;
    record.status.checkPoint = 7;
    record.status.processId = pid;
    record.startTime = startTime;
    writeFile(detail::entryPaths(databaseDir(), name).status, detail::formatStatus(record));
  }
};

// Follows one entry through its whole life: lookup in any case, refusal of a duplicate that
// differs only in case, a stopped status with pid 0 before any start, and the missing-service
// error from every call after deletion.
TEST_F(ScmEntries, CreateOpenDuplicateDelete) {
  ASSERT_EQ(CreateService(config("vltrFake")), SCM_OK);
  EXPECT_TRUE(fileExists(entryDir("vltrfake") + "/config"));

  ServiceConfig opened;
  // An upper-case lookup finds the entry, yet the stored name keeps the case it was created with.
  ASSERT_EQ(OpenService("VLTRFAKE", &opened), SCM_OK);
  EXPECT_EQ(opened.name, "vltrFake");
  EXPECT_EQ(opened.displayName, "Display of vltrFake");
  EXPECT_EQ(opened.description, "what it does");
  EXPECT_EQ(opened.programPath, "/usr/bin/true");
  // config() never sets startType, so SERVICE_AUTO_START is what an unset start type reads back
  // as.
  EXPECT_EQ(opened.startType, static_cast<std::uint32_t>(SERVICE_AUTO_START));
  // A null output is accepted, so OpenService also serves as a bare existence check.
  EXPECT_EQ(OpenService("vltrfake", nullptr), SCM_OK);

  // "VltrFAKE" folds to the same directory as "vltrFake", so it counts as a duplicate.
  EXPECT_EQ(CreateService(config("VltrFAKE")), SCM_ERROR_SERVICE_EXISTS);
  ASSERT_EQ(OpenService("vltrFake", &opened), SCM_OK);
  EXPECT_EQ(opened.name, "vltrFake") << "a refused duplicate must not touch the entry";

  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("vltrFake", &status), SCM_OK);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));
  EXPECT_EQ(status.processId, 0);

  EXPECT_EQ(DeleteService("VLTRfake"), SCM_OK);
  // Deleting a stopped entry removes its whole directory, not only the config file.
  EXPECT_FALSE(fileExists(entryDir("vltrfake")));
  EXPECT_EQ(OpenService("vltrFake", &opened), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(QueryServiceStatus("vltrFake", &status), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(DeleteService("vltrFake"), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(StartService("vltrFake"), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status),
            SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  // Once deleted, the name is free to be created again.
  EXPECT_EQ(CreateService(config("vltrFake")), SCM_OK);
}

// Service names become directory names, so separators, "..", a leading dot (which could meet the
// database's ".lock" file), newlines and 256 bytes are refused. Environment entries must have a
// VLTR_ name without '=' and a value without NUL.
TEST_F(ScmEntries, RefusesBadNamesPathsAndVariables) {
  struct Case {
    const char *what;
    ServiceConfig config;
    int expected;
  };
  // Each case starts from the valid default and changes one field, so the expected error can only
  // come from that change.
  auto with = [&](auto change) {
    ServiceConfig c = config();
    change(c);
    return c;
  };
  std::vector<Case> cases = {
      {"empty name", with([](ServiceConfig &c) { c.name = ""; }), SCM_ERROR_INVALID_NAME},
      {"slash", with([](ServiceConfig &c) { c.name = "a/b"; }), SCM_ERROR_INVALID_NAME},
      {"backslash", with([](ServiceConfig &c) { c.name = "a\\b"; }), SCM_ERROR_INVALID_NAME},
      {"dot dot", with([](ServiceConfig &c) { c.name = ".."; }), SCM_ERROR_INVALID_NAME},
      {"leading dot", with([](ServiceConfig &c) { c.name = ".lock"; }), SCM_ERROR_INVALID_NAME},
      {"newline", with([](ServiceConfig &c) { c.name = "a\nb"; }), SCM_ERROR_INVALID_NAME},
      {"256 bytes", with([](ServiceConfig &c) { c.name = std::string(256, 'x'); }),
       SCM_ERROR_INVALID_NAME},
      {"relative program", with([](ServiceConfig &c) { c.programPath = "bin/service"; }),
       SCM_ERROR_INVALID_PARAMETER},
      {"no program", with([](ServiceConfig &c) { c.programPath = ""; }),
       SCM_ERROR_INVALID_PARAMETER},
      {"not a VLTR_ variable", with([](ServiceConfig &c) {
         // Only variables whose names begin with VLTR_ may be stored.
         c.environment = {{"PATH", "/tmp"}};
       }),
       SCM_ERROR_INVALID_PARAMETER},
      {"variable name with '='", with([](ServiceConfig &c) {
         // An '=' in a name would end the name early in a NAME=value environment string.
         c.environment = {{"VLTR_A=B", "x"}};
       }),
       SCM_ERROR_INVALID_PARAMETER},
      {"NUL in a value", with([](ServiceConfig &c) {
         // The explicit length 3 keeps the NUL inside the string; a NUL-terminated environment
         // string could not carry it.
         c.environment = {{"VLTR_A", std::string("a\0b", 3)}};
       }),
       SCM_ERROR_INVALID_PARAMETER},
  };
  // Creating "other" first gives the database a known entry that the leftover scan below can skip.
  ASSERT_EQ(CreateService(config("other")), SCM_OK);
  for (const Case &c : cases) {
    EXPECT_EQ(CreateService(c.config), c.expected) << c.what;
  }
  // Nothing of the refused entries may be left behind.
  std::vector<std::string> left;
  // Anything other than ".lock" and "other" would mean a refused create wrote to disk before it
  // finished validating.
  for (const auto &entry : std::filesystem::directory_iterator(databaseDir())) {
    if (entry.path().filename() != ".lock" && entry.path().filename() != "other")
      left.push_back(entry.path().filename());
  }
  // gtest streams the message only when the check fails, so left.front() is never reached on an
  // empty vector.
  EXPECT_TRUE(left.empty()) << left.front();

  // 255 bytes is the longest accepted name, one below the refused 256; opening it with upper-case
  // letters shows folding works at full length.
  EXPECT_EQ(CreateService(config(std::string(255, 'x'))), SCM_OK) << "255 bytes is allowed";
  EXPECT_EQ(OpenService(std::string(255, 'X'), nullptr), SCM_OK);
}

// awkward holds newline, CR, literal backslash text that looks like escapes, a tab, control bytes
// and non-ASCII UTF-8, all of which must come back byte for byte. An empty variable must come back
// as present with an empty value, not as missing.
TEST_F(ScmEntries, EveryByteOfTextsAndVariablesRoundTrips) {
  std::string awkward = "line one\nline two\r\\n not an escape\\x41 = \t\x01\x7f ünï";
  ServiceConfig c = config();
  c.displayName = awkward;
  c.environment = {{"VLTR_AWKWARD", awkward}, {"VLTR_EMPTY", ""}};
  ASSERT_EQ(CreateService(c), SCM_OK);
  // The description is changed through a differently cased name.
  ASSERT_EQ(ChangeServiceDescription("VLTRFAKE", awkward + "!"), SCM_OK);

  ServiceConfig opened;
  ASSERT_EQ(OpenService("vltrFake", &opened), SCM_OK);
  EXPECT_EQ(opened.displayName, awkward);
  EXPECT_EQ(opened.description, awkward + "!");
  EXPECT_EQ(opened.environment.at("VLTR_AWKWARD"), awkward);
  EXPECT_EQ(opened.environment.at("VLTR_EMPTY"), "");
  // Changing a missing entry reports it as missing instead of creating it.
  EXPECT_EQ(ChangeServiceDescription("nothere", "x"), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
}

// Creation captures the caller's VLTR_ variables and lets the config's own values win on a clash.
// Non-VLTR_ variables, variables set after creation, and the VLTR_SCM_ names, whether they come
// from the caller or the config, are not stored.
TEST_F(ScmEntries, SavesTheCallersVltrVariablesOnly) {
  setEnv("VLTR_UNIT_SAVED", "from the caller");
  setEnv("VLTR_UNIT_OVERRIDDEN", "from the caller");
  setEnv("UNIT_NOT_SAVED", "x");
  setEnv("VLTR_SCM_SERVICE", "spoofed");
  ServiceConfig c = config();
  c.environment = {{"VLTR_UNIT_OVERRIDDEN", "from the config"},
                   {"VLTR_UNIT_EXPLICIT", "y"},
                   {"VLTR_SCM_TOKEN", "the launcher's own"}};
  ASSERT_EQ(CreateService(c), SCM_OK);
  // Unset straight after creation, so later calls in this test no longer see the spoofed value.
  setEnv("VLTR_SCM_SERVICE", nullptr);
  // Set after creation, so finding it missing proves the capture happens at CreateService, not at
  // OpenService.
  setEnv("VLTR_UNIT_LATER", "set after creation");

  ServiceConfig opened;
  ASSERT_EQ(OpenService("vltrFake", &opened), SCM_OK);
  const auto &env = opened.environment;
  EXPECT_EQ(env.at("VLTR_UNIT_SAVED"), "from the caller");
  EXPECT_EQ(env.at("VLTR_UNIT_OVERRIDDEN"), "from the config");
  EXPECT_EQ(env.at("VLTR_UNIT_EXPLICIT"), "y");
  EXPECT_EQ(env.count("UNIT_NOT_SAVED"), 0u);
  EXPECT_EQ(env.count("VLTR_SCM_SERVICE"), 0u);
  EXPECT_EQ(env.count("VLTR_SCM_DIR"), 0u);
  EXPECT_EQ(env.count("VLTR_SCM_TOKEN"), 0u);
  EXPECT_EQ(env.count("VLTR_UNIT_LATER"), 0u);
  // rfind with position 0 only matches at the start, making this a prefix check on every stored
  // name.
  for (const auto &[name, value] : env)
    EXPECT_EQ(name.rfind("VLTR_", 0), 0u) << name;
}

// VLTR_SCM_DIR picks the database, and missing parents are created. Directories get 0755 and the
// config 0600; masking with 07777 drops the file-type bits from st_mode.
TEST_F(ScmEntries, DatabaseIsCreatedWhereTheEnvironmentSays) {
  std::string nested = databaseDir() + "/deeper/still";
  setEnv("VLTR_SCM_DIR", nested.c_str());
  EXPECT_EQ(databaseDirectory(), nested);
  ASSERT_EQ(CreateService(config()), SCM_OK);
  struct stat info {};
  ASSERT_EQ(stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((nested + "/vltrfake").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((nested + "/vltrfake/config").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A database that cannot be a directory is reported, not crashed on.
  std::string blocked = databaseDir() + "/file";
  // A regular file in the path means the database directory cannot be made, and CreateService
  // reports that with an error code.
  writeFile(blocked, "");
  setEnv("VLTR_SCM_DIR", (blocked + "/db").c_str());
  EXPECT_EQ(CreateService(config()), SCM_ERROR_DATABASE_UNAVAILABLE);

  // With the variable unset, the database falls back to its fixed default path.
  setEnv("VLTR_SCM_DIR", nullptr);
  EXPECT_EQ(databaseDirectory(), "/var/lib/vltrprintq/scm");
}

// A running status counts only while its pid exists and that process's start time matches the
// recorded one. Otherwise the query reports stopped with pid 0 and SCM_ERROR_PROCESS_ABORTED, and
// STOP is refused as not active.
TEST_F(ScmEntries, StatusOfAProcessThatIsGoneReadsStopped) {
  ASSERT_EQ(CreateService(config()), SCM_OK);
  pid_t self = getpid();
  std::uint64_t selfStart = detail::processStartTime(self);
  ASSERT_NE(selfStart, 0u);
  // The child exits at once and is reaped by waitpid, so by the time the status is read its pid
  // names no process, not even a zombie.
  pid_t dead = fork();
  if (dead == 0)
    _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);

  struct Case {
    const char *what;
    pid_t pid;
    std::uint64_t startTime;
    bool alive;
  };
  // Only this test process with its real start time is live. selfStart + 1 stands for the same pid
  // reused by a later process, and pid 0 names none.
  std::vector<Case> cases = {
      {"the reporting process", self, selfStart, true},
      {"a process that ended", dead, 0, false},
      {"the pid reused by a later process", self, selfStart + 1, false},
      {"no pid at all", 0, 0, false},
  };
  for (const Case &c : cases) {
    writeStatus("vltrFake", SERVICE_RUNNING, c.pid, c.startTime);
    ServiceStatus status;
    ASSERT_EQ(QueryServiceStatus("vltrFake", &status), SCM_OK) << c.what;
    if (c.alive) {
      EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_RUNNING)) << c.what;
      EXPECT_EQ(status.processId, self) << c.what;
      EXPECT_EQ(status.checkPoint, 7u) << c.what;
    } else {
      EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED)) << c.what;
      EXPECT_EQ(status.processId, 0) << c.what;
      EXPECT_EQ(status.win32ExitCode, static_cast<std::uint32_t>(SCM_ERROR_PROCESS_ABORTED))
          << c.what;
      EXPECT_EQ(ControlService("vltrFake", SERVICE_CONTROL_STOP, &status),
                SCM_ERROR_SERVICE_NOT_ACTIVE)
          << c.what;
    }
  }

  // A damaged status file cannot name a live process either.
  writeFile(detail::entryPaths(databaseDir(), "vltrFake").status, "state=4\npid=12x\n");
  // "12x" is not a number, so the record cannot be read; the query still succeeds but reports
  // stopped.
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("vltrFake", &status), SCM_OK);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));
}

// The record carries this test process's pid and start time, so the entry counts as live while
// state and accepted controls vary. Each case changes those two fields to find out which check
// rejects the control.
TEST_F(ScmEntries, ControlsAreCheckedAgainstTheReportedState) {
  ASSERT_EQ(CreateService(config()), SCM_OK);
  detail::StatusRecord record;
  record.status.processId = getpid();
  record.startTime = detail::processStartTime(getpid());
  // No dispatcher serves this entry, so every control that passes the checks
  // ends as unanswered; the checks must come first.
  struct Case {
    std::uint32_t state;
    std::uint32_t accepted;
    std::uint32_t control;
    int expected;
  };
  // Pending states refuse even when nothing is accepted, and STOP_PENDING refuses even with stop
  // accepted. A running service that does not accept a control, or gets an unaccepted code, gives
  // an invalid control. Only a passing check reaches the dispatcher and times out; START_PENDING
  // with stop accepted is one such case.
  std::vector<Case> cases = {
      {SERVICE_START_PENDING, 0, SERVICE_CONTROL_STOP, SCM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {SERVICE_START_PENDING, 0, SERVICE_CONTROL_INTERROGATE, SCM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, SERVICE_CONTROL_STOP,
       SCM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {SERVICE_RUNNING, 0, SERVICE_CONTROL_STOP, SCM_ERROR_INVALID_SERVICE_CONTROL},
      {SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 2, SCM_ERROR_INVALID_SERVICE_CONTROL},
      {SERVICE_RUNNING, SERVICE_ACCEPT_STOP, SERVICE_CONTROL_STOP,
       SCM_ERROR_SERVICE_REQUEST_TIMEOUT},
      {SERVICE_START_PENDING, SERVICE_ACCEPT_STOP, SERVICE_CONTROL_STOP,
       SCM_ERROR_SERVICE_REQUEST_TIMEOUT},
  };
  for (const Case &c : cases) {
    record.status.currentState = c.state;
    record.status.controlsAccepted = c.accepted;
    writeFile(detail::entryPaths(databaseDir(), "vltrFake").status, detail::formatStatus(record));
    ServiceStatus status;
    EXPECT_EQ(ControlService("vltrFake", c.control, &status), c.expected)
        << stateName(c.state) << " accepting " << c.accepted << ", control " << c.control;
    // The output status is filled in from the file even when the control is refused.
    EXPECT_EQ(status.currentState, c.state);
  }
}

// Deleting a live entry only marks it. While it runs, its status can still be queried, but every
// other call reports it as marked for deletion.
TEST_F(ScmEntries, DeletingARunningServiceMarksItUntilItStops) {
  ASSERT_EQ(CreateService(config()), SCM_OK);
  writeStatus("vltrFake", SERVICE_RUNNING, getpid(), detail::processStartTime(getpid()));

  ASSERT_EQ(DeleteService("vltrFake"), SCM_OK);
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("vltrFake", &status), SCM_OK);
  EXPECT_EQ(status.currentState, static_cast<std::uint32_t>(SERVICE_RUNNING));
  EXPECT_EQ(OpenService("vltrFake", nullptr), SCM_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(StartService("vltrFake"), SCM_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(DeleteService("vltrFake"), SCM_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(CreateService(config()), SCM_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(ChangeServiceDescription("vltrFake", "x"), SCM_ERROR_SERVICE_MARKED_FOR_DELETE);

  // Once the status reads stopped, the next query finishes the deletion: the directory is gone and
  // the name can be created again.
  writeStatus("vltrFake", SERVICE_STOPPED, 0, 0);
  EXPECT_EQ(QueryServiceStatus("vltrFake", &status), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(fileExists(entryDir("vltrfake")));
  EXPECT_EQ(CreateService(config()), SCM_OK);
}

// A directory holding a status file but no config, as a half-made entry would leave behind, counts
// as no entry, and creation takes its place.
TEST_F(ScmEntries, RemainsOfAnUnfinishedEntryDoNotBlockCreation) {
  ASSERT_EQ(CreateService(config("other")), SCM_OK);
  std::filesystem::create_directory(entryDir("vltrfake"));
  writeFile(entryDir("vltrfake") + "/status", "state=4\n");
  EXPECT_EQ(QueryServiceStatus("vltrFake", nullptr), SCM_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(CreateService(config()), SCM_OK);
  EXPECT_EQ(OpenService("vltrFake", nullptr), SCM_OK);
}

// Without a dispatcher, registering returns handle 0. SetServiceStatus refuses 0 and a nonzero
// handle no registration returned, but state 9 gets INVALID_DATA even then, so the state is
// checked before the handle.
TEST_F(ScmEntries, ServiceSideCallsOutsideADispatcherFail) {
  auto handler = [](std::uint32_t) {};
  EXPECT_EQ(RegisterServiceCtrlHandler("vltrFake", handler), 0);
  ServiceStatus status;
  status.currentState = SERVICE_RUNNING;
  EXPECT_EQ(SetServiceStatus(0, status), SCM_ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetServiceStatus(0x5c1, status), SCM_ERROR_INVALID_HANDLE);
  status.currentState = 9;
  EXPECT_EQ(SetServiceStatus(0x5c1, status), SCM_ERROR_INVALID_DATA);

  ASSERT_EQ(CreateService(config()), SCM_OK);
  // Naming the entry in VLTR_SCM_SERVICE is not enough: with no manager to connect to, the
  // dispatcher fails before serviceMain would run.
  setEnv("VLTR_SCM_SERVICE", "vltrFake");
  auto serviceMain = [](int, char **) { ADD_FAILURE() << "main must not run"; };
  EXPECT_EQ(StartServiceCtrlDispatcher("vltrFake", serviceMain),
            SCM_ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  setEnv("VLTR_SCM_SERVICE", nullptr);
}

// The four known states map to their names; any other value, such as 0 or 7, maps to "UNKNOWN".
TEST(ScmTexts, StateNames) {
  struct Case {
    std::uint32_t state;
    const char *name;
  };
  for (const Case &c : std::vector<Case>{{SERVICE_STOPPED, "STOPPED"},
                                         {SERVICE_START_PENDING, "START_PENDING"},
                                         {SERVICE_STOP_PENDING, "STOP_PENDING"},
                                         {SERVICE_RUNNING, "RUNNING"},
                                         {0, "UNKNOWN"},
                                         {7, "UNKNOWN"}})
    EXPECT_STREQ(stateName(c.state), c.name) << c.state;
}

} // namespace
} // namespace vltr::test
