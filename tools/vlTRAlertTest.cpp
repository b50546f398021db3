// vlTRAlertTest - runs the configuration utility's test alerts on the
// server, where the service's own alerts leave from, and writes each step as
// one line on standard output while it happens (backslash, line feed and
// carriage return escaped as \\, \n and \r).
//
//   vlTRAlertTest notify     stdin: kind ("EMAIL" or "NETSEND"), address,
//                            server, sender, port - one a line
//   vlTRAlertTest engine     stdin: the Alert Engine kind code (0-4), the
//                            file value, the server name the utility selected
//
// Exit status: 0 sent, 1 failed, 2 usage. Values come on standard input so
// nothing of them shows on a command line.
#include "alertengine/alert_engine.h"
#include "alerting/alert_channel_check.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "settings/log_settings.h"
#include "settings/settings_table.h"
#include "tools/help_switches.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

const char *const kUsageText =
    "Usage: vlTRAlertTest notify|engine\n"
    "Runs one of the configuration utility's test alerts here, as the service\n"
    "would send it, and prints each step as one line while it happens.\n"
    "  notify    standard input: kind (EMAIL or NETSEND), address, server,\n"
    "            sender, port - one a line\n"
    "  engine    standard input: the Alert Engine kind code (0-4), the file,\n"
    "            the server name the utility selected - one a line\n"
    "Exit status: 0 sent, 1 failed, 2 usage.\n"
    "  vlTRAlertTest --help       this text\n"
    "  vlTRAlertTest --version    the version\n";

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
  vltr::alerting::AlertChannelCheck request;
  request.email = fields[0] != "NETSEND";
  request.address = fields[1];
  request.server = fields[2];
  request.sender = fields[3];
  request.port = std::atoi(fields[4].c_str());
  const vltr::ProgressList progress = writeLine;
  return vltr::alerting::TestNotification(request, progress) ? 0 : 1;
}

// Runs one Alert Engine file with the test alert, from a copy in Home as
// the service does.
int engine() {
  const std::vector<std::string> fields = inputLines();
  if (fields.size() < 3) {
    std::cerr << "vlTRAlertTest engine: expected kind, file and server name lines\n";
    return 2;
  }
  const int kind = std::atoi(fields[0].c_str());
  if (kind < vltr::alertengine::kCommand || kind > vltr::alertengine::kHttp) {
    std::cerr << "vlTRAlertTest engine: unknown kind " << fields[0] << "\n";
    return 2;
  }
  const std::string home = vltr::settings::readText(vltr::settings::kHome);
  if (home.empty()) {
    writeLine("Error: The Home directory of the Velorin Trelli Monitor is not set ...");
    return 1;
  }
  vltr::base::processState().settings.home = home;
  vltr::alerting::AlertRecord record = vltr::alerting::TestAlertRecord(
      fields[2].empty() ? vltr::alerting::AlertComputerName() : fields[2]);
  record.alertAction = kind;
  const vltr::ProgressList progress = writeLine;
  return vltr::alertengine::RunAlertEngine(kind, record, fields[1], &progress) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (std::optional<int> answered =
          vltr::tools::AnswerHelpOrVersion(verb, "vlTRAlertTest", kUsageText))
    return *answered;
  if (verb != "notify" && verb != "engine") {
    std::cerr << "vlTRAlertTest: unknown verb \"" << verb << "\"\n" << kUsageText;
    return 2;
  }
  // Logs where and as much as the service does.
  vltr::base::ApplyLogSettings("vlTRAlertTest");
  return verb == "notify" ? notify() : engine();
}
