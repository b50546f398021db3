// A command held with everything it starts (process_tree.h): the keeper's
// reports, each way the tree ends, with and without a control group of its
// own, and the groups a service that is gone left behind. The commands run
// as the test's own account: no identity changes.
#include "system/command_groups.h"
#include "system/run_as.h"

#include "tests/support/test_support.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace vltr;
using process::TreeReport;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::waitFor;

bool alive(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The pids a command wrote into files of dir, one a file.
std::vector<pid_t> pidsIn(const TempDir &dir, const std::vector<std::string> &files) {
  std::vector<pid_t> pids;
  for (const std::string &file : files) {
    const std::string text = readFile(dir.file(file));
    if (!text.empty() && text.back() == '\n')
      pids.push_back(static_cast<pid_t>(std::stol(text)));
  }
  return pids;
}

// The next report other than None, waiting up to timeoutMs in all.
TreeReport nextReport(process::ProcessTree &tree, int timeoutMs) {
  TreeReport report;
  waitFor(
      [&] {
        report = tree.next(50);
        return report.kind != TreeReport::Kind::None;
      },
      std::chrono::milliseconds(timeoutMs));
  return report;
}

class ProcessTreeTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    const passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    std::optional<accounts::Account> found = accounts::FindAccount(entry->pw_name);
    ASSERT_TRUE(found);
    account = *found;
    if (!GetParam())
      return;
    process::CommandGroup probe = process::CreateCommandGroup();
    const bool usable = probe.valid();
    process::RemoveCommandGroup(probe);
    process::CloseCommandGroup(&probe);
    if (!usable)
      GTEST_SKIP() << "no control group can be made below " << process::CommandGroupRoot();
  }

  int start(const std::string &script, std::int64_t limitMs, process::ProcessTree *tree) {
    return accounts::StartTreeAsAccount(
        account, {"/bin/sh", "-c", "cd " + dir.path() + "; " + script},
        accounts::AccountEnvironment(account, {}), {}, limitMs, GetParam(), tree);
  }

  accounts::Account account;
  TempDir dir;
};

// A command that starts a process in each way that escapes a process
// group kill, writes their pids and its own, then sleeps.
const char *const kEscaping = "setsid sh -c 'echo $$ > session; exec sleep 302' & "
                              "(sh -c 'echo $$ > daemon; exec sleep 303' &) & "
                              "sh -c 'trap \"\" TERM; echo $$ > noterm; exec sleep 304' & "
                              "echo $$ > script; sleep 300";
const std::vector<std::string> kEscapingFiles = {"session", "daemon", "noterm", "script"};

TEST_P(ProcessTreeTest, EveryEndingTakesTheWholeTree) {
  struct Ending {
    const char *name;
    std::int64_t limitMs;
    std::function<void(process::ProcessTree &)> end; // nothing for the limit
    TreeReport::Kind report;
    int status; // the command's wait status in a Killed report
  } endings[] = {
      {"time limit", 1500, nullptr, TreeReport::Kind::TimedOut, 0},
      {"kill order", -1, [](process::ProcessTree &tree) { tree.kill(); }, TreeReport::Kind::Killed,
       SIGKILL},
      {"SIGTERM to the keeper", -1,
       [](process::ProcessTree &tree) { ::kill(tree.keeper(), SIGTERM); }, TreeReport::Kind::Killed,
       SIGKILL},
      {"the tree dropped", -1, [](process::ProcessTree &tree) { tree = process::ProcessTree(); },
       TreeReport::Kind::None, 0},
  };
  for (const Ending &ending : endings) {
    SCOPED_TRACE(ending.name);
    for (const std::string &file : kEscapingFiles)
      std::filesystem::remove(dir.file(file));
    process::ProcessTree tree;
    ASSERT_EQ(start(kEscaping, ending.limitMs, &tree), 0);
    EXPECT_EQ(tree.inGroup(), GetParam());
    ASSERT_TRUE(waitFor([&] { return pidsIn(dir, kEscapingFiles).size() == kEscapingFiles.size(); },
                        std::chrono::seconds(10)));
    const std::vector<pid_t> pids = pidsIn(dir, kEscapingFiles);
    const pid_t keeper = tree.keeper();
    if (ending.end)
      ending.end(tree);
    if (ending.report != TreeReport::Kind::None) {
      const TreeReport report = nextReport(tree, 10000);
      EXPECT_EQ(report.kind, ending.report);
      if (ending.report == TreeReport::Kind::Killed) {
        EXPECT_EQ(report.status, ending.status);
      }
      EXPECT_EQ(nextReport(tree, 10000).kind, TreeReport::Kind::Gone);
    }
    for (pid_t pid : pids)
      EXPECT_TRUE(waitFor([&] { return !alive(pid); }, std::chrono::seconds(10)))
          << pid << " " << readFile("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_TRUE(waitFor([&] { return !alive(keeper); }, std::chrono::seconds(10)));
  }
}

TEST_P(ProcessTreeTest, CommandsEndIsReportedAndWhatItLeftRunsOnUntilTheKill) {
  process::ProcessTree tree;
  ASSERT_EQ(start("sleep 300 & echo $! > left; exit 3", -1, &tree), 0);
  TreeReport report = nextReport(tree, 10000);
  ASSERT_EQ(report.kind, TreeReport::Kind::Ended);
  EXPECT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 3);
  ASSERT_TRUE(waitFor([&] { return pidsIn(dir, {"left"}).size() == 1; }));
  const pid_t left = pidsIn(dir, {"left"})[0];
  EXPECT_EQ(tree.next(200).kind, TreeReport::Kind::None) << "the tree is not gone yet";
  EXPECT_TRUE(alive(left));
  tree.kill();
  EXPECT_EQ(nextReport(tree, 10000).kind, TreeReport::Kind::Killed);
  EXPECT_EQ(nextReport(tree, 10000).kind, TreeReport::Kind::Gone);
  EXPECT_TRUE(tree.waitGone(10000));
  EXPECT_FALSE(alive(left));

  // A tree whose command ends with all it started is gone by itself.
  process::ProcessTree quick;
  ASSERT_EQ(start("exit 0", -1, &quick), 0);
  EXPECT_EQ(nextReport(quick, 10000).kind, TreeReport::Kind::Ended);
  EXPECT_EQ(nextReport(quick, 10000).kind, TreeReport::Kind::Gone);

  // A program that cannot run is the start's error; nothing is left.
  process::ProcessTree failed;
  EXPECT_EQ(accounts::StartTreeAsAccount(account, {"/nonexistent/program"}, {}, {}, -1, GetParam(),
                                         &failed),
            ENOENT);
  EXPECT_FALSE(failed.started());
}

