// Local accounts: the PAM logon under a private service directory, a
// program started as the account (its identity, groups, home and an
// environment that holds nothing of ours), and the account rights kept in
// the registry store. Runs with a throwaway account, so it needs root.
#include "config_stores/vlTRREG.h"
#include "system/account_rights.h"
#include "system/pam_logon.h"
#include "system/run_as.h"
#include "tests/support/test_account.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <security/pam_appl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vltr;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::TestAccount;

// Each test gets its own TestAccount through the fixture. SetUp skips when not root and fails at
// once when the account could not be made, so no test body runs against a half-made account.
class Accounts : public ::testing::Test {
protected:
  void SetUp() override {
    if (!account.skipReason().empty())
      GTEST_SKIP() << account.skipReason();
    ASSERT_TRUE(account.error().empty()) << account.error();
  }
  TestAccount account;
};

TEST_F(Accounts, PamLogonAcceptsOnlyTheAccountsPassword) {
  // The password with one extra character checks that the whole string must match, not a prefix;
  // the empty password must be refused too.
  struct Case {
    std::string user;
    std::string password;
    int expected;
  } cases[] = {
      {account.name(), TestAccount::kPassword, PAM_SUCCESS},
      {account.name(), "wrong", PAM_AUTH_ERR},
      {account.name(), "", PAM_AUTH_ERR},
      {account.name(), std::string(TestAccount::kPassword) + "x", PAM_AUTH_ERR},
      {"vltr-nobody-here", TestAccount::kPassword, PAM_USER_UNKNOWN},
  };
  for (const Case &c : cases) {
    // A fresh PamLogon for each case keeps a refused attempt from affecting the next one.
    accounts::PamLogon logon;
    const int status = logon.Authenticate(c.user, c.password);
    // pam_unix reports an unknown user as an authentication error or as
    // an unknown user, depending on the build: both refuse.
    if (c.expected == PAM_SUCCESS)
      EXPECT_EQ(status, PAM_SUCCESS) << c.user << ": " << logon.ErrorText(status);
    else
      EXPECT_NE(status, PAM_SUCCESS) << c.user << " / " << c.password;
  }
  // A fresh logon after the loop checks what a successful Authenticate leaves behind: the resolved
  // uid and home, and a session whose state follows each open and close.
  accounts::PamLogon logon;
  ASSERT_EQ(logon.Authenticate(account.name(), TestAccount::kPassword), PAM_SUCCESS);
  EXPECT_EQ(logon.account().uid, account.uid());
  EXPECT_EQ(logon.account().home, account.home());
  EXPECT_EQ(logon.OpenSession(), PAM_SUCCESS);
  EXPECT_TRUE(logon.sessionOpen());
  EXPECT_EQ(logon.CloseSession(), PAM_SUCCESS);
  EXPECT_FALSE(logon.sessionOpen());
}

