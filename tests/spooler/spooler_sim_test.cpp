// The simulated spooler: its state file, its operations through the spooler
// interface, armed failures, several processes at once, and the choice of
// back end from a PrintSpooler value.
#include "foundation/vlTRLog.h"
#include "spooler/sim_state.h"
#include "spooler/spooler.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace vltr::spooler;
using namespace vltr::spooler::sim;
using vltr::test::TempDir;

namespace {

// A spooler directory with printers "Lab" (jobs 1 and 2) and "Annex".
class SimSpoolerTest : public testing::Test {
public: // the case tables below call into the fixture
  // Creates the state file, then one update adds both printers and Lab's two jobs and sets the
  // next job id to 3; the lambda's true saves the change.
  void SetUp() override {
    ASSERT_EQ(SPOOLER_OK, store_.create());
    ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &state) {
      state.printers.push_back({"Lab", 0, PRINTER_ATTRIBUTE_LOCAL, "file:///dev/null"});
      state.printers.push_back({"Annex", 0, PRINTER_ATTRIBUTE_LOCAL, "lpt1"});
      // Job fields in order: printer, id, status, pages, size, owner, document, as the reads below
      // show (pages 3, size 2048 for job 1).
      state.jobs.push_back({"Lab", 1, 0, 3, 2048, "ann", "One.doc"});
      state.jobs.push_back({"Lab", 2, JOB_STATUS_PRINTING, 0, 10, "bob", "Two.doc"});
      state.nextJob = 3;
      return true;
    }));
    // The sim: prefix selects the simulated back end over this directory.
    spooler_ = makeSpooler("sim:" + dir_.path());
    ASSERT_TRUE(spooler_);
  }

  SimState state() {
    SimState copy;
    // Copies the current state inside update; the lambda's false means nothing is written back.
    EXPECT_EQ(SPOOLER_OK, store_.update([&](SimState &current) {
      copy = current;
      return false;
    }));
    return copy;
  }

  void arm(const std::string &printer, Operation operation, std::uint32_t count) {
    ASSERT_EQ(SPOOLER_OK, store_.update([&](SimState &current) {
      // Appends a failure record: printer name, operation kind and how many operations to fail.
      current.failures.push_back({printer, operation, count});
      return true;
    }));
  }

  std::unique_ptr<Printer> open(const std::string &name,
                                std::uint32_t access = PRINTER_ALL_ACCESS) {
    std::unique_ptr<Printer> printer;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // failure gives a null pointer.
    EXPECT_EQ(SPOOLER_OK, spooler_->openPrinter(name, access, &printer));
    return printer;
  }

  TempDir dir_;
  // Declared after dir_, so the directory exists before the store is built from its path.
  SimStore store_{dir_.path()};
  std::unique_ptr<Spooler> spooler_;
};

} // namespace

TEST(SimStateFile, RoundTripsEveryText) {
  SimState state;
  // Largest 32-bit and 64-bit values, tabs, backslashes, line ends, non-ASCII names, an empty port
  // and a lone = all have to survive formatting and parsing.
  state.nextJob = 4294967295u;
  state.printers.push_back({"Tab\there", 0xFFFFFFFFu, 0x400, "back\\slash\nline\rreturn"});
  state.printers.push_back({"Ünïcode", 0, 0, ""});
  state.jobs.push_back({"Tab\there", 7, 0x11, 4294967295u, 18446744073709551615ull, "", "="});
  state.failures.push_back({"Ünïcode", Operation::Jobs, 3});
  SimState back;
  std::string error;
  ASSERT_TRUE(parseState(formatState(state), &back, &error)) << error;
  // Formatting both states and comparing the texts checks every field at once.
  EXPECT_EQ(formatState(state), formatState(back));
  ASSERT_EQ(2u, back.printers.size());
  EXPECT_EQ("back\\slash\nline\rreturn", back.printers[0].port);
  EXPECT_EQ(18446744073709551615ull, back.jobs[0].size);
  EXPECT_EQ(Operation::Jobs, back.failures[0].operation);
}

