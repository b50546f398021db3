// The printer and job control operations on the simulated spooler: each
// change as the spooler keeps it, and each injected failure as its own log
// line. The same operations against a real CUPS server are in
// tests/integration/cups_spooler_test.cpp.
#include "foundation/vlTRLog.h"
#include "monitor/printer_control.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace vltr::monitor;
using namespace vltr::spooler;
using namespace vltr::test;

namespace {

// A simulated spooler with printer "Lab" (port lpt1) and jobs 1 "Report.doc"
// and 2 "Memo.txt", made and inspected through vlTRSimSpool.
class PrinterControl : public testing::Test {
protected:
  // Each test starts from a fresh simulated spool built by running the vlTRSimSpool tool: printer
  // Lab and two jobs. It then selects a spooler made from "sim:" plus that spool directory and
  // sends the log to VLTR.LOG in the same TempDir. Tests call ChangePrinter, ChangePrintJob and
  // RedirectPrinter, then compare the tool's "show" output, one tab-separated line per printer and
  // per job, with the state they expect. Failures are armed per printer and operation with the
  // tool's "fail" command, and only the log text a call added is checked. TearDown selects no
  // spooler, so the simulated one does not stay current for later tests.
  void SetUp() override {
    spool_ = dir_.file("spool");
    ASSERT_EQ(0, tool({"add-printer", "Lab", "--port", "lpt1"}).exitCode);
    ASSERT_EQ("1\n", tool({"add-job", "Lab", "--document", "Report.doc", "--owner", "ann",
                           "--pages", "2", "--size", "100"})
                         .out);
    ASSERT_EQ("2\n", tool({"add-job", "Lab", "--document", "Memo.txt", "--owner", "bob", "--pages",
                           "1", "--size", "10", "--status", "0x10"})
                         .out);
    selectSpooler(makeSpooler("sim:" + spool_));
    ASSERT_EQ(1, vlLog_SetLogFile(dir_.file("VLTR.LOG").c_str()));
  }
  void TearDown() override { selectSpooler(nullptr); }

  // Puts the built tool's path and the spool directory in front of the arguments, so
  // tool({"show"}) runs the tool on this spool with "show".
  ProcessResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), {builtProgram("tools/vlTRSimSpool"), spool_});
    return runProcess(args);
  }
  std::string show() { return tool({"show"}).out; }
  std::string log() { return readFile(dir_.file("VLTR.LOG")); }

  TempDir dir_;
  std::string spool_;
};

// The show lines of the state SetUp leaves; expected outputs below are built from them, with a
// changed line where a step alters it.
const std::string kLab = "printer\tLab\tstatus=0x0\tattributes=0x40\tport=lpt1\n";
const std::string kJob1 =
    "job\tLab\t1\tstatus=0x0\tpages=2\tsize=100\towner=ann\tdocument=Report.doc\n";
const std::string kJob2 =
    "job\tLab\t2\tstatus=0x10\tpages=1\tsize=10\towner=bob\tdocument=Memo.txt\n";

} // namespace

