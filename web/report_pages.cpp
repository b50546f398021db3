// The status, home and configuration-check pages. Their log lines carry the
// module name "vlTRSharedHTML" and the builder's name.
#include "web/page_builders.h"

#include "alerting/alert_records.h"
#include "alerting/alert_time.h"
#include "base/process_state.h"
#include "monitor/config_status_file.h"
#include "monitor/monitor_state.h"
#include "monitor/status_section.h"
#include "outside/vlTRLog.h"
#include "platform/profile.h"
#include "settings/settings_table.h"
#include "web/home_ini.h"
#include "web/html_text.h"
#include "web/page_files.h"
#include "web/page_frame.h"
#include "web/sessions.h"
#include "web/settings.h"
#include "web/web_state.h"

#include <ctime>
#include <filesystem>
#include <sstream>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRSharedHTML";
constexpr const char *kFont = "<font face=\"Arial\" size=\"2\">";

// The page text is appended straight after the path in the logged message.
void logOpenFailure(const char *function, const std::string &path, const char *page) {
  vlLog_Write(kLogError, 0, nullptr, kModule, function, "sss", "Unable to write to the file ", path,
              page);
}

// Fills every frame field the status and configuration pages share, including the session's token
// and the refresh interval.
PageFrame frameFor(const PageRequest &request, const char *pageName, const char *title) {
  PageFrame frame;
  frame.pageName = pageName;
  frame.title = title;
  frame.server = PageServerName();
  frame.longDate = alerting::FormatLongDate();
  frame.token = PageToken(request);
  frame.refreshMilliseconds = RefreshMilliseconds();
  return frame;
}

std::string homeIniPath() {
  const std::string &home = base::processState().settings.home;
  // A slash is added only when home is non-empty and does not end in one. Example: "/opt/tr" gives
  // "/opt/tr/" plus the name; "/opt/tr/" gets none. An empty home gives "/" plus the name.
  return home + (!home.empty() && home.back() == '/' ? "" : "/") + kWebServerIniName;
}

// One monitor's block of the home page; nothing without a port, a name and
// a complete report entry.
void writeMonitorReports(std::ostream &out, const std::string &section, const std::string &host,
                         const HomeIni &ini) {
  const int port = ini.number(section, "Port", 0);
  const std::string name = ini.text(section, "TrelliMonitorName");
  if (port <= 0 || name.empty())
    return;
  const std::string icon = ini.text(section, "Icon");
  bool started = false;
  // Entries are numbered from 1, and the first missing ReportNameN ends the scan. An entry lacking
  // its URL or description is skipped, but the scan goes on. Example: with URLName2 empty, rows 1
  // and 3 are written and a missing ReportName4 stops.
  for (int n = 1;; ++n) {
    const std::string number = std::to_string(n);
    const std::string report = ini.text(section, "ReportName" + number);
    if (report.empty())
      break;
    const std::string url = ini.text(section, "URLName" + number);
    const std::string description = ini.text(section, "Description" + number);
    if (url.empty() || description.empty())
      continue;
    // The monitor's heading is written only with its first complete entry, so a monitor without
    // one writes nothing at all.
    if (!started) {
      out << "<br>\n<div align=\"center\"><table border=\"0\" cellpadding=\"3\" cellspacing=\"0\" "
             "width=\"780\">\n<tr><td width=\"40\">";
      if (!icon.empty())
        out << "<img border=\"0\" src=\"images/" << HtmlEscape(icon)
            << "\" width=\"32\" height=\"32\" alt=\"\">";
      out << "</td><td><font face=\"Arial\" size=\"3\"><b>" << HtmlEscape(name)
          << "</b></font></td></tr>\n";
      started = true;
    }
    const std::string link = "http://" + host + ":" + std::to_string(port) + "/" + url;
    out << "<tr><td align=\"right\"><img border=\"0\" src=\"images/Redbullet.gif\" width=\"12\" "
           "height=\"12\" alt=\"\"></td><td>"
        << kFont << "<a href=\"" << HtmlEscape(link) << "\">" << HtmlEscape(report)
        << "</a>&nbsp;-&nbsp;" << HtmlEscape(description) << "</font></td></tr>\n";
  }
  if (started)
    out << "</table></div>\n";
}