TEST(SimStateFile, DamageIsReportedWithItsLine) {
  const std::string head = "vltr-simspool\t1\n";
  const std::string lab = "printer\tLab\tstatus=0x0\tattributes=0x40\tport=p\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"something else\n", "line 1: not a simulated spooler state"},
      {head + "next-job\t0\n", "line 2: bad next-job record"},
      {head + "printer\tLab\tstatus=0x0\tattributes=0x40\n", "line 2: bad printer record"},
      {head + "printer\tLab\tstatus=0x100000000\tattributes=0\tport=p\n",
       "line 2: bad printer record"},
      {head + "printer\tLab\tstatus=12x\tattributes=0\tport=p\n", "line 2: bad printer record"},
      {head + "printer\t\tstatus=0\tattributes=0\tport=p\n", "line 2: bad printer record"},
      {head + lab + "printer\tLAB\tstatus=0\tattributes=0\tport=p\n",
       "line 3: printer listed twice"},
      {head + "job\tLab\t1\tstatus=0\tpages=1\tsize=1\towner=a\tdocument=d\n",
       "line 2: job of an unknown printer"},
      {head + lab + "job\tLab\t1\tstatus=0\tpages=-1\tsize=1\towner=a\tdocument=d\n",
       "line 3: bad job record"},
      {head + lab + "job\tLab\t1\tstatus=0\tpages=1\tsize=1\towner=a\\\tdocument=d\n",
       "line 3: bad job record"},
      {head + lab + "job\tLab\t1\tstatus=0\tpages=1\tsize=1\towner=\\q\tdocument=d\n",
       "line 3: bad job record"},
      {head + lab + "fail\tLab\tprint\t1\n", "line 3: bad fail record"},
      {head + lab + "fail\tLab\topen\t0\n", "line 3: bad fail record"},
      {head + lab + "\nwhatever\n", "line 4: unknown record"},
  };
  for (const auto &c : cases) {
    SimState state;
    std::string error;
    EXPECT_FALSE(parseState(c.text, &state, &error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
  }
}

TEST_F(SimSpoolerTest, DamagedStateFailsEveryOperation) {
  // The store refuses the file; both the handle open and the snapshot report an internal error
  // instead of reading partial state.
  vltr::test::writeFile(dir_.file("spool.state"), "garbage\n");
  std::unique_ptr<Printer> printer;
  EXPECT_EQ(SPOOLER_ERROR_INTERNAL, spooler_->openPrinter("Lab", PRINTER_ALL_ACCESS, &printer));
  Snapshot snapshot;
  EXPECT_EQ(SPOOLER_ERROR_INTERNAL, spooler_->takeSnapshot(&snapshot));
  EXPECT_EQ("garbage\n", vltr::test::readFile(dir_.file("spool.state"))); // never overwritten
  // A missing directory is a server that is not there, not a damaged one.
  auto missing = makeSpooler("sim:" + dir_.file("absent"));
  EXPECT_EQ(SPOOLER_ERROR_SERVER_UNAVAILABLE, missing->takeSnapshot(&snapshot));
}

TEST_F(SimSpoolerTest, ReadsPrintersAndJobs) {
  std::unique_ptr<Printer> printer;
  EXPECT_EQ(SPOOLER_ERROR_INVALID_PRINTER_NAME,
            spooler_->openPrinter("Ghost", PRINTER_ALL_ACCESS, &printer));
  // Printer names match without regard to case, and the handle reports the stored spelling.
  printer = open("lab");
  ASSERT_TRUE(printer);
  EXPECT_EQ("Lab", printer->name());
  PrinterInfo info;
  ASSERT_EQ(SPOOLER_OK, printer->readInfo(&info));
  EXPECT_EQ("Lab", info.name);
  EXPECT_EQ("file:///dev/null", info.port);
  EXPECT_EQ(2u, info.jobCount);
  std::vector<JobInfo> jobs;
  ASSERT_EQ(SPOOLER_OK, printer->readJobs(&jobs));
  ASSERT_EQ(2u, jobs.size());
  EXPECT_EQ(1u, jobs[0].id);
  EXPECT_EQ("One.doc", jobs[0].document);
  EXPECT_EQ("ann", jobs[0].notifyName);
  EXPECT_EQ(3u, jobs[0].totalPages);
  EXPECT_EQ(2048u, jobs[0].size);
  EXPECT_EQ(JOB_STATUS_PRINTING, jobs[1].status);
  std::vector<PrinterInfo> all;
  // Printers come back in state-file order, each with its own job count.
  ASSERT_EQ(SPOOLER_OK, spooler_->enumPrinters(&all));
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(2u, all[0].jobCount);
  EXPECT_EQ("Annex", all[1].name);
  EXPECT_EQ(0u, all[1].jobCount);
  // A sweep reads the same from the whole state at once.
  Snapshot snapshot;
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&snapshot));
  ASSERT_EQ(2u, snapshot.printers.size());
  EXPECT_EQ(2u, snapshot.printers[0].jobCount);
  // Snapshot lookups also ignore case.
  std::vector<JobInfo> swept = snapshot.jobsOf("LAB");
  ASSERT_EQ(2u, swept.size());
  EXPECT_EQ("Lab", swept[0].printer);
  EXPECT_EQ("One.doc", swept[0].document);
  EXPECT_EQ("ann", swept[0].notifyName);
}

