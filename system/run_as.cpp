// Starting a program as an account; see run_as.h. Between fork and exec the
// child of a threaded process may only make system calls, so everything
// that allocates or reads files (arguments, environment, the group list)
// is prepared before the fork.
#include "system/run_as.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vltr::accounts {

namespace {

// Descriptors handed to the child are first moved above this, so that
// placing one at 0 to 3 never overwrites another still to be placed.
constexpr int kHighDescriptor = 10;

constexpr const char *kUserPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char *kRootPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// A close-on-exec copy of fd above kHighDescriptor, or of /dev/null when fd
// is -1 and nullWhenMissing; -1 otherwise, or (errno set) on failure.
int highCopy(int fd, bool nullWhenMissing) {
  if (fd < 0 && !nullWhenMissing)
    return -1;
  int source = fd >= 0 ? fd : ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (source < 0)
    return -1;
  int copy = ::fcntl(source, F_DUPFD_CLOEXEC, kHighDescriptor);
  if (fd < 0)
    ::close(source);
  return copy;
}

// Tells the parent why the child could not start, and ends the child.
[[noreturn]] void failInChild(int pipe) {
  int error = errno;
  ssize_t written = ::write(pipe, &error, sizeof error);
  (void)written;
  ::_exit(127);
}

// A start as the account, prepared before the fork: everything the child
// uses is made here, as the child may only make system calls.
class PreparedStart {
public:
  PreparedStart(const Account &account, const std::vector<std::string> &argv,
                const std::vector<std::string> &environment, const ChildFiles &files)
      : account_(account), arguments_(argv), variables_(environment) {
    for (std::string &argument : arguments_)
      argumentPointers_.push_back(argument.data());
    argumentPointers_.push_back(nullptr);
    for (std::string &variable : variables_)
      variablePointers_.push_back(variable.data());
    variablePointers_.push_back(nullptr);
    switchIdentity_ = ::geteuid() != account.uid || ::getuid() != account.uid;
    placed_[0] = highCopy(files.input, true);
    placed_[1] = highCopy(files.output, true);
    placed_[2] = highCopy(files.error, true);
    placed_[3] = highCopy(files.script, false);
    if (placed_[0] < 0 || placed_[1] < 0 || placed_[2] < 0 ||
        (files.script >= 0 && placed_[3] < 0)) {
      error_ = errno;
      return;
    }
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
      error_ = errno;
      return;
    }
    // High like the others: a keeper keeps only descriptors above its own.
    report_[0] = report[0];
    report_[1] = ::fcntl(report[1], F_DUPFD_CLOEXEC, kHighDescriptor);
    ::close(report[1]);
    if (report_[1] < 0)
      error_ = errno;
  }
  ~PreparedStart() { closeAll(); }
  PreparedStart(const PreparedStart &) = delete;
  PreparedStart &operator=(const PreparedStart &) = delete;

  // 0, or the errno of the preparation that failed.
  int error() const { return error_; }
  // The descriptors the child needs, the report pipe's aside.
  std::vector<int> childDescriptors() const {
    std::vector<int> descriptors;
    for (int fd : placed_)
      if (fd >= 0)
        descriptors.push_back(fd);
    return descriptors;
  }
  int reportWriter() const { return report_[1]; }