// True when the file last changed at least `settle` ago.
bool settled(const FileVersion &version, std::chrono::seconds settle) {
  // Only whole seconds are compared: a file changed this second is not settled for any settle
  // above zero.
  return std::time(nullptr) - version.changed.tv_sec >= settle.count();
}

void writeHomeData(std::ostream &out) {
  std::string host = settings::readText(settings::kWebHomeURLPrefix);
  if (host.empty())
    host = PageServerName();
  // The host, whether from the setting or the server name, is cut to 100 characters.
  host = host.substr(0, 100);
  const std::string file = homeIniPath();
  // The file is read at every request, but the blocks made from a version
  // of it are kept: an unchanged file costs one stat, not a read and parse.
  WebState &state = webState();
  // The kept blocks are used only when the file's path, the host and the file's version all match.
  // Otherwise, or when no version is found, the file is read and parsed again.
  if (std::optional<FileVersion> current = CurrentFileVersion(file)) {
    std::lock_guard lock(state.homeBlocksLock);
    const std::optional<HomeBlocks> &kept = state.homeBlocks;
    if (kept && kept->file == file && kept->host == host && kept->version == *current) {
      out << kept->html;
      return;
    }
  }
  const HomeIni ini(file);
  // The blocks are built in a string first so that the same text is both sent and, when settled,
  // kept.
  std::ostringstream blocks;
  for (const auto &[section, value] : ini.entries("Installed"))
    writeMonitorReports(blocks, section, host, ini);
  out << blocks.str();
  // A file changed less than homeFileSettle ago is read again at each request until it settles, so
  // only a settled version's blocks are kept.
  if (ini.version() && settled(*ini.version(), state.homeFileSettle)) {
    std::lock_guard lock(state.homeBlocksLock);
    state.homeBlocks = HomeBlocks{file, host, *ini.version(), blocks.str()};
  }
}

// The level number a test alert's text names for the level value chosen.
int testAlertLevelNumber(long value) {
  // The level values are powers of two. Example: 1 gives 1, 2 gives 2 and 256 gives 9. Any other
  // value, such as level 10's 512 or a non-power like 3, gives 10.
  for (int n = 1; n <= 9; ++n)
    if (value == (1L << (n - 1)))
      return n;
  return 10;
}

void raiseTestAlert(const PageRequest &request) {
  long level = 0;
  if (std::optional<std::string> given = PageParameter(request, "hAlertLevel"))
    level = std::strtol(given->c_str(), nullptr, 10);
  // A missing, non-numeric, zero or negative hAlertLevel is raised as level 1; strtol of "abc"
  // yields 0.
  if (level <= 0)
    level = 1;
  std::string text = "*** Test Message *** This is a test alert generated by the Velorin Trelli "
                     "Print Queue Monitor on " +
                     PageServerName() + ", alert level " +
                     std::to_string(testAlertLevelNumber(level)) +
                     ". No action need be taken in response to this message ...";
  alerting::NotifyError(alerting::kErrorTypeConfigTest, static_cast<int>(level), 0,
                        "Configuration Test E-mail Alert", "Configuration Test Alert", text,
                        std::string("Velorin Test Only"));
}

// At most one test alert a minute leaves the service: each reaches every
// contact of its level.
constexpr std::uint64_t kTestAlertSpacingSeconds = 60;

// What became of a request for a test alert.
enum class TestAlertOutcome { NotAsked, Raised, NoToken, TooSoon };

struct TestAlertRequest {
  TestAlertOutcome outcome = TestAlertOutcome::NotAsked;
  std::uint64_t waitSeconds = 0; // TooSoon: until the next may be raised
};