// Each change, as the state file shows it afterwards.
TEST_F(SimSpoolerTest, ChangesReachTheStateFile) {
  struct Case {
    const char *what;
    std::function<int(Printer &)> change;
    int result;
    std::function<bool(const SimState &)> holds;
  };
  // Returns -1 for a missing job; int64_t keeps that apart from every 32-bit status.
  auto jobStatus = [](const SimState &s, std::uint32_t id) -> std::int64_t {
    for (const auto &job : s.jobs)
      if (job.id == id)
        return job.status;
    return -1;
  };
  // The cases run in order on one handle, each seeing the state the previous one left: pause
  // before resume, the first delete of job 2 before the second, and purge last.
  const std::vector<Case> cases = {
      {"pause", [](Printer &p) { return p.control(PRINTER_CONTROL_PAUSE); }, SPOOLER_OK,
       [](const SimState &s) { return s.printers[0].status == PRINTER_STATUS_PAUSED; }},
      {"resume", [](Printer &p) { return p.control(PRINTER_CONTROL_RESUME); }, SPOOLER_OK,
       [](const SimState &s) { return s.printers[0].status == 0; }},
      {"unknown printer command", [](Printer &p) { return p.control(9); },
       SPOOLER_ERROR_INVALID_PARAMETER, [](const SimState &s) { return s.jobs.size() == 3; }},
      {"job pause", [](Printer &p) { return p.controlJob(1, JOB_CONTROL_PAUSE); }, SPOOLER_OK,
       [&](const SimState &s) { return jobStatus(s, 1) == JOB_STATUS_PAUSED; }},
      {"job resume", [](Printer &p) { return p.controlJob(1, JOB_CONTROL_RESUME); }, SPOOLER_OK,
       [&](const SimState &s) { return jobStatus(s, 1) == 0; }},
      {"job restart", [](Printer &p) { return p.controlJob(2, JOB_CONTROL_RESTART); }, SPOOLER_OK,
       [&](const SimState &s) { return jobStatus(s, 2) == JOB_STATUS_RESTART; }},
      {"job of another printer", [](Printer &p) { return p.controlJob(7, JOB_CONTROL_DELETE); },
       SPOOLER_ERROR_INVALID_PARAMETER, [&](const SimState &s) { return jobStatus(s, 7) == 0; }},
      {"job delete", [](Printer &p) { return p.controlJob(2, JOB_CONTROL_DELETE); }, SPOOLER_OK,
       [&](const SimState &s) { return jobStatus(s, 2) == -1 && s.jobs.size() == 2; }},
      {"deleted job again", [](Printer &p) { return p.controlJob(2, JOB_CONTROL_DELETE); },
       SPOOLER_ERROR_INVALID_PARAMETER, [](const SimState &s) { return s.jobs.size() == 2; }},
      {"write information",
       [](Printer &p) {
         PrinterInfo info;
         p.readInfo(&info);
         info.attributes |= PRINTER_ATTRIBUTE_WORK_OFFLINE;
         info.port = "lpt2";
         // writeInfo must not take the status from the caller; the check expects the stored status
         // to stay 0.
         info.status = PRINTER_STATUS_ERROR; // the spooler's, not the caller's
         return p.writeInfo(info);
       },
       SPOOLER_OK,
       [](const SimState &s) {
         return s.printers[0].attributes ==
                    (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE) &&
                s.printers[0].port == "lpt2" && s.printers[0].status == 0;
       }},
      {"purge", [](Printer &p) { return p.control(PRINTER_CONTROL_PURGE); }, SPOOLER_OK,
       [](const SimState &s) { return s.jobs.size() == 1 && s.jobs[0].printer == "Annex"; }},
  };
  // Annex's job 7 gives the cross-printer and purge cases a job of another printer to leave alone.
  ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &s) {
    s.jobs.push_back({"Annex", 7, 0, 1, 1, "x", "Annex.doc"});
    return true;
  }));
  auto printer = open("Lab");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.change(*printer));
    // The second state() call only builds the failure message.
    EXPECT_TRUE(c.holds(state())) << formatState(state());
  }
}

