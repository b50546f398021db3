// The CUPS back end and the printer and job control operations against a
// real cupsd (cups_server.h). Every change is also checked through lpstat,
// so a reader that merely agrees with our own writer cannot pass.
#include "foundation/vlTRLog.h"
#include "monitor/printer_control.h"
#include "spooler/spooler.h"
#include "tests/integration/cups_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vltr::spooler;
using vltr::test::CupsServer;
using vltr::test::TempDir;

namespace {

// Each test gets a freshly started cupsd, a spooler made from its setting and selected for the
// process, and a log file in its own temporary directory.
class CupsSpoolerTest : public testing::Test {
protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body as well, so no test below runs without cupsd.
    if (!CupsServer::installed())
      GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
    server_ = std::make_unique<CupsServer>();
    ASSERT_TRUE(server_->started()) << server_->error();
    std::string error;
    // makeSpooler reports why it failed through error; the raw pointer is taken before ownership
    // moves into selectSpooler, and it stays usable until TearDown selects nullptr.
    auto made = makeSpooler(server_->spoolerSetting(), &error);
    ASSERT_TRUE(made) << error;
    spooler_ = made.get();
    selectSpooler(std::move(made));
    // The log goes to the temporary directory so that log() can read back the operation lines that
    // later tests search for; a return of 1 means the file was set.
    ASSERT_EQ(1, vlLog_SetLogFile(logDir_.file("VLTR.LOG").c_str()));
    vlLog_SetLogLevel(5);
  }

  // Deselecting here releases the spooler while server_ is still alive, because TearDown runs
  // before the fixture's members are destroyed.
  void TearDown() override { selectSpooler(nullptr); }

  // Opens the printer anew on every call, so polling it inside waitFor reads the live state. When
  // the open fails, the expectation records it and a default PrinterInfo is returned.
  PrinterInfo info(const std::string &name) {
    std::unique_ptr<Printer> printer;
    PrinterInfo result;
    EXPECT_EQ(SPOOLER_OK, spooler_->openPrinter(name, PRINTER_ALL_ACCESS, &printer)) << name;
    if (printer) {
      EXPECT_EQ(SPOOLER_OK, printer->readInfo(&result)) << name;
    }
    return result;
  }

  // Follows the same pattern as info, for the job list; an open failure yields an empty vector.
  std::vector<JobInfo> jobs(const std::string &name) {
    std::unique_ptr<Printer> printer;
    std::vector<JobInfo> result;
    EXPECT_EQ(SPOOLER_OK, spooler_->openPrinter(name, PRINTER_ALL_ACCESS, &printer)) << name;
    if (printer) {
      EXPECT_EQ(SPOOLER_OK, printer->readJobs(&result)) << name;
    }
    return result;
  }

  std::string log() const { return vltr::test::readFile(logDir_.file("VLTR.LOG")); }

  // The lines of job QUEUE-ID in "lpstat -l -o", empty when it is not listed.
  std::string lpstatJob(const std::string &queue, int id) {
    std::string all = server_->lpstat({"-l", "-o", queue});
    // The trailing space keeps a job from matching a longer id: for queue Lab and id 1 the head is
    // Lab-1 followed by a space, which Lab-12 does not contain.
    std::string head = queue + "-" + std::to_string(id) + " ";
    auto start = all.find(head);
    if (start == std::string::npos)
      return {};
    // The job's text runs to the next line that starts another job of this queue, or to the end of
    // the output for the last job.
    auto end = all.find("\n" + queue + "-", start + 1);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  // Held by pointer because it is constructed only in SetUp, after the installed check.
  std::unique_ptr<CupsServer> server_;
  Spooler *spooler_ = nullptr;
  TempDir logDir_;
};

// lpadmin's queues are local and shared (DefaultShared is on).
constexpr std::uint32_t kQueueAttributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED;

// Formats status and attribute words for failure messages; 16 bytes hold 0x, eight hex digits and
// the terminator.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", value);
  return text;
}

} // namespace