// Raises the test alert the request asks for, when it carries its
// session's token and no test alert was raised in the last minute.
TestAlertRequest requestTestAlert(const PageRequest &request) {
  TestAlertRequest result;
  // Any request carrying hTriggerAlert, whatever its value, asks for a test alert.
  if (!PageParameter(request, "hTriggerAlert"))
    return result;
  // The token is checked before the spacing, so a refused request never uses up the minute.
  if (!HasSessionToken(request)) {
    LogTokenRefusal(kModule, "BuildHTMLConfigCheck", "A test alert", request.address);
    result.outcome = TestAlertOutcome::NoToken;
    return result;
  }
  {
    WebState &state = webState();
    // The check and the recording of the time share testAlertLock, so of two requests arriving
    // together only one passes. Example: last at 1000 and now 1042 gives TooSoon with 18 seconds
    // left. At 1060, 60 is not below 60, so the alert is raised.
    std::lock_guard lock(state.testAlertLock);
    const std::uint64_t current = SessionClockNow();
    if (state.lastTestAlert && current - *state.lastTestAlert < kTestAlertSpacingSeconds) {
      result.outcome = TestAlertOutcome::TooSoon;
      result.waitSeconds = kTestAlertSpacingSeconds - (current - *state.lastTestAlert);
      vlLog_Write(kLogWarning, 0, nullptr, kModule, "BuildHTMLConfigCheck", "sssls",
                  "A test alert requested from ", request.address,
                  " was refused: at most one test alert is sent a minute (the next in ",
                  static_cast<long>(result.waitSeconds), " seconds)");
      return result;
    }
    state.lastTestAlert = current;
  }
  // The alert is raised outside the lock, so slow delivery holds up no other request.
  raiseTestAlert(request);
  result.outcome = TestAlertOutcome::Raised;
  return result;
}

// reasons shows each ReasonN under its TitleN. keywordErrors lets the PermanentError and
// NoKeywordError flags replace the all-clear line.
struct StatusPanel {
  const char *section;
  const char *heading;
  const char *icon;
  const char *noValues;
  const char *introduction;
  bool reasons;
  bool keywordErrors;
};

// Written in this order. Only EventLogs and LogFiles check keyword errors; only Server-Specific
// and LogFiles show reasons.
const StatusPanel kStatusPanels[] = {
    {"Server-Specific", "Server-specific Monitoring Failures ...", "Settings.bmp",
     "No server-specific checks are currently enabled",
     "The following server-specific checks could not be carried out:", true, false},
    {"Performance", "Performance Monitoring Failures ...", "Counter.bmp",
     "No Performance Counters are currently being monitored",
     "The following performance counters could not be read:", false, false},
    {"EventLogs", "Event Log Monitoring Failures ...", "File.bmp",
     "No Event Logs are are currently being monitored",
     "The following event logs could not be read:", false, true},
    {"LogFiles", "Log File Monitoring Failures ...", "File.bmp",
     "No log file is currently being monitored",
     "The following log files could not be monitored:", true, true},
};

// Icon and heading are written unescaped; every caller here passes literal text or panel
// constants.
void panelHeading(std::ostream &out, const std::string &icon, const std::string &heading) {
  out << "<tr><td width=\"40\"><img border=\"0\" src=\"images/" << icon
      << "\" width=\"32\" height=\"32\" alt=\"\"></td><td><font face=\"Arial\" size=\"3\"><b>"
      << heading << "</b></font></td></tr>\n";
}

// html is written as markup; callers escape any values they put in it.
void panelText(std::ostream &out, const std::string &html) {
  out << "<tr><td></td><td>" << kFont << html << "</font></td></tr>\n";
}