TEST_F(SimSpoolerTest, UseAccessMayNotChangeThePrinter) {
  // An access mask of 0 opens the printer for use only.
  auto user = open("Lab", 0);
  EXPECT_EQ(SPOOLER_ERROR_ACCESS_DENIED, user->control(PRINTER_CONTROL_PURGE));
  EXPECT_EQ(SPOOLER_ERROR_ACCESS_DENIED, user->writeInfo(PrinterInfo{}));
  // Controlling a job is still allowed with use access, and nothing is deleted along the way.
  EXPECT_EQ(SPOOLER_OK, user->controlJob(1, JOB_CONTROL_PAUSE));
  EXPECT_EQ(2u, state().jobs.size());
}

// An armed failure fails exactly COUNT operations of its kind on its printer.
TEST_F(SimSpoolerTest, ArmedFailuresFailTheirCount) {
  struct Case {
    Operation operation;
    std::function<int(SimSpoolerTest &)> call;
  };
  // Opens Lab afresh for each call; returns -1 if the open fails.
  auto onLab = [](SimSpoolerTest &t, const std::function<int(Printer &)> &body) {
    auto printer = t.open("Lab");
    return printer ? body(*printer) : -1;
  };
  const std::vector<Case> cases = {
      {Operation::Open,
       [](SimSpoolerTest &t) {
         std::unique_ptr<Printer> p;
         return t.spooler_->openPrinter("Lab", PRINTER_ALL_ACCESS, &p);
       }},
      {Operation::Info,
       [&](SimSpoolerTest &t) {
         return onLab(t, [](Printer &p) {
           PrinterInfo info;
           return p.readInfo(&info);
         });
       }},
      {Operation::Jobs,
       [&](SimSpoolerTest &t) {
         return onLab(t, [](Printer &p) {
           std::vector<JobInfo> jobs;
           return p.readJobs(&jobs);
         });
       }},
      {Operation::Control,
       [&](SimSpoolerTest &t) {
         return onLab(t, [](Printer &p) { return p.controlJob(1, JOB_CONTROL_PAUSE); });
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(operationName(c.operation));
    // Arming Lab under the lowercase lab shows that failures match printer names without regard to
    // case.
    arm("Annex", c.operation, 1); // another printer's failure is not ours
    arm("lab", c.operation, 2);
    EXPECT_EQ(SPOOLER_ERROR_GEN_FAILURE, c.call(*this));
    EXPECT_EQ(SPOOLER_ERROR_GEN_FAILURE, c.call(*this));
    // The third call succeeds, so a count of 2 failed exactly two operations.
    EXPECT_EQ(SPOOLER_OK, c.call(*this));
    // Lab's record is gone once used up, while Annex's stays untouched.
    ASSERT_EQ(1u, state().failures.size());
    EXPECT_EQ("Annex", state().failures[0].printer);
    // Cleared so the next operation kind starts without Annex's leftover failure.
    ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &s) {
      s.failures.clear();
      return true;
    }));
  }
}

