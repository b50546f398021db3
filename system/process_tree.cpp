// The keeper of a command's process tree; see process_tree.h. Everything
// under "keeper" below runs in the forked keeper: system calls and plain
// arithmetic only, no allocation, and every way out is _exit.
#include "system/process_tree.h"

#include "system/command_groups.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace vltr::process {

namespace {

constexpr int kHighDescriptor = 10;
constexpr int kMaxKept = 12;
// Between rounds of killing, the keeper waits this long for its children
// to end (a SIGCHLD wakes it sooner).
constexpr int kKillRoundMs = 20;
// A group can be removed only once its last process is gone.
constexpr int kRemoveTries = 200;

// What the keeper writes on its report pipe.
struct Message {
  std::int32_t kind;
  std::int32_t status;
};

// Everything the keeper needs, made before the fork.
struct KeeperPlan {
  void (*exec)(const void *) = nullptr;
  const void *context = nullptr;
  int control = -1;
  int reports = -1;
  int startErrors = -1;
  int keep[kMaxKept] = {};
  int keepCount = 0;
  CommandGroup group;
  std::int64_t limitMs = -1;
};

// ---- keeper ----------------------------------------------------------

std::int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void send(const KeeperPlan &plan, TreeReport::Kind kind, int status) {
  const Message message{static_cast<std::int32_t>(kind), status};
  // A service that is gone reads nothing; the write then fails, harmlessly.
  while (::write(plan.reports, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

// Closes every descriptor but the plan's, and puts /dev/null on 0 to 2.
void closeAllBut(const KeeperPlan &plan) {
  int kept[kMaxKept + 5];
  int count = 0;
  for (int fd :
       {plan.control, plan.reports, plan.startErrors, plan.group.directory, plan.group.parent})
    if (fd >= 0)
      kept[count++] = fd;
  for (int i = 0; i < plan.keepCount; ++i)
    kept[count++] = plan.keep[i];
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && kept[j - 1] > kept[j]; --j)
      std::swap(kept[j - 1], kept[j]);
  int from = 0;
  auto closeRange = [](int first, int last) {
    if (first > last)
      return;
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0) !=
        0)
      for (int fd = first; fd <= last && fd < 65536; ++fd)
        ::close(fd);
  };
  for (int i = 0; i < count; ++i) {
    closeRange(from, kept[i] - 1);
    from = kept[i] + 1;
  }
  closeRange(from, ~0U >> 1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null == 0) {
    ::dup2(0, 1);
    ::dup2(0, 2);
  }
}

// SIGKILL to every child of the keeper, found through /proc (the children
// file of a task is not in every kernel).
void killChildren(pid_t self) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return;
  alignas(8) char entries[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0)
      break;
    for (long offset = 0; offset < got;) {
      const auto *entry = reinterpret_cast<const struct dirent64 *>(entries + offset);
      offset += entry->d_reclen;
      char path[64];
      std::size_t length = 0;
      bool numeric = entry->d_name[0] != '\0';
      for (const char *c = entry->d_name; *c != '\0' && numeric; ++c) {
        numeric = *c >= '0' && *c <= '9' && length < 20;
        path[length++] = *c;
      }
      if (!numeric)
        continue;
      std::memcpy(path + length, "/stat", 6);
      const int stat = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
      if (stat < 0)
        continue;
      char text[512];
      const ssize_t read = ::read(stat, text, sizeof text - 1);
      ::close(stat);
      if (read <= 0)
        continue;
      text[read] = '\0';
      // "pid (name) state ppid ...": the name may hold anything, so the
      // fields are found after its last ")".
      const char *close = std::strrchr(text, ')');
      if (close == nullptr || close[1] == '\0' || close[2] == '\0' || close[3] == '\0')
        continue;
      long parent = 0;
      for (const char *c = close + 4; *c >= '0' && *c <= '9'; ++c)
        parent = parent * 10 + (*c - '0');
      if (parent != self)
        continue;
      long pid = 0;
      for (std::size_t i = 0; i < length; ++i)
        pid = pid * 10 + (path[i] - '0');
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(proc);
}

struct KeeperState {
  pid_t self = 0;
  pid_t command = 0;
  int signals = -1;
  bool commandEnded = false;
  int commandStatus = 0;
  bool killing = false;
};

// Reaps every child that has ended; true once the keeper has none left.
bool reap(const KeeperPlan &plan, KeeperState &state) {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == EINTR)
      continue;
    if (pid < 0)
      return errno == ECHILD;
    if (pid == 0)
      return false;
    if (pid == state.command && !state.commandEnded) {
      state.commandEnded = true;
      state.commandStatus = status;
      if (!state.killing)
        send(plan, TreeReport::Kind::Ended, status);
    }
  }
}

