// The Alert Engine as the configuration utility's test runs it: the lines
// its progress list shows for a file that cannot be read and for a command
// or script that cannot be started, and the log lines it writes - the same
// as the service's own run of that file, which also raises them.
#include "alertengine/alert_engine.h"
#include "alerting/alert_records.h"
#include "config_stores/profile.h"
#include "tests/console/console_environment.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vltr;
using namespace vltr::test;
using Lines = std::vector<std::string>;

// Both the command and the script kind show this line and kCheckRun as their last two progress
// lines when the file cannot be read, and the launch test expects the same pair after the running
// line.
const std::string kLaunchFailed =
    "Error: Unable to launch the Alert Engine script or batch file ...";
const std::string kCheckRun =
    "Please check that the file exists and the available permissions allow it to be read/run.";

// gtest builds a new fixture for each test, so each test gets its own env_, with its own data
// directory, Home and log.
class EngineTestProgress : public ::testing::Test {
protected:
  // Each form's make writes into work(), so the directory must exist before any form runs;
  // create_directories does not fail if it is already there.
  void SetUp() override { std::filesystem::create_directories(work()); }

  std::string work() const { return env_.file("work"); }
  std::string workFile(const std::string &name) const { return work() + "/" + name; }

  // The message is "*** Test Message ***" and messageSize is kept equal to its length;
  // ProgramsThatRunAreWaitedFor expects <$$ERROR> to expand to exactly this text.
  alerting::AlertRecord record() const {
    alerting::AlertRecord r;
    r.errorType = alerting::kErrorTypeConfigTest;
    r.alertLevel = 1;
    r.message = "*** Test Message ***";
    r.messageSize = static_cast<int>(r.message.size());
    r.errorTitle = "*** Test Title ***";
    return r;
  }

  // Runs the file as the utility's test does; the lines it showed.
  Lines runAsTest(int kind, const std::string &fileEntry, bool *run) {
    // Lines arrive through the callback in the order the engine shows them. Passing &progress
    // marks the run as the utility's test; the service run in these tests makes the same call
    // without it.
    Lines lines;
    const ProgressList progress = [&lines](const std::string &line) { lines.push_back(line); };
    *run = alertengine::RunAlertEngine(kind, record(), fileEntry, &progress);
    return lines;
  }

  // The messages of the internal errors raised so far.
  Lines internalErrors() const {
    // Only .err records whose ErrorType is "16" are kept. The records test shows
    // NotifyInternalError writing that type, so ordinary alert records in the directory are
    // skipped.
    Lines messages;
    for (const auto &entry : std::filesystem::directory_iterator(env_.dataDirectory())) {
      const std::string path = entry.path().string();
      if (path.ends_with(".err") && profile::getString("Default", "ErrorType", "", path) == "16")
        messages.push_back(profile::getString("Default", "Message", "", path));
    }
    return messages;
  }