// A snapshot answers from memory, but a printer with an armed failure reads
// live, so sweeps meet injected faults like per-printer reads do.
TEST_F(SimSpoolerTest, SnapshotHandlesMeetArmedFailures) {
  arm("Lab", Operation::Info, 1);
  auto snapshot = std::make_shared<Snapshot>();
  // Taking the snapshot does not use up Lab's armed failure; the first live read below still
  // fails.
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(snapshot.get()));
  EXPECT_EQ(2u, snapshot->jobsOf("LAB").size());
  std::unique_ptr<Printer> lab;
  std::unique_ptr<Printer> annex;
  // Handles opened with a snapshot answer from it unless their printer has an armed failure.
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("Lab", PRINTER_ALL_ACCESS, snapshot, &lab));
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("Annex", PRINTER_ALL_ACCESS, snapshot, &annex));
  PrinterInfo info;
  EXPECT_EQ(SPOOLER_ERROR_GEN_FAILURE, lab->readInfo(&info));
  EXPECT_EQ(SPOOLER_OK, lab->readInfo(&info));
  // Annex answers from the snapshot: a change behind its back is not seen.
  ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &s) {
    s.printers[1].status = PRINTER_STATUS_PAPER_JAM;
    return true;
  }));
  ASSERT_EQ(SPOOLER_OK, annex->readInfo(&info));
  EXPECT_EQ(0u, info.status);
  // A change still reaches the state file, and after it the handle reads the jam written behind
  // its back.
  EXPECT_EQ(SPOOLER_OK, annex->control(PRINTER_CONTROL_PAUSE));
  ASSERT_EQ(SPOOLER_OK, annex->readInfo(&info));
  EXPECT_EQ(PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAUSED, info.status);
}

