// The print queue pages: their cells and texts as tables, then the four
// pages built over a simulated spooler, with every action checked in the
// spooler's state and refused without the session's token.
#include "monitor/printer_config.h"
#include "monitor/printer_control.h"
#include "spooler/sim_state.h"
#include "tests/web/web_server.h"
#include "web/logon.h"
#include "web/page_builders.h"
#include "web/page_frame.h"
#include "web/print_cells.h"
#include "web/sessions.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace vltr;
using spooler::JobInfo;
using spooler::PrinterInfo;
using vltr::test::TempDir;

// Reports whether the text appears anywhere in the page.
bool has(const std::string &page, const std::string &text) {
  return page.find(text) != std::string::npos;
}

// Markup used as a document name to check that every page shows it as text.
constexpr const char *kHostile = "<script>alert(1)</script>";

// PrintedText shows "?" for a total of 0, and also for the printed count when it exceeds the
// total. PositionText calls priority 1 "Low" and 99 "High" and shows any other priority as its
// number. ParseJobId gives 0 for no text, empty text, trailing letters, a sign, or a value beyond
// 32 bits (99999999999 > 4294967295).
TEST(PrintCells, CountsAndPositions) {
  struct Printed {
    std::uint32_t printed, total;
    const char *text;
  } printed[] = {
      {0, 0, "? of ?"}, {3, 0, "? of ?"}, {7, 5, "? of 5"}, {2, 5, "2 of 5"}, {5, 5, "5 of 5"}};
  for (const Printed &c : printed)
    EXPECT_EQ(web::PrintedText(c.printed, c.total), c.text) << c.printed << "/" << c.total;
  struct Position {
    std::uint32_t position, priority;
    const char *text;
  } positions[] = {{1, 1, "1 - Low"}, {2, 99, "2 - High"}, {3, 50, "3 - 50"}};
  for (const Position &c : positions)
    EXPECT_EQ(web::PositionText(c.position, c.priority), c.text);
  struct Id {
    std::optional<std::string> text;
    std::uint32_t id;
  } ids[] = {{std::nullopt, 0}, {"", 0}, {"42", 42}, {"4x", 0}, {"-1", 0}, {"99999999999", 0}};
  for (const Id &c : ids)
    EXPECT_EQ(web::ParseJobId(c.text), c.id) << c.text.value_or("(none)");
}

// Each name is either a job action or a printer action, never both, and the lookup ignores case.
// Taking off-line and bringing on-line share one command and differ only in the line state.
TEST(PrintCells, ActionsIgnoreCaseAndEscapeTheirTexts) {
  struct Case {
    const char *name;
    bool job;
    std::uint32_t code, lineState;
  } cases[] = {
      {"PausePrint", true, spooler::JOB_CONTROL_PAUSE, 0},
      {"resumeprint", true, spooler::JOB_CONTROL_RESUME, 0},
      {"RestartPrint", true, spooler::JOB_CONTROL_RESTART, 0},
      {"DELETEPRINT", true, spooler::JOB_CONTROL_DELETE, 0},
      {"PausePrinter", false, spooler::PRINTER_CONTROL_PAUSE, 0},
      {"ResumePrinter", false, spooler::PRINTER_CONTROL_RESUME, 0},
      {"DeleteAll", false, spooler::PRINTER_CONTROL_PURGE, 0},
      {"TakeOffLine", false, monitor::kPrinterLineState, monitor::kLineOffline},
      {"BringOnLine", false, monitor::kPrinterLineState, monitor::kLineOnline},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const web::JobActionTexts *job = web::FindJobAction(c.name);
    const web::PrinterActionTexts *printer = web::FindPrinterAction(c.name);
    ASSERT_EQ(job != nullptr, c.job);
    ASSERT_EQ(printer != nullptr, !c.job);
    EXPECT_EQ(c.job ? job->control : printer->command, c.code);
    if (printer != nullptr) {
      EXPECT_EQ(printer->lineState, c.lineState);
    }
  }
  EXPECT_EQ(web::FindJobAction("ViewPrintQ"), nullptr);
  EXPECT_EQ(web::FindPrinterAction("ViewPrintQ"), nullptr);
  // FormatPageText escapes each argument before putting it into the action's message: "&" in "P&Q"
  // becomes "&amp;".
  EXPECT_EQ(
      web::FormatPageText(web::FindJobAction("PausePrint")->success, {kHostile, "P&Q"}),
      "Document &lt;script&gt;alert(1)&lt;/script&gt; on printer P&amp;Q is being paused ...");
}

