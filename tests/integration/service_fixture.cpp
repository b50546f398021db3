// See service_fixture.h.
#include "tests/integration/service_fixture.h"

#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/sysinfo.h"

#include <cstdio>
#include <filesystem>

namespace vltr::test {

// Makes the log and home directories in the temp dir. It then points the registry, service
// database and log directory variables at files there, so every child started with env() uses this
// installation alone.
ServiceInstallation::ServiceInstallation() {
  std::filesystem::create_directories(dir_.file("log"));
  std::filesystem::create_directories(home());
  env_ = {{"VLTR_REGISTRY", dir_.file("registry.reg")},
          {"VLTR_SCM_DIR", dir_.file("scm")},
          {"VLTR_LOG_DIR", dir_.file("log")}};
}

// Writes the value as eight lowercase hex digits after "dword:", for example 255 becomes
// "dword:000000ff". The 20-byte buffer holds those 14 characters and the terminator for any 32-bit
// value.
std::string ServiceInstallation::number(unsigned value) {
  char text[20];
  std::snprintf(text, sizeof(text), "dword:%08x", value);
  return text;
}

void ServiceInstallation::writeRegistry(const Values &extra, const std::vector<std::string> &omit,
                                        const std::string &contactsSection) {
  // The standard values go in first, then omit removes names, then extra adds or overrides them. A
  // name that appears in both omit and extra therefore keeps extra's value.
  Values values = {{"Home", text(home())},
                   {"DataDirectory", text(dataDirectory())},
                   {"HTMLTargetDirectory", text(htmlDirectory())},
                   {"ImagesDirectory", text(dir_.file("images"))},
                   {"LogLevel", number(5)}};
  for (const auto &name : omit)
    values.erase(name);
  for (const auto &[name, value] : extra)
    values[name] = value;
  std::string root = "HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli Print Queue "
                     "Monitor\\CurrentVersion";
  std::string content = "Windows Registry Editor Version 5.00\n\n[" + root + "]\n";
  // Values is a std::map, so the lines come out sorted by name, whatever order the caller gave.
  for (const auto &[name, value] : values)
    content += "\"" + name + "\"=" + value + "\n";
  // The contacts text is added unchanged under a Contacts subkey, so the caller supplies complete
  // value lines with their newlines.
  if (!contactsSection.empty())
    content += "\n[" + root + "\\Contacts]\n" + contactsSection;
  writeFile(dir_.file("registry.reg"), content);
}

// Changes the whole test process: the environment variable, the log file and the shared process
// state stay set for the rest of its run.
void ServiceInstallation::joinFromThisProcess() const {
  setenv("VLTR_REGISTRY", path("registry.reg").c_str(), 1);
  vlLog_SetLogFile(path("log/test-process.log").c_str());
  std::filesystem::create_directories(dataDirectory());
  vltr::base::ProcessState &h = vltr::base::processState();
  h.settings.dataDirectory = dataDirectory();
  h.settings.enableConsoleSupport = false;
  h.computerName = vltr::computerName();
}

ProcessResult ServiceInstallation::service(const std::vector<std::string> &args) const {
  std::vector<std::string> argv = {servicePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The arguments follow the program path, and the program runs in the installation's environment
  // for at most 120 s.
  return runProcess(argv, env_, std::chrono::seconds(120));
}

ProcessResult ServiceInstallation::sc(const std::vector<std::string> &args) const {
  std::vector<std::string> argv = {scPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, env_, std::chrono::seconds(120));
}

bool ServiceInstallation::waitForLog(const std::string &text,
                                     std::chrono::milliseconds timeout) const {
  // Searches the whole log again on each poll, so text from an earlier service run in the same
  // installation also counts.
  return waitFor([&] { return logText().find(text) != std::string::npos; }, timeout);
}

std::size_t countOccurrences(const std::string &text, const std::string &needle) {
  std::size_t count = 0;
  // The search restarts one character after each match, so overlapping matches count: "aaa" holds
  // "aa" twice.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

std::string monitoredPrinterKeys(int number, const MonitoredCheck &check) {
  // Built with append: GCC 12 at -O3 falsely warns about "literal" + string.
  const std::string key = std::string("HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli "
                                      "Print Queue Monitor\\CurrentVersion\\Printers\\Printer")
                              .append(std::to_string(number));
  std::string text;
  // Adds one "name"=dword:... line. The bool fields become 0 or 1 through the unsigned parameter.
  auto dword = [&text](const char *name, unsigned value) {
    text.append("\"")
        .append(name)
        .append("\"=")
        .append(ServiceInstallation::number(value))
        .append("\n");
  };
  text.append("\n[").append(key).append("]\n\"Printer\"=\"").append(check.printer).append("\"\n");
  text.append("\n[").append(key).append("\\").append(check.check).append("]\n");
  dword("Enabled", 1);
  dword("AlertLevel", check.alertLevel);
  dword("ActionToTake", check.action);
  dword("Threshold", check.threshold);
  dword("CountBeforeAction", check.countBeforeAction);
  dword("NonNotificationPeriod", check.nonNotificationPeriod);
  dword("NotifyOwner", check.notifyOwner);
  dword("IncludePaused", check.includePaused);
  // Quotes and backslashes in the command are backslash-escaped as .reg strings require; every
  // other character is copied as it is.
  if (!check.command.empty()) {
    text.append("\"Command\"=\"");
    for (char c : check.command) {
      if (c == '"' || c == '\\')
        text += '\\';
      text += c;
    }
    text.append("\"\n");
  }
  return text;
}

std::time_t parseAlertTime(const std::string &text) {
  std::tm local{};
  // Fields are read day first, then month, then year. Any line without all six numbers yields 0.
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &local.tm_mday, &local.tm_mon, &local.tm_year,
                  &local.tm_hour, &local.tm_min, &local.tm_sec) != 6)
    return 0;
  // The month goes from 1-based to tm's 0-based form, so month 4 becomes 3, and the year is stored
  // as years since 1900.
  local.tm_mon -= 1;
  local.tm_year -= 1900;
  // Setting -1 lets mktime decide whether daylight saving applied at that local time.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

} // namespace vltr::test