  // In the child: takes the account's identity and runs the program.
  [[noreturn]] void runInChild() const {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
      ::sigaction(signal, &standard, nullptr);
    for (int target = 0; target < 4; ++target)
      if (placed_[target] >= 0 && ::dup2(placed_[target], target) < 0)
        failInChild(report_[1]);
    const unsigned firstOther = placed_[3] >= 0 ? 4 : 3;
    // Everything else the service holds open closes at the exec, the
    // report pipe last of all.
    if (::syscall(SYS_close_range, firstOther, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = static_cast<int>(firstOther); fd < 1024; ++fd)
        if (fd != report_[1])
          ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (switchIdentity_) {
      const std::vector<gid_t> &groups = account_.groups;
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account_.gid) != 0 ||
          ::setuid(account_.uid) != 0)
        failInChild(report_[1]);
      // Root must be gone for good, not merely set aside.
      if (account_.uid != 0 && ::setuid(0) == 0) {
        errno = EPERM;
        failInChild(report_[1]);
      }
    }
    if (account_.home.empty() || ::chdir(account_.home.c_str()) != 0) {
      if (::chdir("/") != 0) {
        // No directory at all is left to the program to notice.
      }
    }
    ::execve(argumentPointers_[0], argumentPointers_.data(), variablePointers_.data());
    failInChild(report_[1]);
  }

  // After the fork, in the service: closes the child's descriptors and
  // waits for the child's exec (0) or the errno that kept it from running.
  int childStartError() {
    for (int &fd : placed_) {
      if (fd >= 0)
        ::close(fd);
      fd = -1;
    }
    ::close(report_[1]);
    report_[1] = -1;
    int childError = 0;
    ssize_t got;
    do {
      got = ::read(report_[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childError))
      return childError != 0 ? childError : ECHILD;
    return 0;
  }

private:
  void closeAll() {
    for (int fd : placed_)
      if (fd >= 0)
        ::close(fd);
    for (int fd : report_)
      if (fd >= 0)
        ::close(fd);
  }

  const Account &account_;
  std::vector<std::string> arguments_;
  std::vector<std::string> variables_;
  std::vector<char *> argumentPointers_;
  std::vector<char *> variablePointers_;
  bool switchIdentity_ = false;
  int placed_[4] = {-1, -1, -1, -1};
  int report_[2] = {-1, -1};
  int error_ = 0;
};

// Refuses a start that cannot work: a relative program, or another identity
// without root. 0 when it may go on.
int checkStart(const Account &account, const std::vector<std::string> &argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
    return ENOENT;
  const bool switchIdentity = ::geteuid() != account.uid || ::getuid() != account.uid;
  if (switchIdentity && ::geteuid() != 0)
    return EPERM;
  return 0;
}

} // namespace

std::vector<std::string> AccountEnvironment(const Account &account,
                                            const std::vector<std::string> &sessionEnvironment) {
  std::vector<std::string> environment = {
      "HOME=" + account.home, "USER=" + account.name, "LOGNAME=" + account.name,
      "SHELL=" + account.shell, std::string("PATH=") + (account.uid == 0 ? kRootPath : kUserPath)};
  // The session's own values replace these defaults (pam_env may set PATH).
  for (const std::string &entry : sessionEnvironment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (name.size() < 2)
      continue;
    std::erase_if(environment,
                  [&](const std::string &kept) { return kept.compare(0, name.size(), name) == 0; });
    environment.push_back(entry);
  }
  return environment;
}

int StartAsAccount(const Account &account, const std::vector<std::string> &argv,
                   const std::vector<std::string> &environment, const ChildFiles &files,
                   process::Child *child) {
  if (const int refused = checkStart(account, argv))
    return refused;
  PreparedStart start(account, argv, environment, files);
  if (start.error() != 0)
    return start.error();
  const pid_t pid = ::fork();
  if (pid < 0)
    return errno;
  if (pid == 0)
    start.runInChild();
  if (const int error = start.childStartError()) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *child = process::Child::Adopt(pid);
  return 0;
}

int StartTreeAsAccount(const Account &account, const std::vector<std::string> &argv,
                       const std::vector<std::string> &environment, const ChildFiles &files,
                       std::int64_t limitMs, bool useGroup, process::ProcessTree *tree) {
  if (const int refused = checkStart(account, argv))
    return refused;
  PreparedStart start(account, argv, environment, files);
  if (start.error() != 0)
    return start.error();
  process::ProcessTree started;
  const int error = process::StartProcessTree(
      [](const void *context) { static_cast<const PreparedStart *>(context)->runInChild(); },
      &start, start.childDescriptors(), start.reportWriter(), limitMs, useGroup, &started);
  if (error != 0)
    return error;
  // The keeper reports here too when it cannot fork the child; the tree
  // then ends by itself.
  if (const int childError = start.childStartError())
    return childError;
  *tree = std::move(started);
  return 0;
}

} // namespace vltr::accounts