// Printer conditions as CUPS reports them become the status and attribute
// bits the checks test; the test backend reports each fault while printing.
TEST_F(CupsSpoolerTest, PrinterConditionsBecomeStatusBits) {
  struct Case {
    const char *queue;
    const char *reason;      // reported by the backend while printing; "" = none
    const char *command;     // run against the queue before reading; "" = none
    std::uint32_t status;    // exact printer status
    std::uint32_t jobStatus; // exact status of the job being printed (if any)
    // Added to kQueueAttributes to give the expected attribute word; only the cupsreject case sets
    // a bit, PRINTER_ATTRIBUTE_WORK_OFFLINE.
    std::uint32_t attributeBits;
    std::vector<std::string> lpstatArgs;
    const char *lpstatShows;
  };
  // A queue that rejects jobs shows as the work-offline attribute rather than as a status bit,
  // while a paused queue has a status but no extra attribute. The low-toner warning leaves the job
  // plainly printing, unlike the error reasons.
  const std::vector<Case> cases = {
      {"Paused", "", "cupsdisable", PRINTER_STATUS_PAUSED, 0, 0, {"-p", "Paused"}, "disabled"},
      {"Rejecting",
       "",
       "cupsreject",
       0,
       0,
       PRINTER_ATTRIBUTE_WORK_OFFLINE,
       {"-a", "Rejecting"},
       "not accepting"},
      {"Jammed",
       "media-jam-error",
       "",
       PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_USER_INTERVENTION,
       0,
       {"-l", "-p", "Jammed"},
       "media-jam-error"},
      {"NoPaper",
       "media-empty-error",
       "",
       PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_PAPEROUT,
       0,
       {"-l", "-p", "NoPaper"},
       "media-empty-error"},
      {"Offline",
       "offline-report",
       "",
       PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_OFFLINE,
       0,
       {"-l", "-p", "Offline"},
       "offline-report"},
      {"DoorOpen",
       "cover-open-error",
       "",
       PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_USER_INTERVENTION,
       0,
       {"-l", "-p", "DoorOpen"},
       "cover-open-error"},
      {"NoToner",
       "toner-empty-error",
       "",
       PRINTER_STATUS_NO_TONER | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_USER_INTERVENTION,
       0,
       {"-l", "-p", "NoToner"},
       "toner-empty-error"},
      {"BinFull",
       "output-area-full-error",
       "",
       PRINTER_STATUS_OUTPUT_BIN_FULL | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_USER_INTERVENTION,
       0,
       {"-l", "-p", "BinFull"},
       "output-area-full-error"},
      {"OtherError",
       "fuser-over-temp-error",
       "",
       PRINTER_STATUS_ERROR | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING | JOB_STATUS_ERROR,
       0,
       {"-l", "-p", "OtherError"},
       "fuser-over-temp-error"},
      {"TonerLow",
       "toner-low-warning",
       "",
       PRINTER_STATUS_TONER_LOW | PRINTER_STATUS_PRINTING,
       JOB_STATUS_PRINTING,
       0,
       {"-l", "-p", "TonerLow"},
       "toner-low-warning"},
      {"Healthy", "", "", 0, 0, 0, {"-p", "Healthy"}, "is idle"},
  };
  // Maps each queue that has a reason to the id of the job printing on it; that job must later be
  // the queue's only job.
  std::map<std::string, int> printingJob;
  for (const auto &c : cases) {
    ASSERT_TRUE(server_->addBackendQueue(c.queue)) << server_->error();
    // The reason is set before the job is submitted, so the backend has it to report once the job
    // starts.
    server_->setReason(c.queue, c.reason);
    // An empty C string means no command, so testing its first byte is enough.
    if (*c.command) {
      ASSERT_EQ(0, server_->client({c.command, c.queue}).exitCode) << c.command;
    }
    // The probe job is submitted unheld, so it starts printing at once and is still printing while
    // the backend reports the fault.
    if (*c.reason)
      printingJob[c.queue] = server_->submit(c.queue, "Fault probe", "probe", 100, false);
  }
  auto snapshot = std::make_shared<Snapshot>();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.queue);
    // The backend reports its reason a moment after it starts.
    EXPECT_TRUE(vltr::test::waitFor([&] { return info(c.queue).status == c.status; }))
        << "status " << hex(info(c.queue).status) << ", expected " << hex(c.status);
    PrinterInfo read = info(c.queue);
    EXPECT_EQ(kQueueAttributes | c.attributeBits, read.attributes) << hex(read.attributes);
    // addBackendQueue gives each queue a vltrtest: device, so the first nine characters of the
    // port must be that scheme.
    EXPECT_EQ("vltrtest:" + std::string(), read.port.substr(0, 9));
    if (*c.reason) {
      auto list = jobs(c.queue);
      ASSERT_EQ(1u, list.size());
      EXPECT_EQ(printingJob[c.queue], static_cast<int>(list[0].id));
      EXPECT_EQ(c.jobStatus, list[0].status) << hex(list[0].status);
      EXPECT_EQ(1u, read.jobCount);
    }
    EXPECT_NE(std::string::npos, server_->lpstat(c.lpstatArgs).find(c.lpstatShows));
  }
  // One sweep's snapshot sees the same.
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(snapshot.get()));
  // The snapshot was taken only after every queue had reached its status above, so the single
  // snapshot must agree with the live reads, case by case.
  for (const auto &c : cases) {
    const PrinterInfo *cached = snapshot->findPrinter(c.queue);
    ASSERT_NE(nullptr, cached) << c.queue;
    EXPECT_EQ(c.status, cached->status) << c.queue;
    EXPECT_EQ(kQueueAttributes | c.attributeBits, cached->attributes) << c.queue;
    auto cachedJobs = snapshot->jobsOf(c.queue);
    // Only the queues given a reason have a job, one each.
    ASSERT_EQ(*c.reason ? 1u : 0u, cachedJobs.size()) << c.queue;
    if (*c.reason) {
      EXPECT_EQ(c.jobStatus, cachedJobs[0].status) << c.queue;
    }
  }
}

