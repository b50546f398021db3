// Commands and scripts of the automatic responses: how a Windows-style
// command line becomes a program to run, and the real child processes.
#include "system/process.h"

#include "tests/support/test_support.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using vltr::Event;
using vltr::process::Child;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::waitFor;
using vltr::test::writeFile;
using Words = std::vector<std::string>;

// Each line must plan to exactly this argv. CMD /c becomes /bin/sh -c with the rest as one
// command. CScript runs the script through the interpreter on its first line, with env and its
// options kept as separate words, or through /bin/sh when there is none. Any other line is split
// into words, and quoted words stay whole.
TEST(ProcessCommandLine, WindowsInterpretersMapToTheirStandIns) {
  TempDir dir;
  writeFile(dir.file("with env.py"), "#!/usr/bin/env python3\nprint(1)\n");
  writeFile(dir.file("plain.cmd"), "echo plain\n");
  // The spaces around the interpreter and after its option must not turn into empty words in the
  // plan.
  writeFile(dir.file("spaced"), "#!  /bin/bash   -e  \n");
  struct Case {
    std::string line;
    Words argv;
  } cases[] = {
      {"CMD /c \"echo hi\"", {"/bin/sh", "-c", "echo hi"}},
      {"cmd /C echo hi", {"/bin/sh", "-c", "echo hi"}},
      // The interpreter drops the first quote and the last one, wherever it is.
      {"CMD /c \"\"/opt/my tool\" \"a b\"\"", {"/bin/sh", "-c", "\"/opt/my tool\" \"a b\""}},
      {"CMD /c \"echo hi\" > out", {"/bin/sh", "-c", "echo hi > out"}},
      {"CScript \"" + dir.file("with env.py") + "\"",
       {"/usr/bin/env", "python3", dir.file("with env.py")}},
      {"cscript /nologo //B " + dir.file("plain.cmd") + " one \"two three\"",
       {"/bin/sh", dir.file("plain.cmd"), "one", "two three"}},
      {"CScript " + dir.file("spaced"), {"/bin/bash", "-e", dir.file("spaced")}},
      {"printf \"%s\" \"a b\" c", {"printf", "%s", "a b", "c"}},
  };
  for (const Case &c : cases) {
    // A plan carries either an error or an argv, so error must be 0 for every line that names
    // something to run.
    vltr::process::LaunchPlan plan = vltr::process::PlanCommandLine(c.line);
    EXPECT_EQ(plan.error, 0) << c.line;
    EXPECT_EQ(plan.argv, c.argv) << c.line;
  }
}

// A blank line, a bare CMD or CScript, an unknown CMD switch, and a script that does not exist
// must all give an error and an empty argv, so Start has nothing to execute.
TEST(ProcessCommandLine, NothingToRunIsAnError) {
  for (const std::string line : {"", "   ", "CMD", "CMD /x foo", "CScript", "CScript /nologo",
                                 "CScript /no/such/script.vbs"}) {
    vltr::process::LaunchPlan plan = vltr::process::PlanCommandLine(line);
    EXPECT_NE(plan.error, 0) << "'" << line << "'";
    EXPECT_TRUE(plan.argv.empty()) << line;
  }
}