TEST(PrintCells, HostileNamesAreTextAndLinksCarryTheToken) {
  JobInfo job;
  job.id = 7;
  job.printer = "Front & Back";
  job.document = std::string(kHostile) + "&Printer=Other";
  job.notifyName = "<b>eve</b>";
  job.position = 2;
  job.priority = 99;
  job.pagesPrinted = 1;
  job.totalPages = 4;
  job.size = 5 * 1024 + 100;
  job.status = spooler::JOB_STATUS_PAUSED;
  web::JobLinkBase links{"PRINTQPrintQ.vlp", "&hPrinter=&AutoRefresh=OFF", "tok123"};

  // Every value of the link is URL-encoded, so the "&Printer=Other" inside the document name stays
  // part of the Document value and adds no parameter.
  const std::string link = web::JobActionLink(job, "DeletePrint", links);
  EXPECT_EQ(link, "PRINTQPrintQ.vlp?Action=DeletePrint&JobID=7&Printer=Front%20%26%20Back"
                  "&hPrinter=&AutoRefresh=OFF&Token=tok123&Document=%3Cscript%3Ealert%281%29%3C"
                  "%2Fscript%3E%26Printer%3DOther");

  for (bool printQueuePage : {true, false}) {
    SCOPED_TRACE(printQueuePage);
    // The print queue page's row has eight cells, adding the printed count and the printer. The
    // other page's row has six. Either way the row is a single line.
    const std::string row = web::JobRow(job, links, printQueuePage);
    EXPECT_FALSE(has(row, "<script>")) << row;
    EXPECT_FALSE(has(row, "<b>eve"));
    EXPECT_TRUE(has(row, "&lt;b&gt;eve&lt;/b&gt;"));
    EXPECT_TRUE(has(row, "2 - High"));
    // 5 * 1024 + 100 bytes is 5220, shown as 5, so the size is given in whole KiB rounded down.
    EXPECT_TRUE(has(row, ">5</font>")); // 5 KiB and a bit
    EXPECT_EQ(has(row, "1 of 4"), printQueuePage);
    EXPECT_EQ(has(row, "Front &amp; Back</font>"), printQueuePage);
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);
    std::size_t cells = 0;
    for (std::size_t at = row.find("<td"); at != std::string::npos; at = row.find("<td", at + 1))
      ++cells;
    EXPECT_EQ(cells, printQueuePage ? 8u : 6u);
    for (const char *action : {"PausePrint", "ResumePrint", "RestartPrint", "DeletePrint"})
      EXPECT_TRUE(has(row, std::string("?Action=") + action + "&amp;JobID=7")) << action;
    EXPECT_TRUE(has(row, "&amp;Token=tok123&amp;"));
  }

  PrinterInfo printer;
  printer.name = "Front & Back";
  printer.port = "socket://<host>";
  printer.jobCount = 3;
  printer.status = spooler::PRINTER_STATUS_PAPER_JAM;
  // The links below show that the first flag is written as ShowPrintQ=ON and the second as
  // AutoRefresh=OFF. The paper jam colours the block red (#D3302C).
  const std::string block = web::PrinterDetail(printer, {true, false, "tok123"});
  EXPECT_TRUE(has(block, "Front &amp; Back")) << block;
  EXPECT_TRUE(has(block, "socket://&lt;host&gt;"));
  EXPECT_TRUE(has(block, "bgcolor=#D3302C"));
  for (const char *action :
       {"PausePrinter", "ResumePrinter", "DeleteAll", "TakeOffLine", "BringOnLine"})
    EXPECT_TRUE(has(block, std::string("?Action=") + action +
                               "&amp;Printer=Front%20%26%20Back&amp;ShowPrintQ=ON&amp;"
                               "AutoRefresh=OFF&amp;Token=tok123"))
        << action;
  EXPECT_TRUE(has(block, "PRINTQRedirect.vlp?Printer=Front%20%26%20Back"));

  const std::string ports =
      web::PortList({"file:///dev/null", "socket://A\"B", "IPP://x"}, "ipp://X");
  EXPECT_TRUE(has(ports, "<option>------ Please select a port ------</option>"));
  EXPECT_TRUE(has(ports, "<option value=\"IPP://x\" selected>IPP://x</option>"));
  EXPECT_TRUE(has(ports, "value=\"socket://A&quot;B\""));
  EXPECT_FALSE(has(ports, "null\" selected"));
}