// Held jobs of several owners: ids, documents, owners, sizes and states as
// lpstat lists them. CUPS sets job-impressions only when its filters count
// pages; it drops the value lp offers, so a raw queue's jobs have 0 pages.
TEST_F(CupsSpoolerTest, JobListCarriesSizesPagesAndOwners) {
  ASSERT_TRUE(server_->addQueue("Office")) << server_->error();
  // size is the expected size: the submitted bytes rounded up to whole KiB, so 3000 becomes 3072,
  // 10 becomes 1024 and 204801 becomes 205824. id is filled in from submit.
  struct Submitted {
    const char *title;
    const char *owner;
    std::size_t bytes;
    std::vector<std::string> options;
    std::uint64_t size;
    std::uint32_t pages;
    int id = 0;
  };
  std::vector<Submitted> submitted = {
      {"Quarterly report", "alice", 3000, {}, 3 * 1024, 0},
      {"Memo", "bob", 10, {"job-impressions=7"}, 1024, 0},
      {"Big scan", "carol", 200 * 1024 + 1, {}, 201 * 1024, 0},
  };
  for (auto &job : submitted) {
    // Jobs are submitted held, which is why each must read back as JOB_STATUS_PAUSED.
    job.id = server_->submit("Office", job.title, job.owner, job.bytes, true, job.options);
    ASSERT_NE(0, job.id) << server_->lastOutput();
  }
  auto list = jobs("Office");
  ASSERT_EQ(submitted.size(), list.size());
  std::string lpstat = server_->lpstat({"-o", "Office"});
  // list[i] is compared with submitted[i], so the job list must come back in submission order.
  for (std::size_t i = 0; i < submitted.size(); ++i) {
    SCOPED_TRACE(submitted[i].title);
    EXPECT_EQ(static_cast<std::uint32_t>(submitted[i].id), list[i].id);
    EXPECT_EQ("Office", list[i].printer);
    EXPECT_EQ(submitted[i].title, list[i].document);
    EXPECT_EQ(submitted[i].owner, list[i].notifyName);
    EXPECT_EQ(submitted[i].size, list[i].size);
    EXPECT_EQ(submitted[i].pages, list[i].totalPages);
    EXPECT_EQ(JOB_STATUS_PAUSED, list[i].status);
    // lpstat -o: "Office-ID  OWNER  SIZE  DATE"
    std::string line =
        lpstat.substr(lpstat.find("Office-" + std::to_string(submitted[i].id) + " "));
    line = line.substr(0, line.find('\n'));
    EXPECT_NE(std::string::npos, line.find(std::string(" ") + submitted[i].owner + " "));
    // lpstat prints the rounded byte count between spaces, for example 3072 for the first job.
    EXPECT_NE(std::string::npos,
              line.find(std::string(" ").append(std::to_string(submitted[i].size)).append(" ")));
  }
  EXPECT_EQ(submitted.size(), info("Office").jobCount);
}

