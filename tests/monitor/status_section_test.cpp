// The printer section of the status page: each check's value cell, the
// "in progress" row while a pass holds the status section lock, and the
// rows for nothing monitored.
#include "monitor/monitor_state.h"
#include "monitor/status_section.h"
#include "tests/monitor/monitor_environment.h"

#include <future>
#include <sstream>

using namespace vltr;
using namespace vltr::monitor;
using namespace vltr::test;

namespace {

// Renders the printer section of the status page through SpecificMonitor(ostream) from the global
// monitor state, which monitorOnePrinter fills with one printer "LaserJet" holding one check.
// Tests find a check's label and compare the cell that follows it with the expected HTML, built by
// plain or by its red variant, which differs only in the color attribute. One test holds
// statusSectionLock on the test thread while an async call renders, and the page must still come
// back. Each case sets up a MonitorEnvironment before touching the state.
std::string section() {
  std::ostringstream out;
  SpecificMonitor(out);
  return out.str();
}

std::string plain(const std::string &text) {
  return "<td valign=\"Top\" width=\"408\"><font face=\"Arial\" size=\"2\">" + text +
         "</font></td>\n";
}

// Replaces the printer list outright, with count 1 and interval 5, the values a monitored printer
// needs for its rows to appear.
void monitorOnePrinter(const CheckRecord &check) {
  MonitorState &state = monitorState();
  state.printers = {{"LaserJet", {check}}};
  state.printerCount = 1;
  state.interval = 5;
}

} // namespace

TEST(MonitorStatusSection, ValueCellsAndLabels) {
  struct Case {
    const char *type;
    std::int32_t value;
    std::string statusText;
    std::string label, cell;
  };
  const std::string red =
      "<td valign=\"Top\" width=\"408\"><font face=\"Arial\" size=\"2\" color=\"#D3302C\">";
  // A value of -1 on the queue length check shows "[Running or N/A]". A status of "N/A" shows
  // "[Not Yet Checked or Disabled]", and an empty status on the paused and off-line checks shows
  // "No". The paper jam text is shown in the red cell.
  const std::vector<Case> cases = {
      {"Check Document Size (Kb)", 12, "", "--- Size of largest Job in Queue", plain("12 Kb")},
      {"Check No of Pages in Print Document", 3, "", "--- Length of longest Job in Queue",
       plain("3 page(s)")},
      {"Check Print Queue Length", 7, "", "--- Current Queue Length", plain("7")},
      {"Check Error Conditions", -1, "ok - no errors are currently being reported",
       "--- Current Printer Status", plain("ok - no errors are currently being reported")},
      {"Check Printer Paused", -1, "No", "--- Is Printer Paused ?", plain("No")},
      {"Check Error Conditions", -1, "N/A", "--- Current Printer Status",
       plain("[Not Yet Checked or Disabled]")},
      {"Check Error Conditions", -1, "A paper jam has occurred. Printing has stopped",
       "--- Current Printer Status",
       red + "A paper jam has occurred. Printing has stopped</font></td>\n"},
      {"Check Printer Paused", -1, "", "--- Is Printer Paused ?", plain("No")},
      {"Check Printer Offline", -1, "", "--- Is Printer Off-line ?", plain("No")},
      {"Check Print Queue Length", -1, "", "--- Current Queue Length", plain("[Running or N/A]")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label + " " + c.statusText);
    MonitorEnvironment env;
    CheckRecord check = makeCheck(c.type);
    check.currentValue = c.value;
    check.statusText = c.statusText;
    monitorOnePrinter(check);
    const std::string html = section();
    const std::size_t label = html.find(c.label);
    ASSERT_NE(std::string::npos, label);
    // The 6 skips the label cell's own "</td>\n", so cell points at the start of the value cell.
    const std::size_t cell = html.find("</td>\n", label) + 6;
    EXPECT_EQ(c.cell, html.substr(cell, c.cell.size()));
    EXPECT_NE(std::string::npos, html.find("LaserJet"));
    // No pass has run in these cases, so the last-checked time reads N/A.
    EXPECT_NE(std::string::npos, html.find("Last Checked: N/A"));
  }
}

// A page asked for during a pass neither waits nor reads the records.
TEST(MonitorStatusSection, PassInProgressRowWhileTheLockIsHeld) {
  MonitorEnvironment env;
  CheckRecord check = makeCheck("Check Print Queue Length");
  check.currentValue = 4;
  monitorOnePrinter(check);
  std::string html;
  {
    // The lock stays held on this thread until the page has been read; the ready result within 10
    // seconds shows that rendering did not wait for it.
    std::lock_guard pass(vltr::monitor::monitorState().statusSectionLock);
    auto page = std::async(std::launch::async, section);
    ASSERT_EQ(std::future_status::ready, page.wait_for(std::chrono::seconds(10)));
    html = page.get();
  }
  EXPECT_NE(std::string::npos, html.find("Printer monitoring in progress ..."));
  EXPECT_EQ(std::string::npos, html.find("--- Current Queue Length"));
  EXPECT_NE(std::string::npos, html.find("Printer Name/Check"));

  // Once the lock is released, the same state renders its check rows and no in-progress row.
  html = section();
  EXPECT_EQ(std::string::npos, html.find("Printer monitoring in progress ..."));
  EXPECT_NE(std::string::npos, html.find("--- Current Queue Length"));
}

TEST(MonitorStatusSection, NothingMonitored) {
  struct Case {
    const char *what;
    int count;
    int interval;
    bool printers;
    std::string row;
  };
  // A count of 0 or an interval of 0 gives "Not being monitored ...". A count of 2 with an empty
  // printer list gives the no-enabled-printers row. Every case keeps the link and shows no check
  // row.
  const std::vector<Case> cases = {
      {"interval 0", 2, 0, true, "Not being monitored ..."},
      {"no printer loaded", 0, 5, false, "Not being monitored ..."},
      {"list freed at shutdown", 2, 5, false, "No monitored Printers are currently enabled ..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MonitorEnvironment env;
    MonitorState &state = monitorState();
    if (c.printers)
      state.printers = {{"LaserJet", {makeCheck("Check Printer Paused")}}};
    state.printerCount = c.count;
    state.interval = c.interval;
    const std::string html = section();
    EXPECT_NE(std::string::npos, html.find(c.row));
    EXPECT_EQ(std::string::npos, html.find("--- Is Printer Paused ?"));
    EXPECT_NE(std::string::npos, html.find("<a href=\"PrintQPrintQ.vlp\">Click Here</a> for more "
                                           "information"));
  }
}