// Pass 1 returns a faulted or paused printer's cells and pass 2 returns the cells of a printer
// with no such status. The other pass returns nothing: for pass p, 3 - p is the other pass.
TEST(PrintCells, SummaryPutsColouredPrintersInTheFirstPass) {
  struct Case {
    std::uint32_t status;
    int pass;
    const char *colour;
  } cases[] = {{spooler::PRINTER_STATUS_PAPER_JAM, 1, "bgcolor=#D3302C"},
               {spooler::PRINTER_STATUS_PAUSED, 1, "bgcolor=#FFFF00"},
               {0, 2, "bgcolor=#008000"}};
  for (const Case &c : cases) {
    PrinterInfo printer;
    printer.name = "P";
    printer.status = c.status;
    printer.jobCount = 4;
    SCOPED_TRACE(c.status);
    EXPECT_TRUE(web::PrinterSummaryCells(3 - c.pass, printer).empty());
    const std::string row = web::PrinterSummaryCells(c.pass, printer);
    EXPECT_TRUE(has(row, c.colour)) << row;
    EXPECT_TRUE(has(row, "4 Queued"));
  }
}

// The pages over a simulated spooler with three printers, two of them
// monitored; the requests come from a logged-on session.
class PrintPages : public ::testing::Test {
protected:
  // Builds a simulated spooler with three printers and four jobs, then records two of the printers
  // in the registry as monitored. The first is written as "jammed", yet the pages below treat
  // Jammed as monitored.
  void SetUp() override {
    ASSERT_EQ(store.create(), 0);
    spooler::selectSpooler(spooler::makeSpooler("sim:" + spool.path()));
    ASSERT_EQ(0, store.update([](spooler::sim::SimState &state) {
      auto printer = [&](const char *name, std::uint32_t status, const char *port) {
        spooler::sim::SimPrinter p;
        p.name = name;
        p.status = status;
        p.port = port;
        state.printers.push_back(p);
      };
      auto job = [&](const char *printerName, const char *document) {
        spooler::sim::SimJob j;
        j.printer = printerName;
        j.id = state.nextJob++;
        j.document = document;
        j.owner = "alice";
        j.pages = 2;
        j.size = 4096;
        state.jobs.push_back(j);
      };
      printer("Jammed", spooler::PRINTER_STATUS_PAPER_JAM, "socket://jammed");
      printer("Plain", 0, "socket://plain");
      printer("Unwatched", 0, "socket://other");
      job("Jammed", kHostile);       // id 1
      job("Plain", "report.pdf");    // id 2
      job("Plain", "letter.txt");    // id 3
      job("Unwatched", "hidden.ps"); // id 4
      return true;
    }));
    for (int n : {1, 2}) {
      std::string key = std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer" + std::to_string(n);
      vlREG_CreateKey(key);
      vlREG_WriteString(key, "Printer", n == 1 ? "jammed" : "Plain");
      vlREG_CreateKey(key + "\\Check Error Conditions");
      vlREG_WriteNumber(key + "\\Check Error Conditions", "Enabled", 1);
    }
    std::int32_t interval = 0;
    monitor::PrinterList list;
    ASSERT_EQ(monitor::PrintServer_Config(&interval, &list), 2);
    std::string id;
    // Creates a session for the client's address; its cookie goes with every request that build
    // makes.
    ASSERT_TRUE(ManageWebSessions(web::kSessionCreate, &id, "127.0.0.1", nullptr, 0, 1));
    cookie = web::SessionCookie(id);
  }
  void TearDown() override {
    ManageWebSessions(web::kSessionClear, nullptr, "");
    spooler::selectSpooler(nullptr);
  }

