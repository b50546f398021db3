// A throwaway local account for the logon and run-as tests, and a private
// PAM service directory: the account is made with useradd, given its
// password with chpasswd and removed again with userdel (its group too) at
// the end; its home is a fresh directory below /tmp that it owns. Accounts
// left by a test run that was killed are removed first. Needs root: the
// tests skip otherwise.
#pragma once

#include "tests/support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace vltr::test {

class TestAccount {
public:
  static constexpr const char *kPassword = "Pa55-word with blanks";
  static constexpr const char *kPrefix = "vltrt";

  TestAccount() {
    if (::geteuid() != 0) {
      skipReason_ = "not root: local accounts cannot be made";
      return;
    }
    removeStaleAccounts();
    name_ = std::string(kPrefix) + std::to_string(::getpid());
    char home[] = "/tmp/vltr-account-XXXXXX";
    if (::mkdtemp(home) == nullptr) {
      error_ = "no home directory";
      return;
    }
    home_ = home;
    ProcessResult added = retried({"/usr/sbin/useradd", "--no-create-home", "--home-dir", home_,
                                   "--shell", "/bin/sh", name_});
    if (added.exitCode != 0) {
      error_ = "useradd failed: " + added.err;
      return;
    }
    created_ = true;
    ProcessResult password = retried({"/usr/sbin/chpasswd"}, name_ + ":" + kPassword + "\n");
    if (password.exitCode != 0) {
      error_ = "chpasswd failed: " + password.err;
      return;
    }
    const passwd *entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) {
      error_ = "the new account cannot be found";
      return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    if (::chown(home_.c_str(), uid_, gid_) != 0) {
      error_ = "the home directory cannot be given to the account";
      return;
    }
    writeFile(pamDirectory_.file("vltrprintq"), "auth required pam_unix.so nodelay\n"
                                                "account required pam_unix.so\n"
                                                "session required pam_permit.so\n");
    ::setenv("VLTR_PAM_DIR", pamDirectory_.path().c_str(), 1);
  }
  ~TestAccount() {
    ::unsetenv("VLTR_PAM_DIR");
    if (created_)
      removeAccount(name_);
    if (!home_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(home_, error);
    }
  }
  TestAccount(const TestAccount &) = delete;
  TestAccount &operator=(const TestAccount &) = delete;

  // Not empty when the test must skip: not root.
  const std::string &skipReason() const { return skipReason_; }
  // Not empty when, as root, the account could not be made: a failure.
  const std::string &error() const { return error_; }
  const std::string &name() const { return name_; }
  const std::string &home() const { return home_; }
  const std::string &pamDirectory() const { return pamDirectory_.path(); }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

private:
  // Tests run in parallel, and the account tools refuse while another holds
  // the lock of /etc/passwd: each is tried again for a bounded time.
  static ProcessResult retried(const std::vector<std::string> &argv,
                               const std::string &input = "") {
    ProcessResult result;
    waitFor(
        [&] {
          result = runProcess(argv, {}, std::chrono::seconds(30), input);
          return result.exitCode == 0;
        },
        std::chrono::seconds(15));
    return result;
  }
  // userdel also refuses while a process of the account runs: a command a
  // test left running is given the same bounded time to end.
  static void removeAccount(const std::string &name) { retried({"/usr/sbin/userdel", name}); }
  // Accounts of test runs whose process is gone.
  static void removeStaleAccounts() {
    std::ifstream accounts("/etc/passwd");
    std::string line;
    while (std::getline(accounts, line)) {
      const std::string name = line.substr(0, line.find(':'));
      if (name.rfind(kPrefix, 0) != 0 || name.size() == std::string(kPrefix).size())
        continue;
      const std::string digits = name.substr(std::string(kPrefix).size());
      if (digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const pid_t owner = static_cast<pid_t>(std::stol(digits));
      if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
        continue;
      retried({"/usr/sbin/userdel", name});
      // Its home, field 6 of the line, when it is one of ours.
      std::size_t field = 0;
      for (int colons = 0; colons < 5 && field != std::string::npos; ++colons)
        field = line.find(':', field + 1);
      if (field == std::string::npos)
        continue;
      const std::string home = line.substr(field + 1, line.find(':', field + 1) - field - 1);
      std::error_code error;
      if (home.rfind("/tmp/vltr-account-", 0) == 0)
        std::filesystem::remove_all(home, error);
    }
  }

  std::string skipReason_;
  std::string error_;
  std::string name_;
  std::string home_;
  TempDir pamDirectory_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

} // namespace vltr::test
