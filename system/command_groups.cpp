// Control groups of commands; see command_groups.h.
#include "system/command_groups.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vltr::process {

namespace {

constexpr const char *kPrefix = "vltr-command.";
// Descriptors of a group are kept above the standard ones and those a
// child is given, so that a fork's set-up never overwrites them.
constexpr int kHighDescriptor = 10;
// A group's processes may fork while they are listed: rounds of listing
// and killing before giving up (each round kills what the last one found).
constexpr int kKillRounds = 1000;

// The start time of a process (field 22 of its stat file), empty when it
// does not run.
std::string processStartTime(const std::string &pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return "";
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos)
    return "";
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The fields after the command name begin with field 3; 22 is the 20th.
  for (int index = 3; index <= 22; ++index)
    if (!(fields >> field))
      return "";
  return field;
}

// This service's pid and start time, as group names carry them.
const std::string &serviceIdentity() {
  static const std::string identity = [] {
    const std::string pid = std::to_string(::getpid());
    return pid + "." + processStartTime(pid);
  }();
  return identity;
}

// The service's own group from /proc/self/cgroup ("0::/path").
std::optional<std::string> ownGroup() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line))
    if (line.rfind("0::", 0) == 0)
      return line.substr(3);
  return std::nullopt;
}

// Undoes the octal escapes of a mountinfo field ("\040" for a blank).
std::string unescapeMountField(const std::string &field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The directory of the service's own group in the cgroup2 file system.
std::string ownGroupDirectory() {
  const std::optional<std::string> group = ownGroup();
  if (!group)
    return "";
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos || line.compare(separator + 3, 8, "cgroup2 ") != 0)
      continue;
    std::istringstream fields(line.substr(0, separator));
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint))
      continue;
    root = unescapeMountField(root);
    mountPoint = unescapeMountField(mountPoint);
    // The mount shows the part of the hierarchy below its root only.
    if (root != "/" && group->compare(0, root.size(), root) != 0)
      continue;
    const std::string below = root == "/" ? *group : group->substr(root.size());
    return below == "/" ? mountPoint : mountPoint + below;
  }
  return "";
}

int highCopy(int fd) {
  if (fd < 0)
    return -1;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
  ::close(fd);
  return copy;
}

// Writes a short text to a file of the group; false when that fails.
bool writeGroupFile(const CommandGroup &group, const char *file, const char *text) {
  const int fd = ::openat(group.directory, file, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const std::size_t length = std::strlen(text);
  const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ::close(fd);
  return written;
}

// SIGKILL to each process listed in cgroup.procs; false when none was.
bool killListedProcesses(const CommandGroup &group) {
  const int fd = ::openat(group.directory, "cgroup.procs", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool found = false;
  char buffer[4096];
  long pid = 0;
  bool inNumber = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
        inNumber = true;
      } else if (inNumber) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        found = true;
        pid = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    found = true;
  }
  ::close(fd);
  return found;
}

} // namespace

std::string CommandGroupRoot() {
  if (const char *root = std::getenv("VLTR_CGROUP_ROOT"))
    return root;
  return ownGroupDirectory();
}

CommandGroup CreateCommandGroup() {
  static std::atomic<unsigned> serial{0};
  CommandGroup group;
  const std::string root = CommandGroupRoot();
  if (root.empty())
    return group;
  const std::string name = kPrefix + serviceIdentity() + "." + std::to_string(++serial);
  if (name.size() >= sizeof group.name)
    return group;
  const int parent = highCopy(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent < 0)
    return group;
  // A group's files are made by the kernel: a directory without them is
  // not a control group, and a process could not be moved into it.
  if (::mkdirat(parent, name.c_str(), 0755) != 0) {
    ::close(parent);
    return group;
  }
  const int directory = highCopy(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat procs {};
  if (directory < 0 || ::fstatat(directory, "cgroup.procs", &procs, 0) != 0) {
    if (directory >= 0)
      ::close(directory);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    ::close(parent);
    return group;
  }
  group.directory = directory;
  group.parent = parent;
  std::memcpy(group.name, name.c_str(), name.size() + 1);
  return group;
}

void CloseCommandGroup(CommandGroup *group) {
  for (int *fd : {&group->directory, &group->parent}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
}

bool JoinCommandGroup(const CommandGroup &group) {
  return group.valid() && writeGroupFile(group, "cgroup.procs", "0");
}

void KillCommandGroup(const CommandGroup &group) {
  if (!group.valid())
    return;
  // cgroup.kill (Linux 5.14) kills the whole group at once, forks in flight
  // included; before it, the group is listed and killed until it is empty.
  if (writeGroupFile(group, "cgroup.kill", "1"))
    return;
  for (int round = 0; round < kKillRounds && killListedProcesses(group); ++round) {
  }
}

bool RemoveCommandGroup(const CommandGroup &group) {
  if (!group.valid())
    return true;
  return ::unlinkat(group.parent, group.name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

int RemoveLeftoverCommandGroups() {
  namespace fs = std::filesystem;
  const std::string root = CommandGroupRoot();
  if (root.empty())
    return 0;
  int removed = 0;
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0 || !entry.is_directory(error))
      continue;
    // vltr-command.<pid>.<start time>.<number>
    const std::string owner = name.substr(std::string(kPrefix).size());
    const std::size_t dot = owner.find('.');
    const std::size_t lastDot = owner.rfind('.');
    if (dot == std::string::npos || lastDot == dot)
      continue;
    const std::string pid = owner.substr(0, dot);
    if (processStartTime(pid) == owner.substr(dot + 1, lastDot - dot - 1))
      continue;
    CommandGroup group;
    group.parent = highCopy(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    group.directory =
        group.parent < 0
            ? -1
            : highCopy(::openat(group.parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (name.size() < sizeof group.name)
      std::memcpy(group.name, name.c_str(), name.size() + 1);
    bool gone = false;
    // The killed processes leave the group as they die: a bounded wait.
    for (int attempt = 0; attempt < 200 && group.valid() && !gone; ++attempt) {
      KillCommandGroup(group);
      gone = RemoveCommandGroup(group);
      if (!gone)
        ::poll(nullptr, 0, 10);
    }
    removed += gone ? 1 : 0;
    CloseCommandGroup(&group);
  }
  return removed;
}

} // namespace vltr::process
