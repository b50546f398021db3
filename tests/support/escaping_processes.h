// A remote command whose processes each try another way to outlive it,
// and the /proc readings that show whether any of them still runs: for the
// tests that end commands by their time-out, a cancel, a log-off, the
// session's end and the service's stop.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vltr::test {

// A plain child, a child in a session of its own (out of the command's
// process group), a daemon that forked twice (its parent gone, it is
// nobody's child) and a child that ignores SIGTERM. Each writes its pid
// into the current directory (the account's home); the script itself
// sleeps in the foreground.
inline constexpr const char *kEscapingCommands =
    "sh -c 'echo $$ > plain.pid; exec sleep 301' &\n"
    "setsid sh -c 'echo $$ > session.pid; exec sleep 302' &\n"
    "(sh -c 'echo $$ > daemon.pid; exec sleep 303' &) &\n"
    "sh -c 'trap \"\" TERM; echo $$ > noterm.pid; exec sleep 304' &\n"
    "echo $$ > script.pid\n"
    "sleep 300\n";
inline constexpr const char *kEscapingPidFiles[] = {"plain.pid", "session.pid", "daemon.pid",
                                                    "noterm.pid", "script.pid"};

// The value of a /proc/PID/status field ("Uid:", "State:", "PPid:"), up to
// its first blank; "" when there is none.
inline std::string procStatusField(const std::string &pid, const std::string &name) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) {
      const std::size_t value = line.find_first_not_of(" \t", name.size());
      return value == std::string::npos
                 ? ""
                 : line.substr(value, line.find_first_of(" \t", value) - value);
    }
  return "";
}

// The live processes (a zombie is dead) for which keep(pid) holds, each as
// its pid and command line, for the message of a failure.
inline std::vector<std::string>
livingProcessesWhere(const std::function<bool(const std::string &pid)> &keep) {
  std::vector<std::string> living;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || !keep(pid) ||
        procStatusField(pid, "State:") == "Z")
      continue;
    std::ifstream file("/proc/" + pid + "/cmdline");
    std::string commandLine((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    living.push_back(pid + " " + commandLine);
  }
  return living;
}

inline std::vector<std::string> livingProcessesOf(unsigned uid) {
  const std::string owner = std::to_string(uid);
  return livingProcessesWhere(
      [&](const std::string &pid) { return procStatusField(pid, "Uid:") == owner; });
}

inline std::string joinedLines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

} // namespace vltr::test