// ChangePrinter and RedirectPrinter change what lpstat reports.
TEST_F(CupsSpoolerTest, PrinterControlShowsInLpstat) {
  using namespace vltr::monitor;
  ASSERT_TRUE(server_->addQueue("Lab")) << server_->error();
  // The three held jobs give the purge step something to remove.
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(0, server_->submit("Lab", "Held " + std::to_string(i), "dave", 50, true));
  struct Step {
    const char *what;
    std::function<int()> operation;
    std::vector<std::string> lpstatArgs;
    const char *shows;    // in lpstat's output afterwards ("" = nothing)
    const char *notShown; // absent from it ("" = no check)
  };
  // The steps run in order on one queue, and each depends on the state the previous one left:
  // resume checks that disabled is gone after pause, on-line checks that not accepting is gone,
  // and purge checks that no Lab- job line remains. The second off-line step uses the lower-case
  // name and no action, and the second redirect repeats the same port; both must still report 1.
  const std::vector<Step> steps = {
      {"pause",
       [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PAUSE, 0); },
       {"-p", "Lab"},
       "disabled",
       ""},
      {"resume",
       [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_RESUME, 0); },
       {"-p", "Lab"},
       "enabled",
       "disabled"},
      {"off-line",
       [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOffline); },
       {"-a", "Lab"},
       "not accepting",
       ""},
      {"off-line again",
       [] { return ChangePrinter(nullptr, "lab", 0, kLineOffline); },
       {"-a", "Lab"},
       "not accepting",
       ""},
      {"on-line",
       [] { return ChangePrinter(nullptr, "Lab", kPrinterLineState, kLineOnline); },
       {"-a", "Lab"},
       "accepting requests",
       "not accepting"},
      {"redirect",
       [] { return RedirectPrinter("Lab", "vltrtest:/elsewhere"); },
       {"-v", "Lab"},
       "vltrtest:/elsewhere",
       "/dev/null"},
      {"redirect to the same port",
       [] { return RedirectPrinter("Lab", "vltrtest:/elsewhere"); },
       {"-v", "Lab"},
       "vltrtest:/elsewhere",
       ""},
      {"purge",
       [] { return ChangePrinter(nullptr, "Lab", PRINTER_CONTROL_PURGE, 0); },
       {"-o", "Lab"},
       "",
       "Lab-"},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(1, step.operation());
    std::string shown = server_->lpstat(step.lpstatArgs);
    EXPECT_NE(std::string::npos, shown.find(step.shows)) << shown;
    if (*step.notShown) {
      EXPECT_EQ(std::string::npos, shown.find(step.notShown)) << shown;
    }
  }
  // Every refusal logs a line beginning with vlTRPrintQHTML, as RefusalsAreLoggedWithTheirCodes
  // shows, so its absence means none of the steps logged a failure.
  EXPECT_EQ(std::string::npos, log().find("vlTRPrintQHTML")) << log();
  // Our own reader agrees, and the work-offline change touched nothing else.
  PrinterInfo after = info("Lab");
  // After resume and on-line, the status is 0 and the attributes are back to the plain queue bits;
  // the port is the redirect target, and purge left no jobs.
  EXPECT_EQ(0u, after.status);
  EXPECT_EQ(kQueueAttributes, after.attributes);
  EXPECT_EQ("vltrtest:/elsewhere", after.port);
  EXPECT_EQ(0u, after.jobCount);
}