// Every operation, in sequence, as vlTRSimSpool shows the spooler afterwards.
TEST_F(PrinterControl, ChangesReachTheSpooler) {
  struct Step {
    const char *what;
    std::function<int()> operation;
    std::string shows;
  };
  // The steps share one spool and run in order, each expecting what the previous steps left.
  // Repeating off-line and the same redirect shows that a request that changes nothing still
  // returns 1. The resume step names "lab" in lower case and still reaches Lab. Job 2 keeps its
  // post-restart status through the later steps, and purge removes it, leaving only the printer.
  const std::vector<Step> steps = {
      {"pause printer", [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PAUSE, 0); },
       "printer\tLab\tstatus=0x1\tattributes=0x40\tport=lpt1\n" + kJob1 + kJob2},
      {"resume printer", [] { return ChangePrinter(nullptr, "lab", PRINTER_CONTROL_RESUME, 0); },
       kLab + kJob1 + kJob2},
      {"off-line", [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOffline); },
       "printer\tLab\tstatus=0x0\tattributes=0x440\tport=lpt1\n" + kJob1 + kJob2},
      {"off-line when off-line",
       [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOffline); },
       "printer\tLab\tstatus=0x0\tattributes=0x440\tport=lpt1\n" + kJob1 + kJob2},
      {"on-line", [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOnline); },
       kLab + kJob1 + kJob2},
      {"redirect", [] { return RedirectPrinter("Lab", "socket://10.1.1.1:9100"); },
       "printer\tLab\tstatus=0x0\tattributes=0x40\tport=socket://10.1.1.1:9100\n" + kJob1 + kJob2},
      {"redirect to the same port", [] { return RedirectPrinter("Lab", "socket://10.1.1.1:9100"); },
       "printer\tLab\tstatus=0x0\tattributes=0x40\tport=socket://10.1.1.1:9100\n" + kJob1 + kJob2},
      {"redirect back", [] { return RedirectPrinter("Lab", "lpt1"); }, kLab + kJob1 + kJob2},
      {"pause job",
       [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, JOB_CONTROL_PAUSE); },
       kLab + "job\tLab\t1\tstatus=0x1\tpages=2\tsize=100\towner=ann\tdocument=Report.doc\n" +
           kJob2},
      {"resume job",
       [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, JOB_CONTROL_RESUME); },
       kLab + kJob1 + kJob2},
      {"restart job",
       [] { return ChangePrintJob(nullptr, "Lab", "Memo.txt", 2, JOB_CONTROL_RESTART); },
       kLab + kJob1 +
           "job\tLab\t2\tstatus=0x800\tpages=1\tsize=10\towner=bob\tdocument=Memo.txt\n"},
      {"delete job",
       [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, JOB_CONTROL_DELETE); },
       kLab + "job\tLab\t2\tstatus=0x800\tpages=1\tsize=10\towner=bob\tdocument=Memo.txt\n"},
      {"purge", [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PURGE, 0); }, kLab},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    // Each operation returns 1 when it succeeds.
    EXPECT_EQ(1, step.operation());
    EXPECT_EQ(step.shows, show());
  }
  // A run of successful operations must write no vlTRPrintQHTML line at all.
  EXPECT_EQ(std::string::npos, log().find("vlTRPrintQHTML")) << log();
}

// Each failure armed with "vlTRSimSpool fail" gives 0, the operation's own
// line, and no change.
TEST_F(PrinterControl, InjectedFailuresWriteTheirLines) {
  struct Case {
    const char *operation; // armed on Lab
    std::function<int()> call;
    std::string line;
  };
  // Each expected line starts with this head, which holds this process's id from getpid().
  const std::string head = "L1 [" + std::to_string(getpid()) + "] vlTRPrintQHTML ";
  // operation is the failure armed on Lab: "open" stops the call when it opens the printer, "info"
  // when it reads the printer's information, and "control" at the change itself. Line-state
  // changes and redirects have an "info" case of their own, ahead of their "control" cases.
  const std::vector<Case> cases = {
      {"open", [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, JOB_CONTROL_PAUSE); },
       "ChangePrintJob: Unable to open the printer Lab. Error 31"},
      {"open", [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PAUSE, 0); },
       "ChangePrinter: Unable to open the printer Lab. Error 31"},
      {"open", [] { return RedirectPrinter("Lab", "lpt2"); },
       "RedirectPrinter: Unable to open the printer Lab. Error 31"},
      {"control", [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, JOB_CONTROL_PAUSE); },
       "ChangePrintJob: Cannot pause the print job Report.doc on printer Lab. Error 31"},
      {"control",
       [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, JOB_CONTROL_RESUME); },
       "ChangePrintJob: Cannot continue/resume the print job Report.doc on printer Lab. Error 31"},
      {"control", [] { return ChangePrintJob(nullptr, "Lab", "Memo.txt", 2, JOB_CONTROL_RESTART); },
       "ChangePrintJob: Cannot restart the print job Memo.txt on printer Lab. Error 31"},
      {"control", [] { return ChangePrintJob(nullptr, "Lab", "Memo.txt", 2, JOB_CONTROL_DELETE); },
       "ChangePrintJob: Cannot delete the print job Memo.txt on printer Lab. Error 31"},
      {"control", [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PAUSE, 0); },
       "ChangePrinter: Cannot pause the printer Lab. Error 31"},
      {"control", [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_RESUME, 0); },
       "ChangePrinter: Cannot resume the printer Lab. Error 31"},
      {"control", [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PURGE, 0); },
       "ChangePrinter: Cannot purge all prints from printer Lab. Error 31"},
      {"info", [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOffline); },
       "ChangePrinter: Unable to retrieve printer information for printer Lab. Error 31"},
      {"control", [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOffline); },
       "ChangePrinter: Unable to take the printer Lab offline. Error 31"},
      {"control", [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOnline); },
       "ChangePrinter: Unable to bring the printer Lab online. Error 31"},
      {"info", [] { return RedirectPrinter("Lab", "lpt2"); },
       "RedirectPrinter: Unable to retrieve printer information for printer Lab. Error 31"},
      {"control", [] { return RedirectPrinter("Lab", "lpt2"); },
       "RedirectPrinter: Unable to set new printer information for printer Lab. Error 31"},
  };
  const std::string unchanged = show();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Armed afresh for each case; the state file check below shows that no "fail" entry is left
    // once the call has hit it.
    ASSERT_EQ(0, tool({"fail", "Lab", c.operation}).exitCode);
    std::size_t logged = log().size();
    EXPECT_EQ(0, c.call());
    EXPECT_EQ(unchanged, show());
    std::string added = log().substr(logged);
    EXPECT_NE(std::string::npos, added.find(head + c.line + "\n")) << added;
    // Exactly one newline in the added text means each failure writes one log line and nothing
    // else.
    EXPECT_EQ(1, std::count(added.begin(), added.end(), '\n')) << added;
    EXPECT_EQ(std::string::npos, readFile(spool_ + "/spool.state").find("fail\t"));
  }
}

