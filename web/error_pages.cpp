// The recent errors and alerts page and its data file. The data file holds
// the table of stored alert records, newest first; the notification thread
// rebuilds it after it has delivered alerts, and each page request copies
// it under the page start. Both run under the error-page lock.
#include "web/page_builders.h"

#include "alerting/alert_record.h"
#include "alerting/alert_records.h"
#include "config_stores/profile.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"
#include "web/html_text.h"
#include "web/page_frame.h"
#include "web/template_fill.h"
#include "web/web_state.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vltr::web {

namespace {

// Written as the module name in every log line from this file.
constexpr const char *kModule = "vlTRSharedHTML";

// MaxStoredMsgs as stored (a 0 lists no records), or its default when it
// cannot be read.
std::uint32_t storedRecordLimit() {
  return settings::readNumberOr(settings::kMaxStoredMsgs,
                                settings::describe(settings::kMaxStoredMsgs).defaultNumber);
}

// Maps a record's error type to an icon under images/. Types 15 and 16 share one icon. Any other
// type gets nullptr, and the row then writes a non-breaking space in the icon cell.
const char *iconOf(int errorType) {
  switch (errorType) {
  case 1:
    return "Disk.bmp";
  case 2:
    return "Monitor.bmp";
  case 4:
    return "File.bmp";
  case 8:
    return "Counter.bmp";
  case 15:
  case 16:
    return "Error.bmp";
  default:
    return nullptr;
  }
}

// One record's row; nothing for a record without a time (never written).
void writePageDetailError(std::ostream &out, const std::string &recordPath) {
  const std::string section = alerting::kRecordSection;
  const std::string time = profile::getString(section, "Time", "", recordPath);
  if (time.empty())
    return;
  const alerting::AlertRecord record = alerting::ReadAlertRecord(recordPath);
  out << "<tr>\n<td valign=\"top\">";
  if (const char *icon = iconOf(record.errorType))
    out << "<img border=\"0\" src=\"images/" << icon << "\" width=\"32\" height=\"32\" alt=\"\">";
  else
    out << "&nbsp;";
  const std::string appName = profile::getString(section, "AppName", "", recordPath);
  // The Source/Title cell shows the record's AppName when it has one and falls back to its
  // ErrorTitle otherwise.
  const std::string title =
      appName.empty() ? profile::getString(section, "ErrorTitle", "", recordPath) : appName;
  // Time, title and message all pass through HtmlEscape, so text stored in a record cannot become
  // markup in the page.
  out << "</td>\n<td valign=\"top\"><font face=\"Arial\" size=\"2\">" << HtmlEscape(time)
      << "</font></td>\n<td valign=\"top\"><font face=\"Arial\" size=\"2\"><b>" << HtmlEscape(title)
      << "</b></font></td>\n<td valign=\"top\"><font face=\"Arial\" "
      << "size=\"2\">" << HtmlEscape(alerting::RecordMessage(record)) << "</font></td>\n</tr>\n";
}

} // namespace

std::mutex &ErrorPageLock() {
  return webState().errorPageLock;
}

std::string ErrorsDataFilePath() {
  return base::processState().settings.htmlTargetDirectory + "/PrintQErrors.htm";
}

// The lock is held through the write and the rename. A page request copying the data file
// therefore sees either the old table or the new one. Returns 1 on success and 0 on any failure;
// the failure is logged with the final path, not the temporary one.
int BuildHTMLErrorFile() {
  std::lock_guard lock(ErrorPageLock());
  const std::uint32_t maxStored = storedRecordLimit();
  const std::string path = ErrorsDataFilePath();
  // Written beside and renamed over, so a page never copies half a table.
  const std::string temporary = path + ".new";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) {
    vlLog_Line(kLogError, kModule, "BuildHTMLErrorFile", "ss", "Unable to open the file ", path);
    return 0;
  }
  out << "<div align=\"center\">\n<table border=\"0\" cellpadding=\"5\" cellspacing=\"0\" "
         "width=\"93%\">\n<tr bgcolor=\"#E6E6E6\">\n<td width=\"4%\">&nbsp;</td>\n"
         "<td width=\"14%\"><font face=\"Arial\" size=\"2\"><b>Date/Time</b></font></td>\n"
         "<td width=\"18%\"><font face=\"Arial\" size=\"2\"><b>Source/Title</b></font></td>\n"
         "<td width=\"74%\"><font face=\"Arial\" size=\"2\"><b>Details or Message</b></font>"
         "</td>\n</tr>\n<tr><td colspan=\"4\">&nbsp;</td></tr>\n";
  // StoredMsgNo is the number of the newest record. Records are numbered from 1 up to the stored
  // limit and wrap around.
  const std::uint32_t newest = settings::readNumber(settings::kStoredMsgNo);
  if (newest == 0 || maxStored == 0) {
    out << "<tr><td>&nbsp;</td><td colspan=\"3\"><font face=\"Arial\" size=\"2\">No errors or "
           "alerts have yet been sent from this server ...</font></td></tr>\n";
  } else {
    // Walks back from the newest record, wrapping from 1 to maxStored, for exactly maxStored
    // slots. With newest 3 and maxStored 5 it visits 3, 2, 1, 5, 4. Slots never written add no
    // row.
    std::uint32_t number = newest;
    for (std::uint32_t written = 0; written < maxStored; ++written) {
      writePageDetailError(out, alerting::AlertRecordPath(static_cast<int>(number)));
      number = number <= 1 ? maxStored : number - 1;
    }
  }
  out << "</TABLE>\n</div>\n";
  WritePageFooter("PrintQErrors", out);
  out << "</body>\n</html>\n";
  out.close();
  std::error_code error;
  // The rename runs only when the stream is still good after close. A failed write or a failed
  // rename removes the temporary file and leaves the previous data file as it was.
  if (!out || (std::filesystem::rename(temporary, path, error), error)) {
    vlLog_Line(kLogError, kModule, "BuildHTMLErrorFile", "ss", "Unable to open the file ", path);
    std::filesystem::remove(temporary, error);
    return 0;
  }
  return 1;
}

// The frame and template are filled before the lock is taken, so the lock is held only while the
// data file is copied. The NO-ERRORS marker is filled with the stored record limit; every other
// marker is left to the shared handling.
int BuildCompleteHTMLErrorFile(PageRequest &request) {
  const char *function = "BuildCompleteHTMLErrorFile";
  const PageFrame frame = StartPageFrame(
      request, "PrintQErrors", "Trelli Monitor - Recent Errors/Alerts", FrameRefresh::NotShown);
  const std::uint32_t maxStored = storedRecordLimit();
  std::ostringstream out;
  WriteFramedPage(out, EmbeddedPageTemplate("errors"), frame,
                  [&](const std::string &marker, std::ostream &page) {
                    if (marker != "NO-ERRORS")
                      return Marker::Shared;
                    page << maxStored;
                    return Marker::Written;
                  });
  // Taken only around the copy, so a rebuild by the notification thread waits no longer than the
  // file read.
  std::lock_guard lock(ErrorPageLock());
  std::ifstream data(ErrorsDataFilePath(), std::ios::binary);
  if (!data) {
    vlLog_Line(kLogError, kModule, function, "sss", "Unable to generate because the data file ",
               ErrorsDataFilePath(), " does not exist");
    return 0;
  }
  // getline drops each newline, so one is written back after every line. A last line without a
  // newline gains one.
  for (std::string line; std::getline(data, line);)
    out << line << '\n';
  // The page is set only when the copy succeeded. On the 0 return, request.page is left untouched.
  request.page = std::move(out).str();
  return 1;
}

} // namespace vltr::web