  // Runs one page builder over the request and keeps its result in built. The page is returned
  // only when the builder returned 1.
  std::string build(int (*builder)(web::PageRequest &), std::optional<std::string> parameters) {
    web::PageRequest request{std::move(parameters), "127.0.0.1", &cookie, false, {}};
    built = builder(request);
    return built == 1 ? request.page : "";
  }
  // The token is derived from the session cookie and the client's address, and is what every
  // action needs.
  std::string token() { return "&Token=" + web::SessionToken(cookie, "127.0.0.1"); }
  // Reads a copy of the simulated state. The callback returns false here, while the callers that
  // change the state return true.
  spooler::sim::SimState state() {
    spooler::sim::SimState copy;
    store.update([&](spooler::sim::SimState &current) {
      copy = current;
      return false;
    });
    return copy;
  }
  std::uint32_t jobStatus(std::uint32_t id) {
    for (const auto &job : state().jobs)
      if (job.id == id)
        return job.status;
    // Used in the tables below for a job that has been deleted.
    return 0xFFFFFFFF; // gone
  }
  std::uint32_t printerStatus(const std::string &name) { return state().findPrinter(name)->status; }

  test::WebServerFixture env;
  TempDir spool;
  spooler::sim::SimStore store{spool.path()};
  std::string cookie;
  int built = -1;
};

TEST_F(PrintPages, PrintQueueShowsMonitoredQueuesWithHostileNamesAsText) {
  std::string page = build(web::BuildHTMLPrintQFile, std::nullopt);
  ASSERT_EQ(built, 1);
  EXPECT_TRUE(has(page, "The current Print Queue on this server is displayed below ..."));
  EXPECT_TRUE(has(page, "&lt;script&gt;alert(1)&lt;/script&gt;")) << page;
  EXPECT_FALSE(has(page, kHostile));
  EXPECT_TRUE(has(page, "report.pdf"));
  EXPECT_TRUE(has(page, "2 - Low"));
  EXPECT_FALSE(has(page, "hidden.ps"));
  EXPECT_FALSE(has(page, "##"));
  // Each build starts from fresh parameters; only the AutoRefresh value differs.
  for (const char *refresh : {"AutoRefresh=OFF", "AutoRefresh=ON"}) {
    page = build(web::BuildHTMLPrintQFile, std::string(refresh));
    const bool on = std::string(refresh).ends_with("=ON");
    EXPECT_EQ(has(page, "name=\"AutoRefresh\" onclick=checkClicked() value=\"ON\" Checked>"), on)
        << refresh;
    // The action links keep the box as it is: an OFF must not become ON.
    EXPECT_TRUE(has(page, std::string("&amp;AutoRefresh=") + (on ? "ON" : "OFF") + "&amp;Token="))
        << refresh;
  }

  struct Case {
    const char *filter;
    bool noJobs;
  } cases[] = {{"Plain", false}, {"Unwatched", true}};
  // Filtering on Plain hides Jammed's hostile job. Filtering on the unmonitored printer shows no
  // jobs at all, although it holds hidden.ps.
  for (const Case &c : cases) {
    page = build(web::BuildHTMLPrintQFile, std::string("hPrinter=") + c.filter);
    EXPECT_EQ(has(page, "There are no jobs currently queued (for the selected printer)"), c.noJobs);
    EXPECT_FALSE(has(page, "hidden.ps"));
    EXPECT_FALSE(has(page, "alert(1)")) << c.filter;
    EXPECT_TRUE(has(page, std::string("value=\"") + c.filter + "\""));
  }
}

