// vlTRAlertTest - runs the configuration utility's test alerts on the
// server, where the service's own alerts leave from, and writes each step as
// one line on standard output while it happens (backslash, line feed and
// carriage return escaped as \\, \n and \r).
//
//   vlTRAlertTest notify     stdin: kind ("EMAIL" or "NETSEND"), address,
//                            server, sender, port - one a line
//
// Exit status: 0 sent, 1 failed, 2 usage. Values come on standard input so
// nothing of them shows on a command line.
#include "alerting/test_notification.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Logs where and as much as the service does.
void setUpLogging() {
  std::string logFile;
  if (vlREG_ReadString(VLTR_ROOT_KEY, "LogFile", &logFile, 260) != 0 || logFile.empty())
    logFile = "VLTR.LOG";
  std::uint32_t level = 3;
  if (vlREG_ReadNumber(VLTR_ROOT_KEY, "LogLevel", &level) != 0)
    level = 3;
  vlLog_SetLogLevel(static_cast<int>(level));
  vlLog_SetLogFile(logFile.c_str());
}

// Writes one progress line at once, so a remote caller sees it arrive.
void writeLine(const std::string &line) {
  std::string escaped;
  for (char c : line) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  std::cout << escaped << std::endl;
}

std::vector<std::string> inputLines() {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(std::cin, line))
    lines.push_back(line);
  return lines;
}

int notify() {
  const std::vector<std::string> fields = inputLines();
  if (fields.size() < 5) {
    std::cerr << "vlTRAlertTest notify: expected kind, address, server, sender and port lines\n";
    return 2;
  }
  vltr::alerting::TestNotificationRequest request;
  request.email = fields[0] != "NETSEND";
  request.address = fields[1];
  request.server = fields[2];
  request.sender = fields[3];
  request.port = std::atoi(fields[4].c_str());
  const vltr::ProgressList progress = writeLine;
  return vltr::alerting::TestNotification(request, progress) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  setUpLogging();
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "notify")
    return notify();
  std::cerr << "usage: vlTRAlertTest notify\n";
  return 2;
}