// Several processes adding jobs at once lose none and share no job id.
TEST_F(SimSpoolerTest, ConcurrentProcessesLoseNoChange) {
  constexpr int kProcesses = 4;
  constexpr int kJobsEach = 15;
  // Each shell runs the tool given as $0 on the directory given as $1, fifteen times, and stops at
  // the first failure; each add-job prints the new job's id on its own line.
  std::string script = "for i in $(seq " + std::to_string(kJobsEach) + "); do \"$0\" \"$1\" " +
                       "add-job Lab --document d --owner o --pages 1 --size 1 || exit 1; done";
  std::vector<std::unique_ptr<vltr::test::ChildProcess>> children;
  for (int i = 0; i < kProcesses; ++i)
    children.push_back(std::make_unique<vltr::test::ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", script, vltr::test::builtProgram("tools/vlTRSimSpool"), dir_.path()}));
  std::set<std::string> ids;
  for (auto &child : children) {
    // Waits up to 120 seconds; the exit status must be 0, with the child's error output shown
    // otherwise.
    ASSERT_EQ(0, child->wait(std::chrono::seconds(120))) << child->err();
    std::istringstream lines(child->out());
    for (std::string line; std::getline(lines, line);)
      ids.insert(line);
  }
  // A set keeps distinct ids, so 60 entries means no two processes got the same id.
  EXPECT_EQ(static_cast<std::size_t>(kProcesses * kJobsEach), ids.size());
  // The two jobs from SetUp plus 60 added ones: no write was lost.
  EXPECT_EQ(2u + kProcesses * kJobsEach, state().jobs.size());
}

TEST(SpoolerSetting, NamesTheBackEnd) {
  struct Case {
    std::string setting;
    std::string describes; // "" = refused
  };
  // Used when the setting is empty or just cups; set here so the expected description is fixed.
  setenv("CUPS_SERVER", "/run/vltr-test/cups.sock", 1);
  // A host with no port gets 631, an IPv6 address goes in brackets, a path names a socket. Refused
  // are an empty host, port 0 or above 65535, a port with letters, sim with no directory and an
  // unknown scheme.
  const std::vector<Case> cases = {
      {"", "CUPS at /run/vltr-test/cups.sock"},
      {"cups", "CUPS at /run/vltr-test/cups.sock"},
      {"CUPS", "CUPS at /run/vltr-test/cups.sock"},
      {"cups:printhost", "CUPS at printhost:631"},
      {"cups:printhost:8631", "CUPS at printhost:8631"},
      {"cups:[::1]:8631", "CUPS at ::1:8631"},
      {"cups:/tmp/x.sock", "CUPS at /tmp/x.sock"},
      {"sim:/var/tmp/spool", "simulated spooler in /var/tmp/spool"},
      {"cups:", ""},
      {"cups:printhost:0", ""},
      {"cups:printhost:99999", ""},
      {"cups:printhost:63x", ""},
      {"sim:", ""},
      {"lpd", ""},
  };
  for (const auto &c : cases) {
    std::string error;
    auto spooler = makeSpooler(c.setting, &error);
    if (c.describes.empty()) {
      EXPECT_FALSE(spooler) << c.setting;
      // The error must quote the refused setting.
      EXPECT_NE(std::string::npos, error.find(c.setting)) << error;
    } else {
      ASSERT_TRUE(spooler) << c.setting << ": " << error;
      EXPECT_EQ(c.describes, spooler->describe()) << c.setting;
    }
  }
  // Unset so later tests do not inherit this server.
  unsetenv("CUPS_SERVER");
}

// A snapshot taken again is all new: lookups and changed marks of the last
// sweep do not leak into the next, even when the counts are the same.
TEST_F(SimSpoolerTest, SnapshotTakenAgainForgetsTheLastSweep) {
  Snapshot snapshot;
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&snapshot));
  ASSERT_NE(nullptr, snapshot.findPrinter("Annex"));
  EXPECT_EQ(2u, snapshot.jobsOf("Lab").size());
  // The mark must not outlive the next take.
  snapshot.markChanged("Lab");
  ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &s) {
    // Annex becomes Basement and takes every job, then the two printers swap places, so the counts
    // match the first sweep while every lookup changes.
    s.printers[1].name = "Basement"; // same number of printers and jobs
    for (auto &job : s.jobs)
      job.printer = "Basement";
    std::swap(s.printers[0], s.printers[1]);
    return true;
  }));
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&snapshot));
  EXPECT_EQ(nullptr, snapshot.findPrinter("Annex"));
  ASSERT_NE(nullptr, snapshot.findPrinter("basement"));
  EXPECT_EQ("Basement", snapshot.findPrinter("basement")->name);
  EXPECT_EQ("Lab", snapshot.findPrinter("LAB")->name);
  // Lab now has no jobs; a stale index from the last sweep would still show 2.
  EXPECT_EQ(0u, snapshot.jobsOf("Lab").size());
  EXPECT_EQ(2u, snapshot.jobsOf("Basement").size());
  EXPECT_FALSE(snapshot.changed("Lab"));
}