TEST_F(PrintPages, JobActionsRunOnlyWithTheToken) {
  struct Case {
    const char *action;
    std::uint32_t job;
    bool withToken;
    const char *message;
    std::uint32_t status; // afterwards
  } cases[] = {
      {"PausePrint", 2, false, "The action was not carried out", 0},
      {"PausePrint", 0, true, "", 0},
      {"PausePrint", 2, true, "Document report.pdf on printer Plain is being paused ...",
       spooler::JOB_STATUS_PAUSED},
      {"ResumePrint", 2, true, "Document report.pdf on printer Plain is being queued to print", 0},
      {"DeletePrint", 2, true, "is being deleted (this may take a few moments) ...", 0xFFFFFFFF},
      {"DeletePrint", 2, true, "Unable to delete the document report.pdf at the present time",
       0xFFFFFFFF},
  };
  // The cases run in order on the same job: without a token nothing happens, job 0 shows no
  // message, pause and resume change its status, and delete removes it. A second delete of the job
  // that is gone fails and is logged.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.job));
    std::string parameters = std::string("Action=") + c.action + "&JobID=" + std::to_string(c.job) +
                             "&Printer=Plain" + (c.withToken ? token() : "") +
                             "&Document=report.pdf";
    std::string page = build(web::BuildHTMLPrintQFile, parameters);
    ASSERT_EQ(built, 1);
    if (*c.message != '\0')
      EXPECT_TRUE(has(page, c.message))
          << page.substr(page.find("<p align=\"center\"><font face=\"Arial\" size=\"2\">"), 300);
    else
      EXPECT_FALSE(has(page, "report.pdf on printer"));
    EXPECT_EQ(jobStatus(2), c.status);
  }
  EXPECT_TRUE(env.waitForLog("Cannot delete the print job on the printer Plain"));
}

// The cases run in order on Plain. With btnRefresh present the resume is not carried out, so the
// pause from the first case stays.
TEST_F(PrintPages, PrinterActionsAndTheRefreshButton) {
  struct Case {
    const char *parameters;
    const char *message;
    std::uint32_t pausedBit;
    bool offline;
  } cases[] = {
      {"Action=PausePrinter&Printer=Plain", "Printer Plain is being paused ...",
       spooler::PRINTER_STATUS_PAUSED, false},
      {"Action=ResumePrinter&Printer=Plain&btnRefresh=Refresh", nullptr,
       spooler::PRINTER_STATUS_PAUSED, false},
      {"Action=ResumePrinter&Printer=Plain", "Printing on Plain is being resumed ...", 0, false},
      {"Action=TakeOffLine&Printer=Plain", "Printer queue Plain is being taken off-line ...", 0,
       true},
      {"Action=BringOnLine&Printer=Plain", "Printer queue Plain is being brought on-line ...", 0,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameters);
    std::string page = build(web::BuildHTMLPrintersFile, std::string(c.parameters) + token());
    ASSERT_EQ(built, 1);
    if (c.message != nullptr)
      EXPECT_TRUE(has(page, c.message));
    else
      EXPECT_FALSE(has(page, "Plain is being"));
    EXPECT_EQ(printerStatus("Plain") & spooler::PRINTER_STATUS_PAUSED, c.pausedBit);
    EXPECT_EQ(
        (state().findPrinter("Plain")->attributes & spooler::PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0,
        c.offline);
  }
  // Without a token DeleteAll is refused and both of Plain's jobs remain.
  std::string page =
      build(web::BuildHTMLPrintersFile, std::string("Action=DeleteAll&Printer=Plain"));
  EXPECT_TRUE(has(page, "The action was not carried out"));
  EXPECT_EQ(state().jobCount("Plain"), 2u);
  page = build(web::BuildHTMLPrintersFile, "Action=DeleteAll&Printer=Plain" + token());
  EXPECT_TRUE(has(page, "All queued documents for printer Plain are being deleted"));
  EXPECT_EQ(state().jobCount("Plain"), 0u);

  // Plain is now empty after DeleteAll, while Jammed's hostile job is listed as escaped text.
  page = build(web::BuildHTMLPrintersFile, std::string("ShowPrintQ=ON"));
  EXPECT_TRUE(has(page, "No documents are currently queued on this printer ...")) << page;
  EXPECT_TRUE(has(page, "&lt;script&gt;"));
  EXPECT_FALSE(has(page, kHostile));
  EXPECT_FALSE(has(page, "Unwatched"));
  EXPECT_TRUE(has(page, "name=\"ShowPrintQ\" onclick=checkClicked() value=\"ON\" Checked>"));
}

// Jammed has a fault, so it is placed before Plain. Jammed holds one job and Plain two.
TEST_F(PrintPages, SummaryListsFaultsFirst) {
  std::string page = build(web::BuildHTMLPrinterSummaryFile, std::nullopt);
  ASSERT_EQ(built, 1);
  std::size_t jammed = page.find("<b>Jammed</b>"), plain = page.find("<b>Plain</b>");
  ASSERT_NE(plain, std::string::npos) << page;
  EXPECT_LT(jammed, plain);
  EXPECT_TRUE(has(page, "1 Queued"));
  EXPECT_TRUE(has(page, "2 Queued"));
  EXPECT_FALSE(has(page, "Unwatched"));
}

TEST_F(PrintPages, RedirectWithThePortList) {
  // Without a printer the builder returns 0 and logs that no local printer was given.
  build(web::BuildHTMLPrinterRedirectFile, std::nullopt);
  EXPECT_EQ(built, 0);
  build(web::BuildHTMLPrinterRedirectFile, std::string("Port=socket://x"));
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(env.waitForLog("Local printer has not been specified"));

  // The placeholder port asks for the form rather than a redirect. The list offers the ports of
  // all the spooler's printers, including the unmonitored one's.
  std::string page = build(web::BuildHTMLPrinterRedirectFile,
                           "Printer=Plain&Port=------ Please select a port ------" + token());
  ASSERT_EQ(built, 1);
  EXPECT_FALSE(has(page, "has been redirected"));
  for (const char *port : {"socket://jammed", "socket://plain", "socket://other"})
    EXPECT_TRUE(has(page, std::string("<option value=\"") + port + "\"")) << port;
  EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"Printer\" size=\"20\" value=\"Plain\">"));

  // Without a token the redirect is refused and Plain keeps its port.
  page = build(web::BuildHTMLPrinterRedirectFile, std::string("Printer=Plain&Port=socket://other"));
  EXPECT_TRUE(has(page, "The action was not carried out"));
  EXPECT_EQ(state().findPrinter("Plain")->port, "socket://plain");

  // After a redirect the page ends with the result and no longer shows the selection form.
  page = build(web::BuildHTMLPrinterRedirectFile, "Printer=Plain&Port=socket://other" + token());
  EXPECT_TRUE(has(page, "Printer Plain has been redirected to port socket://other")) << page;
  EXPECT_TRUE(has(page, "</BODY></HTML>"));
  EXPECT_FALSE(has(page, "Select an alternate"));
  EXPECT_EQ(state().findPrinter("Plain")->port, "socket://other");
}

