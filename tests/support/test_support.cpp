// Fixtures for the tests; see test_support.h.
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vltr::test {

// Builds the mkdtemp pattern from $TMPDIR, or from /tmp when it is unset or empty. mkdtemp
// rewrites the six X characters in place, so the pattern is first copied into a writable,
// NUL-terminated buffer, and the rewritten buffer becomes path_.
TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vltr-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  path_ = buffer.data();
}

// Removal errors go into an error_code that is then dropped, so the destructor never throws, and a
// directory already gone is no failure.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string rather than an error.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Binary mode keeps CR LF and every other byte as given. The stream state is checked after the
// write, so both an unopenable path and a failed write throw.
void writeFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

// Only existence is tested, not readability.
bool fileExists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

// The environment may point elsewhere (a test run from another tree); the
// paths compiled in are those of the tree that built the tests.
static std::string fromEnvDir(const char *variable, const char *compiledIn,
                              const std::string &relativePath) {
  // An empty variable counts as unset. For example, VLTR_BUILD_DIR=/b with relativePath "src/x"
  // gives "/b/src/x".
  const char *dir = std::getenv(variable);
  return std::string(dir != nullptr && *dir != '\0' ? dir : compiledIn) + "/" + relativePath;
}

std::string builtProgram(const std::string &relativePath) {
  return fromEnvDir("VLTR_BUILD_DIR", VLTR_TEST_BUILD_DIR, relativePath);
}

std::string sourceFile(const std::string &relativePath) {
  return fromEnvDir("VLTR_SOURCE_DIR", VLTR_TEST_SOURCE_DIR, relativePath);
}

// The predicate is tried before the deadline is checked, so it runs at least once even with a zero
// timeout. With a 10 ms sleep between tries, the default 20 s allows roughly 2000 tries.
bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate())
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Forks and execs argv with the additions set; stdio to the given fds.
static pid_t spawn(const std::vector<std::string> &argv, const EnvAdditions &env, int stdinFd,
                   int stdoutFd, int stderrFd) {
  // The argv pointers are gathered before the fork, so the child only has to redirect, set
  // variables and exec.
  std::vector<char *> args;
  for (const auto &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  // The parent returns here with the child's pid, and a failed fork returns its -1 the same way.
  if (pid != 0)
    return pid;
  // In the child, the given descriptors become stdin, stdout and stderr. The originals opened by
  // openOrThrow carry O_CLOEXEC, so they close at the exec.
  dup2(stdinFd, 0);
  dup2(stdoutFd, 1);
  dup2(stderrFd, 2);
  // Each addition overrides an inherited variable of the same name, and every other variable
  // passes through unchanged.
  for (const auto &[name, value] : env)
    setenv(name.c_str(), value.c_str(), 1);
  // execvp searches PATH for a bare name. If it returns, the error goes to the child's stderr, and
  // _exit(127) ends the child without running the parent's exit handlers.
  execvp(args[0], args.data());
  dprintf(2, "exec %s: %s\n", args[0], strerror(errno));
  _exit(127);
}

static int openOrThrow(const std::string &path, int flags) {
  // The 0600 mode applies only when O_CREAT makes the file.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error("cannot open " + path);
  return fd;
}

ProcessResult runProcess(const std::vector<std::string> &argv, const EnvAdditions &env,
                         std::chrono::milliseconds timeout, const std::string &stdinText) {
  // Stdin comes from a file rather than a pipe, so a large input cannot block on a full pipe. The
  // outputs also go to files, which are read back after the child ends.
  TempDir io;
  writeFile(io.file("in"), stdinText);
  int in = openOrThrow(io.file("in"), O_RDONLY);
  int out = openOrThrow(io.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
  int err = openOrThrow(io.file("err"), O_WRONLY | O_CREAT | O_TRUNC);
  pid_t pid = spawn(argv, env, in, out, err);
  close(in);
  close(out);
  close(err);
  ProcessResult result;
  int status = 0;
  // Polling waitpid with WNOHANG bounds the wait. On timeout the child is killed and reaped with a
  // blocking waitpid so no zombie stays behind, and exitCode stays -1.
  bool exited = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // A child ended by a signal also leaves -1. For example, exit(3) gives 3, while SIGTERM gives
  // -1.
  if (exited && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  result.out = readFile(io.file("out"));
  result.err = readFile(io.file("err"));
  return result;
}

// With stdin on /dev/null, a child that reads it sees end of file at once. out() and err() reread
// the files on each call, so they show whatever has been written so far.
ChildProcess::ChildProcess(const std::vector<std::string> &argv, const EnvAdditions &env) {
  int in = openOrThrow("/dev/null", O_RDONLY);
  int out = openOrThrow(outputDir_.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
  int err = openOrThrow(outputDir_.file("err"), O_WRONLY | O_CREAT | O_TRUNC);
  pid_ = spawn(argv, env, in, out, err);
  close(in);
  close(out);
  close(err);
}

// Only an unreaped child is killed, because once running() has reaped it, its pid may be reused.
ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ChildProcess::out() const {
  return readFile(outputDir_.file("out"));
}
std::string ChildProcess::err() const {
  return readFile(outputDir_.file("err"));
}

void ChildProcess::signal(int signo) const {
  if (!reaped_)
    kill(pid_, signo);
}

// Reaping happens here, and status_ keeps the wait status for wait(). After that, every call
// returns false without another waitpid.
bool ChildProcess::running() {
  if (reaped_)
    return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_)
    reaped_ = true;
  return !reaped_;
}

// On timeout the child is left running and -1 is returned, the same value a signal death gives.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (!reaped_)
    waitFor([&] { return !running(); }, timeout);
  if (!reaped_)
    return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// The first field of the task's syscall file is the number of the call it is blocked in. A running
// thread's file starts with a word, so the extraction fails and the result is false.
bool threadIsPolling(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(in >> number))
    return false;
#ifdef SYS_poll
  if (number == SYS_poll)
    return true;
#endif
  return number == SYS_ppoll;
}

// Binding port 0 lets the kernel pick a free port, which getsockname then reads back. The socket
// is closed before returning, so the port is only known free at that moment.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

} // namespace vltr::test