// The process's spooler is the one the PrintSpooler setting handed over at
// start-up named; before any choice (or after a bad one) every operation is
// refused.
TEST(ConfiguredSpooler, ChosenOnceFromPrintSpooler) {
  TempDir dir;
  vlLog_SetLogFile(dir.file("test.log").c_str());
  const std::string spool = dir.file("spool");
  ASSERT_EQ(SPOOLER_OK, SimStore(spool).create());
  std::vector<PrinterInfo> printers;

  // Clearing the choice leaves a spooler that refuses every operation as unavailable.
  selectSpooler(nullptr);
  EXPECT_EQ(SPOOLER_ERROR_SERVER_UNAVAILABLE, currentSpooler().enumPrinters(&printers));

  EXPECT_TRUE(selectConfiguredSpooler("sim:" + spool));
  EXPECT_EQ("simulated spooler in " + spool, currentSpooler().describe());
  EXPECT_EQ(SPOOLER_OK, currentSpooler().enumPrinters(&printers));

  // A bad setting returns false, replaces the earlier choice with the refusing one and logs the
  // refused text.
  EXPECT_FALSE(selectConfiguredSpooler("lpd"));
  EXPECT_EQ(SPOOLER_ERROR_SERVER_UNAVAILABLE, currentSpooler().enumPrinters(&printers));
  EXPECT_NE(vltr::test::readFile(dir.file("test.log"))
                .find("vlTRSpooler SelectSpooler: The PrintSpooler value cannot be used: \"lpd\""),
            std::string::npos);
  // Cleared again so later tests in this process start with no spooler chosen.
  selectSpooler(nullptr);
}

// A sweep that holds only some printers' jobs keeps theirs complete, never
// stores the others', and still counts every queue; a handle on a printer
// whose jobs were left out reads them live instead of finding none.
TEST_F(SimSpoolerTest, SnapshotHoldsOnlyTheJobsAskedFor) {
  // Adds Annex job 3 and Lab job 4, so Lab holds 1, 2 and 4 and Annex holds 3.
  ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &s) {
    s.jobs.push_back({"Annex", 3, 0, 1, 5, "cy", "Three.doc"});
    s.jobs.push_back({"Lab", 4, 0, 1, 5, "cy", "Four.doc"});
    return true;
  }));
  struct Case {
    std::vector<std::string> held;
    std::vector<std::uint32_t> ids; // the snapshot's jobs
  };
  // Names match without regard to case, an unknown name such as Ghost is ignored, an empty list
  // holds no jobs, and held jobs keep state-file order.
  const std::vector<Case> cases = {
      {{"ANNEX"}, {3}},
      {{"lab", "Ghost"}, {1, 2, 4}},
      {{"Lab", "Annex"}, {1, 2, 3, 4}},
      {{}, {}},
  };
  for (const auto &c : cases) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->holdJobsOnlyOf(c.held);
    ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(snapshot.get()));
    std::vector<std::uint32_t> ids;
    for (const JobInfo &job : snapshot->jobs)
      ids.push_back(job.id);
    EXPECT_EQ(c.ids, ids) << testing::PrintToString(c.held);
    ASSERT_EQ(2u, snapshot->printers.size());
    // Queue counts cover every printer whether its jobs are held or not.
    EXPECT_EQ(3u, snapshot->findPrinter("Lab")->jobCount);
    EXPECT_EQ(1u, snapshot->findPrinter("Annex")->jobCount);
    for (const char *name : {"Lab", "Annex"}) {
      std::unique_ptr<Printer> printer;
      ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter(name, PRINTER_ALL_ACCESS, snapshot, &printer));
      std::vector<JobInfo> jobs;
      ASSERT_EQ(SPOOLER_OK, printer->readJobs(&jobs));
      // A handle on a printer whose jobs were left out reads them live and gets the full list.
      ASSERT_EQ(std::string(name) == "Lab" ? 3u : 1u, jobs.size()) << name;
      // Positions in a queue run from 1 to the number of jobs.
      EXPECT_EQ(1u, jobs.front().position);
      EXPECT_EQ(jobs.size(), jobs.back().position);
    }
  }
  // The choice outlives a new sweep over the same snapshot.
  Snapshot again;
  again.holdJobsOnlyOf({"Annex"});
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&again));
  // Taking the snapshot twice shows the held list survives a retake.
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&again));
  ASSERT_EQ(1u, again.jobs.size());
  EXPECT_FALSE(again.holdsJobsOf("Lab"));
}