void writeStatusPanel(std::ostream &out, const StatusPanel &panel, const std::string &file) {
  panelHeading(out, panel.icon, panel.heading);
  // NoConfigValues is checked first. Then an empty Title1 means no failures, and PermanentError
  // outranks NoKeywordError. Otherwise every failure is listed.
  if (profile::getInt(panel.section, "NoConfigValues", 0, file) != 0) {
    panelText(out, panel.noValues);
  } else if (profile::getString(panel.section, "Title1", "", file).empty()) {
    if (panel.keywordErrors && profile::getInt(panel.section, "PermanentError", 0, file) != 0)
      panelText(out, "A permanent error stops this monitoring: check that what is monitored "
                     "exists and can be read by the service");
    else if (panel.keywordErrors && profile::getInt(panel.section, "NoKeywordError", 0, file) != 0)
      panelText(out, "No keywords are configured to be looked for, so nothing is matched");
    else
      panelText(out, "All enabled configuration options are working correctly");
  } else {
    panelText(out, panel.introduction);
    // TitleN is read from 1 up to the first empty one; with reasons, an empty ReasonN adds no
    // line.
    for (int n = 1;; ++n) {
      const std::string title =
          profile::getString(panel.section, "Title" + std::to_string(n), "", file);
      if (title.empty())
        break;
      out << "<tr><td align=\"right\"><img border=\"0\" src=\"images/Redbullet.gif\" "
             "width=\"12\" height=\"12\" alt=\"\"></td><td>"
          << kFont << HtmlEscape(title);
      if (panel.reasons) {
        const std::string reason =
            profile::getString(panel.section, "Reason" + std::to_string(n), "", file);
        if (!reason.empty())
          out << "<br><i><font color=\"#D3302C\">" << HtmlEscape(reason) << "</font></i>";
      }
      out << "</font></td></tr>\n";
    }
  }
  // Each panel ends with its own rule, whichever branch wrote it.
  out << "<tr><td colspan=\"2\"><hr size=\"1\"></td></tr>\n";
}

void writeConfigStatus(std::ostream &out) {
  const std::string file = monitor::ConfigStatusFilePath();
  // configStatusLock is held across the existence check and all four panels' reads of the file.
  std::lock_guard lock(monitor::monitorState().configStatusLock);
  // Without a status file, one all-clear panel replaces the four.
  if (!std::filesystem::exists(file)) {
    panelHeading(out, "Settings.bmp", "Configuration Status ...");
    panelText(out, "No configuration issues have been detected on this server for this Trelli "
                   "Monitor");
    out << "<tr><td colspan=\"2\"><hr size=\"1\"></td></tr>\n";
    return;
  }
  for (const StatusPanel &panel : kStatusPanels)
    writeStatusPanel(out, panel, file);
}

void writeAlertPanel(std::ostream &out) {
  panelHeading(out, "Error.bmp", "Notification &amp; Alert Verification ...");
  panelText(out, "Choose an alert level and press the button to raise a test alert at that "
                 "level. It is delivered like any other alert: to the contacts, network message "
                 "names, Alert Engine files and scripts configured for the level.");
  out << "<tr><td></td><td>" << kFont << "<select size=\"1\" name=\"hAlertLevel\">";
  // The values run 1, 2, 4 … 512 for levels 1 to 10, the values testAlertLevelNumber maps back to
  // numbers.
  for (int n = 1; n <= 10; ++n)
    out << "<option value=\"" << (1 << (n - 1)) << "\">Alert Level " << n << "</option>";
  out << "</select>&nbsp;<input type=\"submit\" name=\"hTriggerAlert\" value=\"Click Here\">"
      << "</font></td></tr>\n";
}

} // namespace

// Returns 1 when the page was written and 0 otherwise. The result is taken after close, so a
// failed final write also gives 0.
int BuildHome(PageRequest &request) {
  PageFileOutput out(request.pageFile, &request.pageBytes);
  if (!out) {
    logOpenFailure("BuildHome", request.pageFile, " whilst generating the TR home page");
    return 0;
  }
  // The home template has no date, interval or token marker, so none of
  // them is read for it: the refresh interval would be a registry read at
  // every request.
  PageFrame frame;
  frame.pageName = "TRHOME";
  frame.title = "Trelli Monitor Home Page";
  frame.server = PageServerName();
  WriteFramedPage(
      out, EmbeddedPageTemplate("home"), frame, [&](const std::string &marker, std::ostream &page) {
        if (marker == "GENERIC-HEADER") {
          WriteGenericHeader("TRHOME", "Trelli Monitor Home Page", "Welcome to Velorin.",
                             "Available reports are listed below", page);
          return Marker::Written;
        }
        if (marker == "DATA") {
          writeHomeData(page);
          return Marker::Written;
        }
        // WriteFramedPage handles any marker returned as Shared.
        return Marker::Shared;
      });
  out.close();
  return out ? 1 : 0;
}