// ChangePrintJob on queued and printing jobs, seen through lpstat. The queue
// is disabled so that released jobs stay queued where lpstat shows them.
TEST_F(CupsSpoolerTest, JobControlShowsInLpstat) {
  using namespace vltr::monitor;
  ASSERT_TRUE(server_->addQueue("Stopped")) << server_->error();
  // With the queue disabled nothing prints, so the unheld job stays pending for the checks that
  // follow.
  ASSERT_EQ(0, server_->client({"cupsdisable", "Stopped"}).exitCode);
  int pending = server_->submit("Stopped", "Pending.doc", "erin", 20, false);
  int held = server_->submit("Stopped", "Held.doc", "erin", 20, true);
  int doomed = server_->submit("Stopped", "Doomed.doc", "erin", 20, true);
  ASSERT_TRUE(pending && held && doomed) << server_->lastOutput();
  // lpstat -l shows job-hold-until-specified only for held jobs, so this confirms that the pending
  // job starts unheld.
  EXPECT_EQ(std::string::npos, lpstatJob("Stopped", pending).find("job-hold-until-specified"));

  EXPECT_EQ(1, ChangePrintJob(nullptr, "Stopped", "Pending.doc", pending, JOB_CONTROL_PAUSE));
  EXPECT_NE(std::string::npos, lpstatJob("Stopped", pending).find("job-hold-until-specified"));

  EXPECT_EQ(1, ChangePrintJob(nullptr, "Stopped", "Held.doc", held, JOB_CONTROL_RESUME));
  // Resume must leave the job in the queue and only drop its hold.
  std::string resumed = lpstatJob("Stopped", held);
  EXPECT_NE("", resumed);
  EXPECT_EQ(std::string::npos, resumed.find("job-hold-until-specified")) << resumed;

  EXPECT_EQ(1, ChangePrintJob(nullptr, "Stopped", "Doomed.doc", doomed, JOB_CONTROL_DELETE));
  EXPECT_EQ("", lpstatJob("Stopped", doomed));
  // The delete removed only its own job; the resumed job is still listed.
  EXPECT_NE("", lpstatJob("Stopped", held));

  // A job being printed starts again from the beginning.
  ASSERT_TRUE(server_->addBackendQueue("Slow")) << server_->error();
  int printing = server_->submit("Slow", "Restart.doc", "erin", 20, false);
  // backendRuns counts how many times the queue's backend has started; waiting for 1 ensures the
  // job is printing before the restart.
  ASSERT_TRUE(vltr::test::waitFor([&] { return server_->backendRuns("Slow") == 1; }));
  EXPECT_EQ(1, ChangePrintJob(nullptr, "Slow", "Restart.doc", printing, JOB_CONTROL_RESTART));
  EXPECT_TRUE(vltr::test::waitFor([&] { return server_->backendRuns("Slow") == 2; }));
  EXPECT_NE("", lpstatJob("Slow", printing));

  // A finished job whose files CUPS kept comes back to the queue.
  server_->release("Slow");
  ASSERT_TRUE(vltr::test::waitFor([&] { return lpstatJob("Slow", printing).empty(); }));
  // The release above let the job finish and leave the list. Holding again before the restart
  // keeps the restarted job printing, and so still listed, when lpstatJob is checked.
  server_->hold("Slow");
  EXPECT_EQ(1, ChangePrintJob(nullptr, "Slow", "Restart.doc", printing, JOB_CONTROL_RESTART));
  EXPECT_NE("", lpstatJob("Slow", printing));
  EXPECT_TRUE(vltr::test::waitFor([&] { return server_->backendRuns("Slow") == 3; }));
  // As in PrinterControlShowsInLpstat, no operation here may have logged a failure line.
  EXPECT_EQ(std::string::npos, log().find("vlTRPrintQHTML")) << log();
}