// VLTR_SECRET_TEST is set in this process only around the start, so finding it in the child's env
// output would mean the parent environment reached the child. BROKEN has no '=' and must not
// appear.
TEST_F(Accounts, ProgramRunsAsTheAccountWithItsOwnEnvironmentOnly) {
  ::setenv("VLTR_SECRET_TEST", "service secret", 1);
  std::optional<accounts::Account> found = accounts::FindAccount(account.name());
  ASSERT_TRUE(found);
  TempDir dir;
  // O_CLOEXEC means the child gets this file only through the descriptors passed to
  // StartAsAccount.
  const int output = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  process::Child child;
  const int started = accounts::StartAsAccount(
      *found,
      {"/bin/sh", "-c",
       "echo uid=$(id -u) gid=$(id -g) groups=$(id -G); echo dir=$(pwd); "
       "echo pgid=$(ps -o pgid= -p $$ | tr -d ' ') pid=$$; env; ls /proc/self/fd"},
      accounts::AccountEnvironment(*found, {"LANG=C.UTF-8", "PATH=/bin:/usr/bin", "BROKEN"}),
      {-1, output, output, -1}, &child);
  ::close(output);
  ::unsetenv("VLTR_SECRET_TEST");
  ASSERT_EQ(started, 0);
  int status = 0;
  ASSERT_EQ(child.wait(nullptr, 20000, &status), process::Child::WaitResult::Ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string out = readFile(dir.file("out"));
  const std::string uid = std::to_string(account.uid());
  // The groups list must hold exactly the primary gid, ending at the newline, so no supplementary
  // group of the root test process may carry over.
  EXPECT_NE(out.find("uid=" + uid + " gid=" + std::to_string(account.gid()) +
                     " groups=" + std::to_string(account.gid()) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("dir=" + account.home() + "\n"), std::string::npos) << out;
  // Each expected variable is matched as a whole line between newlines, so a longer value such as
  // PATH=/bin:/usr/bin:/x would not pass.
  for (const std::string &expected :
       {"HOME=" + account.home(), "USER=" + account.name(), "LOGNAME=" + account.name(),
        std::string("SHELL=/bin/sh"), std::string("LANG=C.UTF-8"),
        std::string("PATH=/bin:/usr/bin")})
    EXPECT_NE(out.find("\n" + expected + "\n"), std::string::npos) << expected << "\n" << out;
  // Absent names are matched anywhere in the output. PATH=/usr/local/bin would show the default
  // PATH replacing the session one.
  for (const char *absent :
       {"VLTR_SECRET_TEST", "VLTR_REGISTRY", "VLTR_PAM_DIR", "BROKEN", "PATH=/usr/local/bin"})
    EXPECT_EQ(out.find(absent), std::string::npos) << absent << "\n" << out;
  // Its own process group, so a cancel ends everything it started.
  const std::size_t pgid = out.find("pgid=");
  ASSERT_NE(pgid, std::string::npos);
  const std::string groupLine = out.substr(pgid, out.find('\n', pgid) - pgid);
  // For a line "pgid=4321 pid=4321", group is the text between "pgid=" and the first space. It
  // must equal the text after "pid=", which means the shell leads its own group.
  const std::string group = groupLine.substr(5, groupLine.find(' ') - 5);
  EXPECT_EQ(groupLine.substr(groupLine.find("pid=") + 4), group) << groupLine;
  // Nothing but the standard descriptors (and ls's own directory) is inherited.
  const std::size_t fds = out.rfind("\n0\n1\n2\n");
  // The listing must run to the very end of the output, so any fourth descriptor, such as the
  // output file, fails the comparison.
  ASSERT_NE(fds, std::string::npos) << out;
  EXPECT_EQ(out.substr(fds), "\n0\n1\n2\n3\n") << out;
}

TEST_F(Accounts, StartReportsWhatKeptTheProgramFromRunning) {
  std::optional<accounts::Account> found = accounts::FindAccount(account.name());
  ASSERT_TRUE(found);
  process::Child child;
  // Failures come back as errno values, and afterwards the child object reports nothing running.
  EXPECT_EQ(accounts::StartAsAccount(*found, {"/nonexistent/program"}, {}, {}, &child), ENOENT);
  EXPECT_EQ(accounts::StartAsAccount(*found, {"relative"}, {}, {}, &child), ENOENT);
  EXPECT_FALSE(child.running());
  // A program the account may not execute.
  TempDir dir;
  // Both the 0700 file and its mkdtemp directory belong to root, so the account is refused the
  // exec with EACCES.
  const std::string program = dir.file("root-only");
  vltr::test::writeFile(program, "#!/bin/sh\nexit 0\n");
  ::chmod(program.c_str(), 0700);
  EXPECT_EQ(accounts::StartAsAccount(*found, {program}, {}, {}, &child), EACCES);
}

TEST_F(Accounts, RightsAreKeptPerAccountInTheRegistryStore) {
  TempDir dir;
  ::setenv("VLTR_REGISTRY", dir.file("registry.reg").c_str(), 1);
  std::optional<accounts::Account> found = accounts::FindAccount(account.name());
  std::optional<accounts::Account> root = accounts::FindAccount("root");
  ASSERT_TRUE(found && root);
  EXPECT_FALSE(accounts::HoldsRight(*found, accounts::kServiceLogonRight));
  // A second right is granted first, so the removal below can show that the other right survives.
  ASSERT_EQ(accounts::GrantRight(*found, "SeBatchLogonRight"), accounts::RightsResult::Done);
  ASSERT_EQ(accounts::GrantRight(*found, accounts::kServiceLogonRight),
            accounts::RightsResult::Done);
  EXPECT_TRUE(accounts::HoldsRight(*found, accounts::kServiceLogonRight));
  EXPECT_FALSE(accounts::HoldsRight(*root, accounts::kServiceLogonRight));
  std::string name;
  // The account's key also records its name under the value Account.
  vlREG_ReadString(accounts::AccountRightsKey(*found), "Account", &name, 256);
  EXPECT_EQ(name, account.name());
  // A right held already is not written again (every write replaces the file).
  struct stat before {};
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("registry.reg").c_str(), &before), 0);
  ASSERT_EQ(accounts::GrantRight(*found, accounts::kServiceLogonRight),
            accounts::RightsResult::Done);
  ASSERT_EQ(::stat(dir.file("registry.reg").c_str(), &after), 0);
  // Equal inode numbers before and after show that the repeated grant wrote nothing.
  EXPECT_EQ(before.st_ino, after.st_ino);

  ASSERT_EQ(accounts::RemoveRight(*found, accounts::kServiceLogonRight),
            accounts::RightsResult::Done);
  EXPECT_FALSE(accounts::HoldsRight(*found, accounts::kServiceLogonRight));
  EXPECT_TRUE(accounts::HoldsRight(*found, "SeBatchLogonRight")) << "another right was lost";
  // Removing what an account never held is no failure.
  EXPECT_EQ(accounts::RemoveRight(*root, accounts::kServiceLogonRight),
            accounts::RightsResult::Done);
  ::unsetenv("VLTR_REGISTRY");
}

