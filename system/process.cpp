/*
 * Turns command lines into launch plans and starts them. PlanCommandLine maps "CMD /c" to /bin/sh
 * -c, "CScript" to the script's "#!" interpreter (or /bin/sh without one), and anything else to
 * words split Windows-style. StartProgram spawns the plan with posix_spawnp: /dev/null on standard
 * input, every descriptor above standard error closed, its own process group, and the merged
 * environment. A Child gets a pid only from StartProgram or Adopt and holds it with a pidfd when
 * the kernel gives one. Its waits poll that pidfd, or fall back to short sleeps with
 * waitpid/waitid. Destroying or replacing an unreaped Child hands its pid to a detached reaping
 * thread.
 */
#include "system/process.h"

#include "foundation/ascii_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The service's inherited environment, walked to build the child's envp.
extern char **environ;

namespace vltr::process {
namespace {

constexpr std::string_view kBlanks = " \t";
// Waits this long or longer have no limit (about 34 years).
constexpr std::int64_t kNoLimitMs = std::int64_t{1} << 40;

// Takes the next word off text, case ignored; true when it was `word`
// followed by a blank or the end.
bool takeWord(std::string_view *text, std::string_view word) {
  std::string_view rest = ascii::trim(*text);
  if (rest.size() < word.size() || strncasecmp(rest.data(), word.data(), word.size()) != 0)
    return false;
  // Rejects a longer word that only begins with `word`: for "CMD.EXE /c x", the word "CMD" fails
  // here because rest[3] is '.', so the "CMD.EXE" test that follows matches.
  if (rest.size() > word.size() && !ascii::isBlank(rest[word.size()]))
    return false;
  *text = ascii::trim(rest.substr(word.size()));
  return true;
}

// Splits arguments as a Windows program's start-up code does for the simple
// cases: blanks separate, double quotes group and are removed.
std::vector<std::string> splitArguments(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  // Example: `a "b c" x"y z"` gives ["a", "b c", "xy z"]; a lone `""` gives one empty word,
  // because a quote alone starts a word.
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord)
        words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord)
    words.push_back(std::move(word));
  return words;
}

// The interpreter and its optional single argument from a "#!" line, split
// as the kernel splits it.
LaunchPlan scriptPlan(std::vector<std::string> args) {
  LaunchPlan plan;
  const std::string &file = args.front();
  // args.front() is the script file; when it cannot be opened, its errno (e.g. ENOENT) becomes the
  // plan's error and argv stays empty.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    plan.error = errno;
    return plan;
  }
  // Only the first 256 bytes are read, so a longer "#!" line is cut at that point.
  char head[256];
  ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  std::string_view first;
  if (got > 2 && head[0] == '#' && head[1] == '!') {
    first = std::string_view(head + 2, static_cast<std::size_t>(got) - 2);
    first = first.substr(0, first.find('\n'));
    first = ascii::trim(first);
  }
  if (first.empty()) {
    plan.argv.push_back("/bin/sh");
  } else {
    // Example: "#!/usr/bin/env python3 -u" gives "/usr/bin/env" and the single argument "python3
    // -u"; the script and its arguments follow.
    std::size_t blank = first.find_first_of(kBlanks);
    plan.argv.emplace_back(first.substr(0, blank));
    if (blank != std::string_view::npos && !ascii::trim(first.substr(blank)).empty())
      plan.argv.emplace_back(ascii::trim(first.substr(blank)));
  }
  plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  return plan;
}

// Reaps a child that was left running once it ends.
void reapInBackground(pid_t pid) {
  // One detached thread per child left running; waitpid is retried only on EINTR.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

} // namespace

std::string StripEnclosingQuotes(const std::string &text) {
  std::string stripped(ascii::trim(text));
  if (stripped.empty() || stripped.front() != '"')
    return stripped;
  std::size_t last = stripped.rfind('"');
  // A text with one quote, at its start ("abc), comes back unchanged; `"a" "b"` becomes `a" "b`.
  if (last == 0)
    return stripped;
  stripped.erase(last, 1);
  stripped.erase(0, 1);
  return stripped;
}

LaunchPlan PlanCommandLine(const std::string &commandLine) {
  std::string_view text = ascii::trim(commandLine);
  if (takeWord(&text, "CMD") || takeWord(&text, "CMD.EXE")) {
    LaunchPlan plan;
    // "/k" is treated like "/c"; without either, the plan is empty with ENOENT.
    if (!takeWord(&text, "/c") && !takeWord(&text, "/k"))
      return {{}, ENOENT};
    plan.argv = {"/bin/sh", "-c", StripEnclosingQuotes(std::string(text))};
    return plan;
  }
  if (takeWord(&text, "CScript") || takeWord(&text, "CScript.exe")) {
    // "/nologo" and "//Option" words belong to the script host.
    for (;;) {
      if (takeWord(&text, "/nologo"))
        continue;
      // Script host options such as "//B" are dropped up to the next blank.
      if (text.size() > 1 && text[0] == '/' && text[1] == '/') {
        std::size_t blank = text.find_first_of(kBlanks);
        text =
            blank == std::string_view::npos ? std::string_view() : ascii::trim(text.substr(blank));
        continue;
      }
      break;
    }
    // The first remaining word is the script file, and the rest are its arguments.
    std::vector<std::string> args = splitArguments(text);
    if (args.empty())
      return {{}, ENOENT};
    return scriptPlan(std::move(args));
  }
  LaunchPlan plan;
  // Example: `tool "a b" c` gives ["tool", "a b", "c"].
  plan.argv = splitArguments(text);
  if (plan.argv.empty())
    plan.error = ENOENT;
  return plan;
}