INSTANTIATE_TEST_SUITE_P(ControlGroup, ProcessTreeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "OwnGroup" : "KeeperAlone";
                         });

// A group whose service is gone (its keeper killed too) is found at the next
// start and ended; another running service's group is left alone.
TEST(CommandGroups, LeftoversOfAServiceThatIsGoneAreEnded) {
  const std::string own = process::CommandGroupRoot();
  process::CommandGroup probe = process::CreateCommandGroup();
  const bool usable = probe.valid();
  process::RemoveCommandGroup(probe);
  process::CloseCommandGroup(&probe);
  if (!usable)
    GTEST_SKIP() << "no control group can be made below " << own;
  // A root of the test's own, so that no other run's groups are touched.
  const std::string root = own + "/vltr-test." + std::to_string(::getpid());
  ASSERT_TRUE(std::filesystem::create_directory(root));
  ::setenv("VLTR_CGROUP_ROOT", root.c_str(), 1);

  // A service that is gone: a child that ended, with any start time.
  const pid_t gone = ::fork();
  if (gone == 0)
    ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string goneGroup = root + "/vltr-command." + std::to_string(gone) + ".12345.1";
  const std::string stat = readFile("/proc/self/stat");
  std::string startTime;
  {
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    for (int index = 3; index <= 22; ++index)
      fields >> startTime;
  }
  const std::string runningGroup =
      root + "/vltr-command." + std::to_string(::getpid()) + "." + startTime + ".999";
  std::vector<pid_t> sleepers;
  for (const std::string &group : {goneGroup, runningGroup}) {
    ASSERT_TRUE(std::filesystem::create_directory(group));
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
      ::execl("/bin/sleep", "sleep", "300", nullptr);
      ::_exit(127);
    }
    test::writeFile(group + "/cgroup.procs", std::to_string(sleeper));
    sleepers.push_back(sleeper);
  }

  EXPECT_EQ(process::RemoveLeftoverCommandGroups(), 1);
  EXPECT_EQ(::waitpid(sleepers[0], nullptr, 0), sleepers[0]);
  EXPECT_FALSE(std::filesystem::exists(goneGroup));
  EXPECT_TRUE(alive(sleepers[1]));
  EXPECT_TRUE(std::filesystem::exists(runningGroup));

  ::kill(sleepers[1], SIGKILL);
  ::waitpid(sleepers[1], nullptr, 0);
  EXPECT_TRUE(waitFor([&] { return ::rmdir(runningGroup.c_str()) == 0; }));
  ::rmdir(root.c_str());
  ::unsetenv("VLTR_CGROUP_ROOT");
}

} // namespace