// The child's view of itself, written by a shell into out.
std::string childReport(const TempDir &dir, const std::string &command,
                        const std::vector<std::string> &environment = {}) {
  Child child;
  // The wait is bounded to ten seconds, so a hung child fails the test instead of hanging it. A
  // failing shell shows its raw wait status.
  EXPECT_EQ(vltr::process::Start(command, dir.path(), false, &child, environment), 0);
  int status = -1;
  EXPECT_EQ(child.wait(nullptr, 10'000, &status), Child::WaitResult::Ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return readFile(dir.file("out"));
}

TEST(ProcessStart, ChildRunsInTheWorkingDirectoryWithTheAddedEnvironment) {
  TempDir dir;
  // This is set in the parent so the test shows that an added entry replaces an inherited one of
  // the same name: the child prints new, not old.
  setenv("VLTR_TEST_INHERITED", "old", 1);
  std::string report = childReport(
      dir, "CMD /c \"pwd > out; echo \"$VLTR_TEST_ADDED/$VLTR_TEST_INHERITED\" >> out\"",
      {"VLTR_TEST_ADDED=a value", "VLTR_TEST_INHERITED=new"});
  unsetenv("VLTR_TEST_INHERITED");
  // The child's pwd gives the resolved directory, so the expected text uses the realpath of the
  // temporary directory.
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(report, std::string(real) + "\na value/new\n");
}

TEST(ProcessStart, ChildGetsNoDescriptorsAndNoBlockedSignals) {
  TempDir dir;
  // Deliberately without close-on-exec, and well above the numbers ls takes
  // for itself.
  int opened = open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // The descriptor is moved to 50 or above, so its number cannot match one of the few descriptors
  // that ls and the pipeline open for themselves.
  int leaked = fcntl(opened, F_DUPFD, 50);
  close(opened);
  ASSERT_GE(leaked, 0);
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  // SIGTERM is blocked in this thread, and a child that inherited the mask would show a non-zero
  // SigBlk.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::string report = childReport(
      dir,
      "CMD /c \"ls /proc/self/fd | sort -n | tr '\\n' ' ' > out; grep SigBlk /proc/self/status "
      ">> out\"");
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(leaked);
  // ls lists its own directory descriptor too; only 0-2 may be inherited.
  EXPECT_EQ(report.substr(0, 6), "0 1 2 ") << report;
  // The leaked number with a space on each side, for example " 50 " when fcntl returned 50, must
  // not be in the listing.
  EXPECT_EQ(report.find(std::string(" ").append(std::to_string(leaked)).append(" ")),
            std::string::npos)
      << report;
  // All sixty-four bits of the child's blocked-signal mask must be clear.
  EXPECT_NE(report.find("SigBlk:\t0000000000000000"), std::string::npos) << report;
}

TEST(ProcessStart, ProgramThatCannotStartGivesItsError) {
  TempDir dir;
  Child child;
  // A program that cannot start gives the errno of the start, and the Child is left not running. A
  // working directory that does not exist gives ENOENT too.
  EXPECT_EQ(vltr::process::Start("no-such-program-anywhere", "", false, &child), ENOENT);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(vltr::process::Start("CMD /c true", dir.file("missing-dir"), false, &child), ENOENT);
}

bool alive(pid_t pid) {
  // Signal 0 only tests that the process exists, and a zombie still passes, so the checks below
  // only succeed once the child has really been reaped.
  return kill(pid, 0) == 0;
}

TEST(ProcessWait, TimeOutAndStopLeaveTheChildRunning) {
  TempDir dir;
  // The loop runs twice: once the wait ends by its 300 ms time-out with no event, and once the
  // event is already set, so it must return Stopped at once despite a one-minute limit.
  for (bool byStop : {false, true}) {
    Child child;
    ASSERT_EQ(vltr::process::Start("CMD /c \"sleep 30\"", "", false, &child), 0);
    const pid_t pid = child.pid();
    Event stop(byStop);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait(&stop, byStop ? 60'000 : 300),
              byStop ? Child::WaitResult::Stopped : Child::WaitResult::TimedOut);
    // Either way the wait must return long before the child's 30 seconds are up.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_TRUE(alive(pid));
    child = Child(); // given up: reaped in the background once it ends
    EXPECT_TRUE(alive(pid));
    kill(-pid, SIGTERM); // its own process group
    EXPECT_TRUE(waitFor([&] { return !alive(pid); })) << "left as a zombie";
  }
}

// The event is set from another thread 200 ms into a one-minute wait, so the wait must notice it
// while blocked, not only when it begins.
TEST(ProcessWait, StopSetWhileWaitingEndsTheWaitSoon) {
  Child child;
  ASSERT_EQ(vltr::process::Start("CMD /c \"sleep 30\"", "", false, &child), 0);
  const pid_t pid = child.pid();
  Event stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the event arrives mid-wait
    stop.set();
  });
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(child.wait(&stop, 60'000), Child::WaitResult::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  stopper.join();
  // A Stopped wait leaves the child running, so its process group is ended here.
  kill(-pid, SIGTERM);
}

TEST(ProcessWait, TimeOutsWithoutLimitWaitForTheEnd) {
  // A vast time-out added to the clock overflowed into the past: the wait
  // ended at once, as if timed out.
  for (std::int64_t timeoutMs : {std::int64_t{-1}, INT64_MAX / 4, INT64_MAX}) {
    Child child;
    ASSERT_EQ(vltr::process::Start("CMD /c \"sleep 0.2; exit 4\"", "", false, &child), 0);
    int status = 0;
    EXPECT_EQ(child.wait(nullptr, timeoutMs, &status), Child::WaitResult::Ended) << timeoutMs;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << timeoutMs;
  }
}

} // namespace