// Refusals become 0 and the operation's own log line with the error code.
TEST_F(CupsSpoolerTest, RefusalsAreLoggedWithTheirCodes) {
  using namespace vltr::monitor;
  ASSERT_TRUE(server_->addQueue("Front")) << server_->error();
  ASSERT_TRUE(server_->addQueue("Back")) << server_->error();
  // Back's held job supplies an id that exists but belongs to another printer.
  int backJob = server_->submit("Back", "Other.doc", "fred", 20, true);
  ASSERT_NE(0, backJob);
  int finished = server_->submit("Front", "Done.doc", "fred", 20, false);
  // The Front job is submitted unheld and waited out, so its id names a job that has left the
  // queue.
  ASSERT_TRUE(vltr::test::waitFor([&] { return lpstatJob("Front", finished).empty(); }));

  struct Case {
    const char *what;
    std::function<int()> operation;
    std::string logLine;
  };
  // Unknown printers log Error 1801 and job refusals log Error 87; the last case matches only up
  // to Error, leaving the code CUPS returns unchecked.
  const std::vector<Case> cases = {
      {"unknown printer", [] { return ChangePrinter(nullptr, "Ghost", PRINTER_CONTROL_PAUSE, 0); },
       "vlTRPrintQHTML ChangePrinter: Unable to open the printer Ghost. Error 1801"},
      {"redirect of an unknown printer",
       [] { return RedirectPrinter("Ghost", "file:///dev/null"); },
       "vlTRPrintQHTML RedirectPrinter: Unable to open the printer Ghost. Error 1801"},
      {"job that never was",
       [] { return ChangePrintJob(nullptr, "Front", "Nothing.doc", 99999, JOB_CONTROL_DELETE); },
       "vlTRPrintQHTML ChangePrintJob: Cannot delete the print job Nothing.doc on printer Front. "
       "Error 87"},
      {"job of another printer",
       [&] { return ChangePrintJob(nullptr, "Front", "Other.doc", backJob, JOB_CONTROL_PAUSE); },
       "vlTRPrintQHTML ChangePrintJob: Cannot pause the print job Other.doc on printer Front. "
       "Error 87"},
      {"job that has left the queue",
       [&] { return ChangePrintJob(nullptr, "Front", "Done.doc", finished, JOB_CONTROL_RESUME); },
       "vlTRPrintQHTML ChangePrintJob: Cannot continue/resume the print job Done.doc on printer "
       "Front. Error 87"},
      {"redirect to a port CUPS refuses", [] { return RedirectPrinter("Front", "LPT1:"); },
       "vlTRPrintQHTML RedirectPrinter: Unable to set new printer information for printer Front. "
       "Error "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Every refusal returns 0 and writes its own line naming the operation.
    EXPECT_EQ(0, c.operation());
    EXPECT_NE(std::string::npos, log().find(c.logLine)) << log();
  }
  // Back's job survives the pause attempted through Front, and Front keeps the /dev/null device
  // that addQueue gave it, because the LPT1: redirect was refused.
  EXPECT_NE("", lpstatJob("Back", backJob)); // untouched
  EXPECT_NE(std::string::npos, server_->lpstat({"-v", "Front"}).find("/dev/null"));
}

// A handle opened with the default (use) access may control jobs but not
// the printer, and a caller's handle stays usable after the operations.
TEST_F(CupsSpoolerTest, AccessMaskAndCallerHandles) {
  using namespace vltr::monitor;
  ASSERT_TRUE(server_->addQueue("Desk")) << server_->error();
  int job = server_->submit("Desk", "Mine.doc", "gina", 20, true);
  std::unique_ptr<Printer> user;
  // Access 0 is the default use access; the lower-case name resolves to the queue's own spelling,
  // Desk.
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("desk", 0, &user));
  EXPECT_EQ("Desk", user->name());
  // Controlling the printer through this handle is refused with SPOOLER_ERROR_ACCESS_DENIED.
  // ChangePrinter given this handle returns 0 and logs Error 5, and lpstat confirms the queue was
  // not disabled.
  EXPECT_EQ(SPOOLER_ERROR_ACCESS_DENIED, user->control(PRINTER_CONTROL_PAUSE));
  EXPECT_EQ(0, ChangePrinter(user.get(), "Desk", PRINTER_CONTROL_PAUSE, 0));
  EXPECT_NE(std::string::npos, log().find("ChangePrinter: Cannot pause the printer Desk. Error 5"));
  EXPECT_EQ(std::string::npos, server_->lpstat({"-p", "Desk"}).find("disabled"));

  std::unique_ptr<Printer> admin;
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("Desk", PRINTER_ALL_ACCESS, &admin));
  // The caller's full-access handle is passed to both operations, and it must still read
  // afterwards, showing the queue paused.
  EXPECT_EQ(1, ChangePrinter(admin.get(), "Desk", PRINTER_CONTROL_PAUSE, 0));
  EXPECT_EQ(1, ChangePrintJob(admin.get(), "Desk", "Mine.doc", job, JOB_CONTROL_DELETE));
  PrinterInfo still;
  EXPECT_EQ(SPOOLER_OK, admin->readInfo(&still)); // the caller's handle is still open
  EXPECT_EQ(PRINTER_STATUS_PAUSED, still.status);
  EXPECT_EQ("", lpstatJob("Desk", job));
}