// Each action, from each page that offers it, on a monitored printer and
// on one that is not: the monitored printer changes, and the other is left
// exactly as it was, with the refusal shown and logged. Every action taken
// is logged with the client's address.
TEST_F(PrintPages, ActionsReachOnlyMonitoredPrinters) {
  using spooler::sim::SimState;
  // prepare puts the printer or job into the state the action would change, so a monitored target
  // always differs afterwards.
  struct Action {
    const char *name;
    bool job;
    // Puts the printer (and its first job) where the action changes them.
    std::function<void(SimState &, const std::string &printer, std::uint32_t job)> prepare;
  } actions[] = {
      {"PausePrinter", false,
       [](SimState &s, const std::string &p, std::uint32_t) { s.findPrinter(p)->status = 0; }},
      {"ResumePrinter", false,
       [](SimState &s, const std::string &p, std::uint32_t) {
         s.findPrinter(p)->status = spooler::PRINTER_STATUS_PAUSED;
       }},
      {"DeleteAll", false, [](SimState &, const std::string &, std::uint32_t) {}},
      {"TakeOffline", false,
       [](SimState &s, const std::string &p, std::uint32_t) {
         s.findPrinter(p)->attributes &= ~spooler::PRINTER_ATTRIBUTE_WORK_OFFLINE;
       }},
      {"BringOnline", false,
       [](SimState &s, const std::string &p, std::uint32_t) {
         s.findPrinter(p)->attributes |= spooler::PRINTER_ATTRIBUTE_WORK_OFFLINE;
       }},
      {"PausePrint", true,
       [](SimState &s, const std::string &p, std::uint32_t j) { s.findJob(p, j)->status = 0; }},
      {"ResumePrint", true,
       [](SimState &s, const std::string &p, std::uint32_t j) {
         s.findJob(p, j)->status = spooler::JOB_STATUS_PAUSED;
       }},
      {"RestartPrint", true,
       [](SimState &s, const std::string &p, std::uint32_t j) {
         s.findJob(p, j)->status = spooler::JOB_STATUS_PRINTING;
       }},
      {"DeletePrint", true, [](SimState &, const std::string &, std::uint32_t) {}},
  };
  struct Target {
    const char *printer;
    bool monitored;
  } targets[] = {{"Plain", true}, {"Unwatched", false}};
  for (const Action &action : actions)
    for (const Target &target : targets)
      for (auto builder : {web::BuildHTMLPrintQFile, web::BuildHTMLPrintersFile}) {
        if (!action.job && builder == web::BuildHTMLPrintQFile)
          continue; // the print queue page has no printer actions
        SCOPED_TRACE(std::string(action.name) + " on " + target.printer +
                     (builder == web::BuildHTMLPrintQFile ? " (print queue)" : " (printers)"));
        const std::string printer = target.printer;
        // A job of the printer, made afresh: earlier cases may have deleted it.
        std::uint32_t job = 0;
        // Adds a fresh job for this case and prepares the state in the same update. nextJob gives
        // the job a new id each time.
        ASSERT_EQ(0, store.update([&](SimState &current) {
          spooler::sim::SimJob added;
          added.printer = printer;
          added.id = job = current.nextJob++;
          added.document = "case.ps";
          added.owner = "bob";
          current.jobs.push_back(added);
          action.prepare(current, printer, job);
          return true;
        }));
        // The printed state before and after the request must match exactly for the unmonitored
        // printer.
        const std::string before = spooler::sim::formatState(state());
        const std::string page = build(
            builder, std::string("Action=") + action.name + "&Printer=" + target.printer +
                         (action.job ? "&JobID=" + std::to_string(job) + "&Document=case.ps" : "") +
                         token());
        ASSERT_EQ(built, 1);
        const std::string after = spooler::sim::formatState(state());
        EXPECT_EQ(after == before, !target.monitored) << after;
        EXPECT_EQ(has(page, std::string("The printer ") + target.printer +
                                " is not monitored on this server. The action was not carried "
                                "out ..."),
                  !target.monitored);
        // Assembles the log line expected for this action; the outcome follows it.
        const std::string what =
            std::string("Page action ") + action.name + " on the " +
            (action.job ? "job " + std::to_string(job) + " (case.ps) of the printer "
                        : std::string("printer ")) +
            target.printer + " from the client at IP address 127.0.0.1";
        EXPECT_TRUE(
            env.waitForLog(what + (target.monitored ? ": carried out"
                                                    : " refused: the printer is not monitored")));
      }
}