Child::Child(Child &&other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
  // Left at -1 so the moved-from object neither closes the pidfd nor reaps the child.
  other.pid_ = -1;
  other.pidfd_ = -1;
}

Child &Child::operator=(Child &&other) noexcept {
  if (this != &other) {
    // The child held here so far goes to the background reaper before the other's is taken.
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

Child Child::Adopt(pid_t pid) {
  Child adopted;
  adopted.pid_ = pid;
  // On a kernel without pidfd_open this is -1, and exited and wait then use waitid/waitpid with
  // short sleeps.
  adopted.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return adopted;
}

Child::~Child() {
  release();
}

void Child::release() {
  if (pidfd_ >= 0)
    ::close(pidfd_);
  pidfd_ = -1;
  if (pid_ > 0)
    reapInBackground(pid_);
  // A child already reaped by wait has pid_ -1 and gets no reaper thread.
  pid_ = -1;
}

bool Child::exited(std::int64_t timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pid_ <= 0)
      return true;
    const std::int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (pidfd_ >= 0) {
      pollfd entry{pidfd_, POLLIN, 0};
      // The pidfd turns readable when the child ends; each poll lasts at most one second, so the
      // deadline is checked again.
      const int ready =
          ::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, 1000)));
      if (ready > 0)
        return true;
    } else {
      siginfo_t info{};
      // WNOWAIT leaves the child unreaped, so a later wait still gets its status.
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(left, 0, 10)));
    }
    // Checked after one look, so a time-out of 0 still tests the child once.
    if (left <= 0)
      return false;
  }
}

Child::WaitResult Child::wait(const Event *stop, std::int64_t timeoutMs, int *exitStatus) {
  using Clock = std::chrono::steady_clock;
  // A negative or vast time-out is no limit: added to the clock's
  // nanoseconds it would overflow into the past and end the wait at once.
  const bool limited = timeoutMs >= 0 && timeoutMs < kNoLimitMs;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  // The stop event has no descriptor to poll, so the wait goes in short
  // slices; a stop is seen within one slice.
  constexpr std::int64_t kSliceMs = 50;
  for (;;) {
    if (pid_ <= 0)
      return WaitResult::Ended;
    if (stop != nullptr && stop->isSet())
      return WaitResult::Stopped;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD (already reaped elsewhere) also counts as ended; the status reported is then 0.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      if (exitStatus != nullptr)
        *exitStatus = status;
      pid_ = -1;
      return WaitResult::Ended;
    }
    std::int64_t left =
        limited
            ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()
            : kSliceMs;
    if (left <= 0)
      return WaitResult::TimedOut;
    int slice = static_cast<int>(std::min(left, kSliceMs));
    if (pidfd_ >= 0) {
      pollfd entry{pidfd_, POLLIN, 0};
      ::poll(&entry, 1, slice);
    } else {
      // Without a pidfd, each sleep is at most 10 ms, so the end is seen within that time.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(slice, 10)));
    }
  }
}

int Start(const std::string &commandLine, const std::string &workingDirectory, bool showOutput,
          Child *child, const std::vector<std::string> &extraEnvironment) {
  LaunchPlan plan = PlanCommandLine(commandLine);
  if (plan.error != 0)
    return plan.error;
  return StartProgram(std::move(plan.argv), workingDirectory, showOutput, child, extraEnvironment);
}

int StartProgram(std::vector<std::string> argvWords, const std::string &workingDirectory,
                 bool showOutput, Child *child, const std::vector<std::string> &extraEnvironment) {
  if (argvWords.empty())
    return ENOENT;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!showOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Standard error becomes a copy of the /dev/null just opened on standard output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // Closes every descriptor from 3 upward in the child, whether or not it is close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  // The service blocks its stop signals in every thread for its signal
  // thread; the child must not inherit that, or SIGTERM could not end it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD})
    sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // With pgroup 0, the child leads a new process group whose id is its own pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char *> argv;
  for (std::string &word : argvWords)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  // Added entries replace inherited ones of the same name.
  std::vector<std::string> added = extraEnvironment;
  std::vector<char *> envp;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view inherited(*entry);
    // The name keeps its '=', so "PATH=" matches "PATH=..." but not "PATHX=...". Example: an extra
    // "LANG=C" replaces an inherited "LANG=en_US.UTF-8".
    std::string_view name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    for (const std::string &extra : added)
      replaced = replaced || std::string_view(extra).substr(0, name.size()) == name;
    if (!replaced)
      envp.push_back(*entry);
  }
  // envp points into `added`, which lives until the spawn has returned.
  for (std::string &extra : added)
    envp.push_back(extra.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn's error code comes back as is, and child is left untouched.
  if (error != 0)
    return error;

  Child started;
  started.pid_ = pid;
  // As in Adopt, the pidfd may be -1; the Child still holds the pid.
  started.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  *child = std::move(started);
  return 0;
}

} // namespace vltr::process