void drainSignals(const KeeperState &state, bool *stop) {
  signalfd_siginfo info{};
  while (::read(state.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    if (info.ssi_signo != SIGCHLD && stop != nullptr)
      *stop = true;
}

[[noreturn]] void finish(const KeeperPlan &plan) {
  for (int attempt = 0; attempt < kRemoveTries && !RemoveCommandGroup(plan.group); ++attempt) {
    KillCommandGroup(plan.group);
    ::poll(nullptr, 0, 10);
  }
  ::_exit(0);
}

// Kills the whole tree, reaps it, reports and exits.
[[noreturn]] void endTree(const KeeperPlan &plan, KeeperState &state, TreeReport::Kind kind) {
  if (kind == TreeReport::Kind::TimedOut)
    send(plan, kind, 0);
  state.killing = true;
  for (;;) {
    KillCommandGroup(plan.group);
    killChildren(state.self);
    if (reap(plan, state))
      break;
    pollfd wake{state.signals, POLLIN, 0};
    ::poll(&wake, 1, kKillRoundMs);
    drainSignals(state, nullptr);
  }
  if (kind == TreeReport::Kind::Killed)
    send(plan, kind, state.commandEnded ? state.commandStatus : SIGKILL);
  finish(plan);
}

[[noreturn]] void keeperMain(const KeeperPlan &plan) {
  KeeperState state;
  state.self = ::getpid();
  // Not in the service's process group: a Ctrl-C or a kill of that group
  // must not end the keeper before it has ended the tree.
  ::setpgid(0, 0);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    ::sigaction(signal, &standard, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    sigaddset(&watched, signal);
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  closeAllBut(plan);
  state.signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  const std::int64_t deadline = plan.limitMs >= 0 ? monotonicMs() + plan.limitMs : -1;

  state.command = ::fork();
  if (state.command < 0) {
    const int error = errno;
    if (plan.startErrors >= 0 && ::write(plan.startErrors, &error, sizeof error) < 0) {
      // The service sees the end of the tree without a start.
    }
    ::_exit(1);
  }
  if (state.command == 0) {
    ::close(plan.control);
    ::close(plan.reports);
    ::close(state.signals);
    JoinCommandGroup(plan.group);
    for (int fd : {plan.group.directory, plan.group.parent})
      if (fd >= 0)
        ::close(fd);
    plan.exec(plan.context);
    ::_exit(127);
  }
  for (int i = 0; i < plan.keepCount; ++i)
    ::close(plan.keep[i]);
  if (plan.startErrors >= 0)
    ::close(plan.startErrors);

  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - monotonicMs();
      if (left <= 0)
        endTree(plan, state, TreeReport::Kind::TimedOut);
      timeout = static_cast<int>(left > 60000 ? 60000 : left);
    }
    pollfd watch[2] = {{plan.control, POLLIN, 0}, {state.signals, POLLIN, 0}};
    if (::poll(watch, 2, timeout) < 0 && errno != EINTR)
      ::poll(nullptr, 0, 10);
    if (watch[0].revents != 0)
      endTree(plan, state, TreeReport::Kind::Killed);
    if (watch[1].revents == 0)
      continue;
    bool stop = false;
    drainSignals(state, &stop);
    if (stop)
      endTree(plan, state, TreeReport::Kind::Killed);
    if (reap(plan, state) && state.commandEnded)
      finish(plan);
  }
}

// ---- service ---------------------------------------------------------

// A close-on-exec copy of fd above the low descriptors; the original closes.
int moveHigh(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
  ::close(fd);
  return copy;
}

} // namespace