// This test uses made-up accounts and no fixture, so it runs without root. PATH's default differs
// for uid 0, and session entries with an empty name or no '=' are dropped.
TEST(AccountEnvironment, SessionValuesReplaceTheDefaultsAndNothingElseIsAdded) {
  accounts::Account user{"ann", 1000, 1000, "/home/ann", "/bin/bash", {1000}};
  accounts::Account root{"root", 0, 0, "/root", "/bin/sh", {0}};
  struct Case {
    const accounts::Account &account;
    std::vector<std::string> session;
    std::vector<std::string> expected;
  } cases[] = {
      {user,
       {},
       {"HOME=/home/ann", "USER=ann", "LOGNAME=ann", "SHELL=/bin/bash",
        "PATH=/usr/local/bin:/usr/bin:/bin"}},
      {root,
       {},
       {"HOME=/root", "USER=root", "LOGNAME=root", "SHELL=/bin/sh",
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}},
      {user,
       {"PATH=/opt/bin", "LANG=de_DE.UTF-8", "=odd", "NOEQUALS"},
       {"HOME=/home/ann", "USER=ann", "LOGNAME=ann", "SHELL=/bin/bash", "PATH=/opt/bin",
        "LANG=de_DE.UTF-8"}},
      // A name that only begins like a default does not replace it.
      {user,
       {"HOMEDIR=/x"},
       {"HOME=/home/ann", "USER=ann", "LOGNAME=ann", "SHELL=/bin/bash",
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOMEDIR=/x"}},
  };
  // The whole vector is compared, so order counts: the defaults come first in fixed order, then
  // the session entries that replaced nothing, in their given order.
  for (const Case &c : cases)
    EXPECT_EQ(accounts::AccountEnvironment(c.account, c.session), c.expected);
}

} // namespace