  // The copies left in Home.
  Lines leftInHome() const {
    // Every test expects this to be empty after a run. The launch test's copy, named after the
    // process id with ".vbs", would show up here if the engine left it behind.
    Lines names;
    for (const auto &entry : std::filesystem::directory_iterator(env_.home()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // This counts every occurrence in the whole log. The log grows across loop passes, so callers
  // compare against a count taken just before their run.
  std::size_t logged(const std::string &line) const { return countText(env_.logText(), line); }

  ServiceEnvironment env_;
};

// A file the engine cannot read, made in the work directory; the path to
// name in the file value.
struct UnreadableForm {
  const char *name;
  // make is called once per form. It creates the thing that cannot be read and returns the path
  // that goes into the file value.
  std::string (*make)(const std::string &work);
  bool rootReadsIt; // a permission root is not held to
};

const UnreadableForm kUnreadableForms[] = {
    {"missing", [](const std::string &work) { return work + "/missing.txt"; }, false},
    {"directory",
     [](const std::string &work) {
       // A directory with a file's name exists but cannot be read as a file.
       std::filesystem::create_directories(work + "/directory.txt");
       return work + "/directory.txt";
     },
     false},
    {"under a plain file",
     [](const std::string &work) {
       // plain is a regular file, so opening any path beneath it fails with ENOTDIR.
       writeFile(work + "/plain", "TR-Server: 127.0.0.1\n");
       return work + "/plain/file.txt";
     },
     false},
    {"mode 000",
     [](const std::string &work) {
       const std::string path = work + "/locked.txt";
       writeFile(path, "TR-Server: 127.0.0.1\nmessage\n");
       // Mode 0 clears every permission bit. A process that is not root cannot open the file,
       // which is why this form alone sets rootReadsIt.
       chmod(path.c_str(), 0);
       return path;
     },
     true},
};

// These are the two lines each engine kind shows after "Compiling file/script ..." when its file
// cannot be read.
struct KindLines {
  int kind;
  const char *name;
  std::string first;
  std::string second;
};

// The SysLog, SMTP and HTTP lines differ from one another in wording. The comparison is exact, so
// each must be copied verbatim.
const KindLines kKindLines[] = {
    {alertengine::kCommand, "command", kLaunchFailed, kCheckRun},
    {alertengine::kScript, "script", kLaunchFailed, kCheckRun},
    {alertengine::kSysLog, "SysLog", "Error: The SysLog file is unavailable ...",
     "Please check that the file exists and the available permissions allow it to be read."},
    {alertengine::kSmtp, "SMTP", "Error: SMTP file is unavailable ...",
     "Please check that the file exists and the appropriate permissions allow it to be read."},
    {alertengine::kHttp, "HTTP", "Error: HTTP file is unavailable ...",
     "Please check the file exists and that the available permissions allow it to be read."},
};

TEST_F(EngineTestProgress, UnreadableFileShowsTheKindsUnavailableLines) {
  for (const UnreadableForm &form : kUnreadableForms) {
    // Running as root, the mode 000 file would be read and the run would go further, so that form
    // is skipped.
    if (form.rootReadsIt && geteuid() == 0)
      continue;
    // The unreadable path is made once per form and then shared by all five kinds.
    const std::string path = form.make(work());
    // Every kind logs this same line for the file.
    const std::string failure = "An error occurred while processing Alert Engine script " + path;
    for (const KindLines &c : kKindLines) {
      SCOPED_TRACE(std::string(form.name) + ", " + c.name);
      // Earlier passes have already logged and raised, so both counts are taken as a baseline
      // before this pass.
      const std::size_t loggedBefore = logged(failure);
      const Lines raisedBefore = internalErrors();
      // run starts true, so EXPECT_FALSE shows that runAsTest really stored false.
      bool run = true;
      // There is no running line, because the file was never read.
      EXPECT_EQ(runAsTest(c.kind, path, &run),
                (Lines{"Compiling file/script ...", c.first, c.second}));
      EXPECT_FALSE(run);
      EXPECT_EQ(logged(failure), loggedBefore + 1);
      EXPECT_EQ(internalErrors().size(), raisedBefore.size()) << "a test raises nothing";

      // The service logs the same line for the file, and raises it.
      EXPECT_FALSE(alertengine::RunAlertEngine(c.kind, record(), path));
      // The service run logs the line a second time, so the count is the baseline plus 2.
      EXPECT_EQ(logged(failure), loggedBefore + 2);
      const Lines raised = internalErrors();
      // The service run raises exactly one new internal error, and its message is the failure line
      // itself.
      EXPECT_EQ(raised.size(), raisedBefore.size() + 1);
      EXPECT_EQ(std::count(raised.begin(), raised.end(), failure),
                std::count(raisedBefore.begin(), raisedBefore.end(), failure) + 1);
      EXPECT_EQ(leftInHome(), Lines{});
    }
  }
}

TEST_F(EngineTestProgress, ScriptThatCannotBeStartedShowsTheLaunchLines) {
  // With mode 0644 the file has no execute bit, so exec of it as an interpreter fails with EACCES.
  // A missing interpreter path fails with ENOENT.
  const std::string notRunnable = workFile("not-runnable");
  writeFile(notRunnable, "");
  chmod(notRunnable.c_str(), 0644);
  struct Case {
    const char *name;
    std::string interpreter;
    int error;
  };
  const Case cases[] = {
      {"missing interpreter", "/nonexistent/interpreter", ENOENT},
      {"interpreter not executable", notRunnable, EACCES},
  };
  // RunAlertEngine runs in this process, so its copy is named after this process's id. The launch
  // line names that copy inside the CScript quotes.
  const std::string copy = env_.home() + "/" + std::to_string(getpid()) + ".vbs";
  const std::string launchLine = "Unable to launch the command or script CScript /nologo \"" +
                                 copy + "\" . The return code was ";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // script.vbs is rewritten for each case with a #! line naming the case's interpreter, so the
    // kernel refuses to start it.
    const std::string file = workFile("script.vbs");
    writeFile(file, "#!" + c.interpreter + "\necho never\n");
    // The number appended after "The return code was " is the errno of the case, e.g. EACCES for
    // the file without an execute bit.
    const std::string failure = launchLine + std::to_string(c.error);
    const std::size_t loggedBefore = logged(failure);
    bool run = true;
    // Unlike an unreadable file, this one was read and a launch was tried, so the running line
    // appears before the two failure lines.
    EXPECT_EQ(runAsTest(alertengine::kScript, file, &run),
              (Lines{"Compiling file/script ...", "Running Alert Engine script or batch file ...",
                     kLaunchFailed, kCheckRun}));
    EXPECT_FALSE(run);
    EXPECT_FALSE(fileExists(copy));
    EXPECT_EQ(logged(failure), loggedBefore + 1) << env_.logText();
    // The test run raises nothing, and each test has its own data directory, so the list is empty.
    EXPECT_EQ(internalErrors(), Lines{});
  }
  // The service's run of the same file writes the same line and raises it
  // (a record's text carries no double quotes).
  const std::string failure = launchLine + std::to_string(EACCES);
  const std::size_t loggedBefore = logged(failure);
  // script.vbs still holds the last case, the interpreter without an execute bit, so the service
  // run fails with EACCES.
  EXPECT_FALSE(alertengine::RunAlertEngine(alertengine::kScript, record(), workFile("script.vbs")));
  EXPECT_EQ(logged(failure), loggedBefore + 1);
  std::string raised = failure;
  // In the raised message every double quote becomes a space, so "/nologo \"" turns into "/nologo
  // " with two spaces.
  std::replace(raised.begin(), raised.end(), '"', ' ');
  EXPECT_EQ(internalErrors(), Lines{raised});
  EXPECT_FALSE(fileExists(copy));
}

TEST_F(EngineTestProgress, ProgramsThatRunAreWaitedFor) {
  // Only the command and script kinds start a program.
  for (const KindLines &c : {kKindLines[0], kKindLines[1]}) {
    SCOPED_TRACE(c.name);
    const std::string out = workFile(std::string(c.name) + ".out");
    const std::string file = workFile(std::string(c.name) + ".txt");
    // The file sleeps 0.2 s and then writes the expansion of <$$ERROR> to out; the single quotes
    // keep the path one word.
    writeFile(file, "sleep 0.2; echo <$$ERROR> > '" + out + "'\n");
    // run starts false, so EXPECT_TRUE shows that it was set.
    bool run = false;
    EXPECT_EQ(
        runAsTest(c.kind, file, &run),
        (Lines{"Compiling file/script ...", "Running Alert Engine script or batch file ...",
               "Waiting for script or batch file to complete ...", "Processing complete ..."}));
    EXPECT_TRUE(run);
    // Waited for: its work is done when the test returns.
    EXPECT_EQ(readFile(out), "*** Test Message ***\n");
    EXPECT_EQ(leftInHome(), Lines{});
  }
}

} // namespace