// Handles opened from a snapshot read it without requests, and read live
// once the printer has been changed through any of them.
TEST_F(CupsSpoolerTest, SnapshotHandlesReadLiveAfterAChange) {
  // A server without queues answers "not found"; that is an empty spooler.
  Snapshot empty;
  // A fresh server in this fixture has no queues yet, so both a snapshot and an enumeration must
  // succeed and come back empty.
  EXPECT_EQ(SPOOLER_OK, spooler_->takeSnapshot(&empty));
  EXPECT_TRUE(empty.printers.empty());
  std::vector<PrinterInfo> listed;
  EXPECT_EQ(SPOOLER_OK, spooler_->enumPrinters(&listed));
  EXPECT_TRUE(listed.empty());

  ASSERT_TRUE(server_->addQueue("Alpha")) << server_->error();
  ASSERT_TRUE(server_->addQueue("Beta")) << server_->error();
  int job = server_->submit("Beta", "B.doc", "hal", 2048, true);
  auto snapshot = std::make_shared<Snapshot>();
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(snapshot.get()));
  ASSERT_EQ(2u, snapshot->printers.size());
  ASSERT_EQ(1u, snapshot->jobs.size());
  EXPECT_EQ("Beta", snapshot->jobs[0].printer);
  ASSERT_EQ(SPOOLER_OK, spooler_->enumPrinters(&listed));
  // The listing order is checked: Alpha first, then Beta with its one held job.
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ("Alpha", listed[0].name);
  EXPECT_EQ(1u, listed[1].jobCount);
  EXPECT_EQ(static_cast<std::uint32_t>(job), snapshot->jobs[0].id);

  std::unique_ptr<Printer> alpha;
  std::unique_ptr<Printer> ghost;
  // Opening against a snapshot fails with SPOOLER_ERROR_INVALID_PRINTER_NAME for a name the
  // snapshot does not list, and it matches alpha to Alpha regardless of case.
  EXPECT_EQ(SPOOLER_ERROR_INVALID_PRINTER_NAME,
            spooler_->openPrinter("Ghost", PRINTER_ALL_ACCESS, snapshot, &ghost));
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("alpha", PRINTER_ALL_ACCESS, snapshot, &alpha));
  // A change made behind the snapshot's back is not seen...
  ASSERT_EQ(0, server_->client({"cupsreject", "Alpha"}).exitCode);
  PrinterInfo read;
  ASSERT_EQ(SPOOLER_OK, alpha->readInfo(&read));
  // A live read would show the cupsreject as PRINTER_ATTRIBUTE_WORK_OFFLINE, so finding that bit
  // clear shows the handle still reads from the snapshot.
  EXPECT_EQ(0u, read.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE);
  // ...but one made through a handle is, also by handles opened afterwards.
  EXPECT_EQ(1, vltr::monitor::ChangePrinter(alpha.get(), "Alpha", PRINTER_CONTROL_PAUSE, 0));
  ASSERT_EQ(SPOOLER_OK, alpha->readInfo(&read));
  EXPECT_EQ(PRINTER_STATUS_PAUSED, read.status);
  // After a change through the handle, reads are live: the status shows the pause, and the
  // work-offline bit now reveals the earlier cupsreject that the snapshot had hidden.
  EXPECT_NE(0u, read.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE);
  std::unique_ptr<Printer> again;
  // A handle opened afterwards from the same snapshot, even with access 0, also reads live.
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("Alpha", 0, snapshot, &again));
  ASSERT_EQ(SPOOLER_OK, again->readInfo(&read));
  EXPECT_EQ(PRINTER_STATUS_PAUSED, read.status);
}

// A sweep that holds some queues' jobs gets theirs complete from the one
// Get-Jobs answer and keeps none of the others, whose handles read live.
TEST_F(CupsSpoolerTest, SnapshotHoldsOnlyTheJobsAskedFor) {
  ASSERT_TRUE(server_->addQueue("Alpha")) << server_->error();
  ASSERT_TRUE(server_->addQueue("Beta")) << server_->error();
  const int alphaJob = server_->submit("Alpha", "A.doc", "hal", 10, true);
  const int betaFirst = server_->submit("Beta", "B1.doc", "hal", 10, true);
  const int betaSecond = server_->submit("Beta", "B2.doc", "ann", 10, true);
  ASSERT_TRUE(alphaJob > 0 && betaFirst > 0 && betaSecond > 0) << server_->lastOutput();
  auto snapshot = std::make_shared<Snapshot>();
  // The name is given in capitals and still matches Beta, so queue names here compare without
  // regard to case.
  snapshot->holdJobsOnlyOf({"BETA"});
  ASSERT_EQ(SPOOLER_OK, spooler_->takeSnapshot(snapshot.get()));
  ASSERT_EQ(2u, snapshot->printers.size());
  // The snapshot holds only Beta's two jobs, in submission order, yet Alpha's printer record still
  // counts its one job.
  ASSERT_EQ(2u, snapshot->jobs.size());
  EXPECT_EQ(static_cast<std::uint32_t>(betaFirst), snapshot->jobs[0].id);
  EXPECT_EQ("B2.doc", snapshot->jobs[1].document);
  EXPECT_EQ("Beta", snapshot->jobs[1].printer);
  EXPECT_EQ(1u, snapshot->findPrinter("Alpha")->jobCount);
  std::unique_ptr<Printer> alpha;
  ASSERT_EQ(SPOOLER_OK, spooler_->openPrinter("Alpha", PRINTER_ALL_ACCESS, snapshot, &alpha));
  std::vector<JobInfo> jobs;
  // The snapshot did not hold Alpha's jobs, so this handle reads them live and finds Alpha's one
  // job.
  ASSERT_EQ(SPOOLER_OK, alpha->readJobs(&jobs));
  ASSERT_EQ(1u, jobs.size());
  EXPECT_EQ(static_cast<std::uint32_t>(alphaJob), jobs[0].id);
}