TEST_F(PrinterControl, RefusalsWithoutInjection) {
  struct Case {
    const char *what;
    std::function<int()> call;
    std::string line; // "" = nothing logged
  };
  // An unknown printer and a job no longer in the queue each log a line with its error number. A
  // job code of 3, a line state of 3 and a printer command of 4 return 0 with no log line and no
  // change.
  const std::vector<Case> cases = {
      {"unknown printer", [] { return ChangePrinter(nullptr, "Ghost", PRINTER_CONTROL_PURGE, 0); },
       "ChangePrinter: Unable to open the printer Ghost. Error 1801"},
      {"job that has left the queue",
       [] { return ChangePrintJob(nullptr, "Lab", "Gone.doc", 77, JOB_CONTROL_DELETE); },
       "ChangePrintJob: Cannot delete the print job Gone.doc on printer Lab. Error 87"},
      {"job code no caller passes",
       [] { return ChangePrintJob(nullptr, "Lab", "Report.doc", 1, 3); }, ""},
      {"line state no caller passes",
       [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, 3); }, ""},
      {"printer command no caller passes", [] { return ChangePrinter(nullptr, "Lab", 4, 0); }, ""},
  };
  const std::string unchanged = show();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t logged = log().size();
    EXPECT_EQ(0, c.call());
    EXPECT_EQ(unchanged, show());
    std::string added = log().substr(logged);
    // An empty expected line means the call may add nothing at all to the log.
    if (c.line.empty()) {
      EXPECT_EQ("", added);
    } else {
      EXPECT_NE(std::string::npos, added.find("vlTRPrintQHTML " + c.line + "\n")) << added;
    }
  }
}

// A caller's printer is used, not reopened, and stays open afterwards.
TEST_F(PrinterControl, CallersPrinterStaysOpen) {
  std::unique_ptr<Printer> printer;
  ASSERT_EQ(SPOOLER_OK, currentSpooler().openPrinter("Lab", PRINTER_ALL_ACCESS, &printer));
  // An armed open failure would hit any reopening.
  ASSERT_EQ(0, tool({"fail", "Lab", "open", "5"}).exitCode);
  EXPECT_EQ(1, ChangePrinter(printer.get(), "Lab", kPrinterLineState, kLineOffline));
  EXPECT_EQ(1, ChangePrintJob(printer.get(), "Lab", "Report.doc", 1, JOB_CONTROL_PAUSE));
  PrinterInfo info;
  // The same handle still reads its information after both calls, so neither closed it.
  ASSERT_EQ(SPOOLER_OK, printer->readInfo(&info));
  EXPECT_EQ(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE, info.attributes);
  // The armed open failure is still in the state file, so neither call opened Lab again.
  EXPECT_NE(std::string::npos, readFile(spool_ + "/spool.state").find("fail\tLab\topen\t5"));
}