// A redirect goes only to a port of the page's own list, and only for a
// monitored printer: another host's socket, a file or a differently
// spelled port are refused and the printer keeps its port.
TEST_F(PrintPages, RedirectOnlyToOfferedPorts) {
  // Each case first restores both printers' ports, so every redirect starts from the same state.
  struct Case {
    const char *printer;
    const char *port;
    const char *message;
    const char *logged; // after "Page action Redirect of the printer P to the port X from ..."
  } cases[] = {
      {"Plain", "socket://other", "Printer Plain has been redirected to port socket://other",
       ": carried out"},
      {"Plain", "socket://jammed", "Printer Plain has been redirected to port socket://jammed",
       ": carried out"},
      {"Plain", "socket://203.0.113.9:9100",
       "Unable to redirect queued prints on Plain to port socket://203.0.113.9:9100: it is not one "
       "of the ports listed below ...",
       " refused: the port is not one the page offers"},
      {"Plain", "file:///etc/cron.d/x",
       "Unable to redirect queued prints on Plain to port file:///etc/cron.d/x: it is not one of "
       "the ports listed below ...",
       " refused: the port is not one the page offers"},
      {"Plain", "SOCKET://OTHER", "it is not one of the ports listed below ...",
       " refused: the port is not one the page offers"},
      {"Unwatched", "socket://plain",
       "The printer Unwatched is not monitored on this server. The action was not carried out ...",
       " refused: the printer is not monitored"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " to " + c.port);
    ASSERT_EQ(0, store.update([](spooler::sim::SimState &current) {
      current.findPrinter("Plain")->port = "socket://plain";
      current.findPrinter("Unwatched")->port = "socket://other";
      return true;
    }));
    const std::string original = state().findPrinter(c.printer)->port;
    const std::string page =
        build(web::BuildHTMLPrinterRedirectFile,
              std::string("Printer=") + c.printer + "&Port=" + web::UrlEncode(c.port) + token());
    ASSERT_EQ(built, 1);
    EXPECT_TRUE(has(page, c.message)) << page;
    const bool redirected = std::string(c.logged) == ": carried out";
    EXPECT_EQ(state().findPrinter(c.printer)->port, redirected ? c.port : original);
    EXPECT_TRUE(env.waitForLog(std::string("Page action Redirect of the printer ") + c.printer +
                               " to the port " + c.port + " from the client at IP address " +
                               "127.0.0.1" + c.logged));
  }
}