int BuildHTMLStatusFile(PageRequest &request) {
  std::string longDate = alerting::FormatLongDate();
  PageFileOutput out(request.pageFile, &request.pageBytes);
  if (!out) {
    logOpenFailure("BuildHTMLStatusFile", request.pageFile,
                   " whilst generating the HTML status page");
    return 0;
  }
  PageFrame frame = frameFor(request, "PrintQStatus", "Trelli Monitor - Current Monitoring Status");
  // The date taken before the page file was opened replaces the one frameFor read.
  frame.longDate = longDate;
  WriteFramedPage(out, EmbeddedPageTemplate("status"), frame,
                  [&](const std::string &marker, std::ostream &page) {
                    if (marker == "REFRESHCLICKED") {
                      // The checkbox shows CHECKED only when the request asked for automatic
                      // refresh.
                      page << (request.autoRefresh ? "CHECKED" : "");
                      return Marker::Written;
                    }
                    if (marker == "DATA") {
                      monitor::SpecificMonitor(page);
                      return Marker::Written;
                    }
                    return Marker::Shared;
                  });
  out.close();
  return out ? 1 : 0;
}

int BuildHTMLConfigCheck(PageRequest &request) {
  // The test alert is handled first, so its outcome is known when the footer is reached. It is
  // raised even when the page file then cannot be opened.
  const TestAlertRequest testAlert = requestTestAlert(request);
  PageFileOutput out(request.pageFile, &request.pageBytes);
  if (!out) {
    logOpenFailure("BuildHTMLConfigCheck", request.pageFile,
                   " whilst generating the Configuration Status page");
    return 0;
  }
  PageFrame frame = frameFor(request, "TRConfigCheck", "Trelli Monitor - Verify Configuration");
  WriteFramedPage(out, EmbeddedPageTemplate("config_check"), frame,
                  [&](const std::string &marker, std::ostream &page) {
                    // Markers before the footer take the shared handling. At HTML-FOOTER the rest
                    // of the page is written here, and EndPage ends the template.
                    if (marker != "HTML-FOOTER")
                      return Marker::Shared;
                    switch (testAlert.outcome) {
                    case TestAlertOutcome::NotAsked:
                      break;
                    case TestAlertOutcome::Raised:
                      panelText(page, "<b>The requested alert has been triggered.</b> Check that "
                                      "the notifications were received and that the scripts ran.");
                      break;
                    case TestAlertOutcome::NoToken:
                      panelText(page, "<font color=\"#D3302C\">The test alert was not raised: "
                                      "the request did not come from this session's page. "
                                      "Please use the button below.</font>");
                      break;
                    case TestAlertOutcome::TooSoon:
                      panelText(page, "<font color=\"#D3302C\">The test alert was not raised: "
                                      "at most one test alert is sent a minute. Please try "
                                      "again in " +
                                          std::to_string(testAlert.waitSeconds) +
                                          " seconds.</font>");
                      break;
                    }
                    // The separator is written only when an outcome message was shown.
                    if (testAlert.outcome != TestAlertOutcome::NotAsked)
                      page << "<tr><td colspan=\"2\"><img border=\"0\" src=\"images/Line2.jpg\" "
                              "width=\"600\" height=\"3\" alt=\"\"></td></tr>\n";
                    // The configuration status and alert panels come after any outcome message,
                    // inside the table the template opened.
                    writeConfigStatus(page);
                    writeAlertPanel(page);
                    page << "</table>\n</div>\n</form>\n";
                    WritePageFooter("TRConfigCheck", page);
                    page << "</BODY>\n</HTML>\n";
                    return Marker::EndPage;
                  });
  out.close();
  return out ? 1 : 0;
}

} // namespace vltr::web