ProcessTree::ProcessTree(ProcessTree &&other) noexcept
    : keeper_(std::move(other.keeper_)), control_(other.control_.exchange(-1)),
      reports_(std::exchange(other.reports_, -1)), inGroup_(other.inGroup_), gone_(other.gone_) {}

ProcessTree &ProcessTree::operator=(ProcessTree &&other) noexcept {
  if (this != &other) {
    release();
    keeper_ = std::move(other.keeper_);
    control_ = other.control_.exchange(-1);
    reports_ = std::exchange(other.reports_, -1);
    inGroup_ = other.inGroup_;
    gone_ = other.gone_;
  }
  return *this;
}

ProcessTree::~ProcessTree() {
  release();
}

void ProcessTree::release() {
  kill();
  if (reports_ >= 0)
    ::close(reports_);
  reports_ = -1;
  keeper_ = Child();
}

void ProcessTree::kill() {
  const int control = control_.exchange(-1);
  if (control >= 0)
    ::close(control);
}

TreeReport ProcessTree::next(int timeoutMs) {
  if (gone_ || reports_ < 0)
    return {TreeReport::Kind::Gone, 0};
  pollfd ready{reports_, POLLIN, 0};
  const int polled = ::poll(&ready, 1, timeoutMs);
  if (polled <= 0)
    return {};
  Message message{};
  ssize_t got;
  do {
    got = ::read(reports_, &message, sizeof message);
  } while (got < 0 && errno == EINTR);
  // Messages are shorter than PIPE_BUF: each arrives whole or not at all.
  if (got != static_cast<ssize_t>(sizeof message)) {
    gone_ = true;
    return {TreeReport::Kind::Gone, 0};
  }
  return {static_cast<TreeReport::Kind>(message.kind), message.status};
}

bool ProcessTree::waitGone(std::int64_t timeoutMs) const {
  return !keeper_.running() || keeper_.exited(timeoutMs);
}

int StartProcessTree(void (*exec)(const void *context), const void *context,
                     const std::vector<int> &keep, int startErrors, std::int64_t limitMs,
                     bool useGroup, ProcessTree *tree) {
  if (keep.size() > static_cast<std::size_t>(kMaxKept))
    return EINVAL;
  KeeperPlan plan;
  plan.exec = exec;
  plan.context = context;
  plan.startErrors = startErrors;
  plan.limitMs = limitMs;
  for (int fd : keep)
    plan.keep[plan.keepCount++] = fd;
  int control[2] = {-1, -1};
  int reports[2] = {-1, -1};
  if (::pipe2(control, O_CLOEXEC) != 0)
    return errno;
  if (::pipe2(reports, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(control[0]);
    ::close(control[1]);
    return error;
  }
  plan.control = moveHigh(control[0]);
  plan.reports = moveHigh(reports[1]);
  if (useGroup)
    plan.group = CreateCommandGroup();
  if (plan.control < 0 || plan.reports < 0) {
    const int error = errno;
    for (int fd : {plan.control, plan.reports, control[1], reports[0]})
      if (fd >= 0)
        ::close(fd);
    RemoveCommandGroup(plan.group);
    CloseCommandGroup(&plan.group);
    return error;
  }

  const pid_t keeper = ::fork();
  if (keeper == 0)
    keeperMain(plan);
  const int error = errno;
  ::close(plan.control);
  ::close(plan.reports);
  if (keeper < 0) {
    ::close(control[1]);
    ::close(reports[0]);
    RemoveCommandGroup(plan.group);
    CloseCommandGroup(&plan.group);
    return error;
  }
  const bool inGroup = plan.group.valid();
  CloseCommandGroup(&plan.group);
  ProcessTree started;
  started.keeper_ = Child::Adopt(keeper);
  started.control_ = control[1];
  started.reports_ = reports[0];
  started.inGroup_ = inGroup;
  *tree = std::move(started);
  return 0;
}

} // namespace vltr::process
