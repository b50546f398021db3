// Starting a program as an account; see run_as.h. Between fork and exec the
// child of a threaded process may only make system calls, so everything
// that allocates or reads files (arguments, environment, the group list)
// is prepared before the fork.
#include "platform/run_as.h"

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
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
    return ENOENT;
  // Another identity needs root; the account's own identity needs nothing.
  const bool switchIdentity = ::geteuid() != account.uid || ::getuid() != account.uid;
  if (switchIdentity && ::geteuid() != 0)
    return EPERM;

  std::vector<char *> argumentPointers;
  std::vector<std::string> arguments = argv;
  for (std::string &argument : arguments)
    argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char *> variablePointers;
  for (std::string &variable : variables)
    variablePointers.push_back(variable.data());
  variablePointers.push_back(nullptr);
  const std::vector<gid_t> &groups = account.groups;

  const int placed[4] = {highCopy(files.input, true), highCopy(files.output, true),
                         highCopy(files.error, true), highCopy(files.script, false)};
  int report[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : placed)
      if (fd >= 0)
        ::close(fd);
    for (int fd : report)
      if (fd >= 0)
        ::close(fd);
  };
  if (placed[0] < 0 || placed[1] < 0 || placed[2] < 0 || (files.script >= 0 && placed[3] < 0) ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    closeAll();
    return error;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    closeAll();
    return error;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
      ::sigaction(signal, &standard, nullptr);
    for (int target = 0; target < 4; ++target)
      if (placed[target] >= 0 && ::dup2(placed[target], target) < 0)
        failInChild(report[1]);
    const unsigned firstOther = placed[3] >= 0 ? 4 : 3;
    // Everything else the service holds open closes at the exec, the
    // report pipe last of all.
    if (::syscall(SYS_close_range, firstOther, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = static_cast<int>(firstOther); fd < 1024; ++fd)
        if (fd != report[1])
          ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (switchIdentity) {
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
          ::setuid(account.uid) != 0)
        failInChild(report[1]);
      // Root must be gone for good, not merely set aside.
      if (account.uid != 0 && ::setuid(0) == 0) {
        errno = EPERM;
        failInChild(report[1]);
      }
    }
    if (account.home.empty() || ::chdir(account.home.c_str()) != 0) {
      if (::chdir("/") != 0) {
        // No directory at all is left to the program to notice.
      }
    }
    ::execve(argumentPointers[0], argumentPointers.data(), variablePointers.data());
    failInChild(report[1]);
  }

  ::close(report[1]);
  report[1] = -1;
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  closeAll();
  if (got == static_cast<ssize_t>(sizeof childError)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return childError != 0 ? childError : ECHILD;
  }
  *child = process::Child::Adopt(pid);
  return 0;
}

} // namespace vltr::accounts