TEST_F(PrintPages, PagesNeedTheirSession) {
  // A well-formed cookie for a session that was never created: every builder returns 0 and logs
  // the missing session.
  cookie = web::SessionCookie("0123456789abcdef0123456789abcdef");
  for (auto builder :
       {web::BuildHTMLPrintQFile, web::BuildHTMLPrintersFile, web::BuildHTMLPrinterSummaryFile}) {
    build(builder, std::nullopt);
    EXPECT_EQ(built, 0);
  }
  EXPECT_TRUE(env.waitForLog("Internal Error - session details missing for session "));
}

} // namespace

namespace {

// A printer whose name holds "&", "=", "+" and "%" is acted on through the
// very link its page shows: the link's query reaches the page still
// encoded, as the router passes it, and each value is decoded on its own.
TEST_F(PrintPages, PrinterNameWithSeparatorsRoundTripsThroughItsLink) {
  // The name holds "&", "=", "+" and "%". It is registered as a third monitored printer, so the
  // configuration now counts three.
  const std::string name = "R&D=1+2%";
  ASSERT_EQ(0, store.update([&](spooler::sim::SimState &current) {
    spooler::sim::SimPrinter p;
    p.name = name;
    p.port = "socket://rnd";
    current.printers.push_back(p);
    return true;
  }));
  const std::string key = std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer3";
  vlREG_CreateKey(key);
  vlREG_WriteString(key, "Printer", name);
  vlREG_CreateKey(key + "\\Check Error Conditions");
  vlREG_WriteNumber(key + "\\Check Error Conditions", "Enabled", 1);
  std::int32_t interval = 0;
  monitor::PrinterList list;
  ASSERT_EQ(monitor::PrintServer_Config(&interval, &list), 3);

  const std::string page = build(web::BuildHTMLPrintersFile, std::nullopt);
  // The "&" in the name appears in the link as %26, while the link's own separators are written as
  // "&amp;".
  const std::string prefix = "href=\"PRINTQPrinters.vlp?Action=PausePrinter&amp;Printer=R%26D";
  const std::size_t link = page.find(prefix);
  ASSERT_NE(link, std::string::npos) << page;
  const std::size_t query = page.find('?', link) + 1;
  std::string parameters = page.substr(query, page.find('"', query) - query);
  // Turns each "&amp;" back into "&" as a browser would, and leaves the values percent-encoded as
  // the router passes them.
  for (std::size_t at = parameters.find("&amp;"); at != std::string::npos;
       at = parameters.find("&amp;", at + 1))
    parameters.replace(at, 5, "&");
  build(web::BuildHTMLPrintersFile, parameters);
  ASSERT_EQ(built, 1);
  // Only the printer with the odd name is paused; Plain is untouched.
  EXPECT_NE(printerStatus(name) & spooler::PRINTER_STATUS_PAUSED, 0u) << parameters;
  EXPECT_EQ(printerStatus("Plain") & spooler::PRINTER_STATUS_PAUSED, 0u);
}

} // namespace