// With a policy that lets only @SYSTEM read anything, the sweep's bulk reads
// fall back to libcups's authentication, which proves root by its peer
// credentials over the local socket.
TEST(CupsSpoolerPolicy, RootReadsAndChangesUnderAStrictPolicy) {
  if (!CupsServer::installed())
    GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
  // This server's configuration limits every operation to @SYSTEM users.
  CupsServer server("DefaultPolicy strict\n"
                    "<Policy strict>\n"
                    "  <Limit All>\n"
                    "    AuthType Default\n"
                    "    Require user @SYSTEM\n"
                    "    Order deny,allow\n"
                    "  </Limit>\n"
                    "</Policy>\n");
  ASSERT_TRUE(server.started()) << server.error();
  ASSERT_TRUE(server.addQueue("Guarded")) << server.error();
  // The job is submitted with root as its owner, which the policy allows.
  ASSERT_NE(0, server.submit("Guarded", "Secret.doc", "root", 10, true)) << server.lastOutput();
  // The policy is in force: another user cannot even list the queue.
  auto stranger = vltr::test::runProcess(
      {"runuser", "-u", "nobody", "--", "lpstat", "-h", server.socketPath(), "-p", "Guarded"});
  EXPECT_EQ(std::string::npos, stranger.out.find("Guarded")) << stranger.out << stranger.err;
  EXPECT_NE("", stranger.err);
  // An error that is not about a missing server shows that the refusal comes from the policy.
  EXPECT_EQ(std::string::npos, stranger.err.find("not running")) << stranger.err;
  // The snapshot and the pause below must both succeed under the same policy.
  auto spooler = makeSpooler(server.spoolerSetting());
  Snapshot snapshot;
  ASSERT_EQ(SPOOLER_OK, spooler->takeSnapshot(&snapshot));
  ASSERT_EQ(1u, snapshot.printers.size());
  ASSERT_EQ(1u, snapshot.jobs.size());
  EXPECT_EQ("Secret.doc", snapshot.jobs[0].document);
  std::unique_ptr<Printer> printer;
  ASSERT_EQ(SPOOLER_OK, spooler->openPrinter("Guarded", PRINTER_ALL_ACCESS, &printer));
  EXPECT_EQ(SPOOLER_OK, printer->control(PRINTER_CONTROL_PAUSE));
  EXPECT_NE(std::string::npos, server.lpstat({"-p", "Guarded"}).find("disabled"));
}

// A server that accepts but never answers costs one time-out, not a hang;
// a server that is not there fails at once.
TEST(CupsSpoolerTimeout, SilentOrMissingServerFailsInBoundedTime) {
  TempDir dir;
  std::string path = dir.file("silent.sock");
  // The socket listens but never accepts or answers, so a client's connect can complete into the
  // backlog of 8 and then wait for a reply that never comes.
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
  ASSERT_EQ(0, listen(listener, 8));

  // The process-wide timeout is lowered for the two cases, and the previous value is restored
  // afterwards so that later tests keep theirs.
  int previous = cupsTimeout();
  setCupsTimeout(800);
  struct Case {
    std::string setting;
    int error;
  };
  // A silent socket must end in SPOOLER_ERROR_TIMEOUT, and a socket path with nothing bound to it
  // must end in SPOOLER_ERROR_SERVER_UNAVAILABLE.
  const std::vector<Case> cases = {
      {"cups:" + path, SPOOLER_ERROR_TIMEOUT},
      {"cups:" + dir.file("absent.sock"), SPOOLER_ERROR_SERVER_UNAVAILABLE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    auto spooler = makeSpooler(c.setting);
    ASSERT_TRUE(spooler);
    auto started = std::chrono::steady_clock::now();
    Snapshot snapshot;
    EXPECT_EQ(c.error, spooler->takeSnapshot(&snapshot));
    std::unique_ptr<Printer> printer;
    EXPECT_EQ(c.error, spooler->openPrinter("Any", PRINTER_ALL_ACCESS, &printer));
    // The snapshot and the open together must fail within 8 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  }
  setCupsTimeout(previous);
  close(listener);
}