// A sweep streams the state file: records cut across its read blocks, a
// last line without its line end and escaped texts read as a whole read
// does, and a damaged record far into a large file is reported by its line.
TEST_F(SimSpoolerTest, StreamedReadMatchesTheWholeFile) {
  // Owners hold tabs, and documents of varying length hold backslashes and line ends, so escaped
  // records fall across the read-block boundaries.
  constexpr std::uint32_t kJobs = 3000; // about 300 KB, several read blocks
  ASSERT_EQ(SPOOLER_OK, store_.update([](SimState &s) {
    for (std::uint32_t i = 0; i < kJobs; ++i)
      s.jobs.push_back({i % 2 ? "Lab" : "Annex", 10 + i, i, i % 7, 100u * i,
                        "owner\t" + std::to_string(i),
                        "Document " + std::string(i % 50, 'x') + "\\\n" + std::to_string(i)});
    return true;
  }));
  const std::string text = vltr::test::readFile(dir_.file("spool.state"));
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  // Writes the file without its last line end, which the streamed read must still accept.
  vltr::test::writeFile(dir_.file("spool.state"), text.substr(0, text.size() - 1));
  SimState whole;
  std::string error;
  // The parse of the whole text is the reference the streamed sweep must match field by field.
  ASSERT_TRUE(parseState(text, &whole, &error)) << error;
  Snapshot snapshot;
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&snapshot));
  ASSERT_EQ(whole.jobs.size(), snapshot.jobs.size());
  for (std::size_t i = 0; i < whole.jobs.size(); ++i) {
    EXPECT_EQ(whole.jobs[i].id, snapshot.jobs[i].id);
    EXPECT_EQ(whole.jobs[i].printer, snapshot.jobs[i].printer);
    EXPECT_EQ(whole.jobs[i].document, snapshot.jobs[i].document);
    EXPECT_EQ(whole.jobs[i].owner, snapshot.jobs[i].notifyName);
    EXPECT_EQ(whole.jobs[i].size, snapshot.jobs[i].size);
  }
  // Odd indexes go to Lab: 1500 added jobs plus the two from SetUp.
  EXPECT_EQ(kJobs / 2 + 2, snapshot.findPrinter("Lab")->jobCount);

  // Line 1 is the header, 2 next-job, 3 and 4 the printers, then the jobs:
  // the damaged record goes in as line 2005.
  std::string damaged = text;
  std::size_t at = 0;
  // Steps past 2004 line ends, so the insert lands at the start of the 2005th line; this counting
  // assumes one record per line, as the reported line number does.
  for (int i = 0; i < 2004; ++i)
    at = damaged.find('\n', at) + 1;
  damaged.insert(at, "job\tLab\tnot-a-number\n");
  vltr::test::writeFile(dir_.file("spool.state"), damaged);
  SimState state;
  // Accepts every printer name, ignores the count and drops each job, so the read runs through to
  // the damaged record.
  JobSink sink{[](const std::string &) { return true; }, [](std::size_t) {}, [](SimJob &&) {}};
  EXPECT_EQ(SPOOLER_ERROR_INTERNAL, store_.read(&state, sink, &error));
  EXPECT_NE(std::string::npos, error.find("line 2005: bad job record")) << error;
  EXPECT_EQ(SPOOLER_ERROR_INTERNAL, spooler_->takeSnapshot(&snapshot));
  // A failed sweep leaves the snapshot with no jobs, not with those of its last good take.
  EXPECT_TRUE(snapshot.jobs.empty());
}
