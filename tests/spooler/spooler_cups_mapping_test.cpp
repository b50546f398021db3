// The CUPS mapping without a server: what a printer and a job read from an
// IPP answer become in the spooler's codes (the tables of
// spooler/README.md).
#include "spooler/cups_mapping.h"

#include <gtest/gtest.h>

using namespace vltr::spooler;
using namespace vltr::spooler::cups;

namespace {

// Each case pairs a raw printer read from an IPP answer with the status and attribute words
// printerInfoOf must build from it.
TEST(CupsMapping, PrinterFields) {
  struct Case {
    const char *what;
    RawPrinter raw;
    std::uint32_t status;
    std::uint32_t attributes;
  };
  // Builds a printer named Lab with the given state and reasons; every other field keeps its
  // default.
  auto printer = [](int state, std::vector<std::string> reasons) {
    RawPrinter raw;
    raw.name = "Lab";
    raw.state = state;
    raw.reasons = std::move(reasons);
    return raw;
  };
  RawPrinter refusing = printer(kPrinterIdle, {});
  // Not accepting jobs is expected to show only as an attribute; the status stays 0.
  refusing.acceptingJobs = false;
  RawPrinter refusingShared = refusing;
  refusingShared.shared = true;
  // Expected to give NETWORK and DEFAULT without LOCAL, and none of its type bits may reach the
  // status word.
  RawPrinter remoteDefault = printer(kPrinterIdle, {});
  remoteDefault.printerType = 0x2 | 0x20000;
  RawPrinter localDefaultShared = printer(kPrinterIdle, {});
  localDefaultShared.printerType = 0x20000 | 0x4; // the default bit among others
  localDefaultShared.shared = true;

  // Reason words ending in -warning, -report or -error map to the same status bit, while an
  // unknown reason counts only when it ends in -error and then sets PRINTER_STATUS_ERROR.
  const std::vector<Case> cases = {
      {"idle and accepting", printer(kPrinterIdle, {"none"}), 0, PRINTER_ATTRIBUTE_LOCAL},
      {"stopped", printer(kPrinterStopped, {"paused"}), PRINTER_STATUS_PAUSED,
       PRINTER_ATTRIBUTE_LOCAL},
      {"processing with a jam", printer(kPrinterProcessing, {"media-jam-error"}),
       PRINTER_STATUS_PRINTING | PRINTER_STATUS_PAPER_JAM, PRINTER_ATTRIBUTE_LOCAL},
      {"every severity of a known reason",
       printer(kPrinterIdle, {"toner-low-warning", "door-open-report", "offline-report"}),
       PRINTER_STATUS_TONER_LOW | PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_OFFLINE,
       PRINTER_ATTRIBUTE_LOCAL},
      {"unknown reasons: only -error is a fault",
       printer(kPrinterIdle, {"connecting-to-device", "spool-area-full-error"}),
       PRINTER_STATUS_ERROR, PRINTER_ATTRIBUTE_LOCAL},
      {"not accepting jobs is work off-line", refusing, 0,
       PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE},
      {"shared and not accepting are independent", refusingShared, 0,
       PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE | PRINTER_ATTRIBUTE_SHARED},
      {"remote default queue: its type bits stay out of the status", remoteDefault, 0,
       PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_DEFAULT},
      {"local default shared queue", localDefaultShared, 0,
       PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_SHARED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The name is copied unchanged in every case.
    const PrinterInfo info = printerInfoOf(c.raw);
    EXPECT_EQ(c.status, info.status);
    EXPECT_EQ(c.attributes, info.attributes);
    EXPECT_EQ("Lab", info.name);
  }

  RawPrinter full = printer(kPrinterIdle, {});
  // The device URI becomes the port and the queued job count becomes jobCount.
  full.deviceUri = "socket://backup:9100";
  full.queuedJobCount = 7;
  const PrinterInfo info = printerInfoOf(full);
  EXPECT_EQ("socket://backup:9100", info.port);
  EXPECT_EQ(7u, info.jobCount);
}

// A job's status comes from its own state and reasons plus the printer's status word passed
// alongside it.
TEST(CupsMapping, JobFields) {
  struct Case {
    const char *what;
    int state;
    std::vector<std::string> reasons;
    std::uint32_t printerStatus;
    std::uint32_t status;
  };
  // Printer faults reach only a processing or stopped job (a jam on a stopped job means user
  // intervention), a held job stays PAUSED even with job-printing left over, and an unknown -error
  // reason sets JOB_STATUS_ERROR.
  const std::vector<Case> cases = {
      {"pending", kJobPending, {"none"}, 0, 0},
      {"held", kJobHeld, {"job-hold-until-specified"}, 0, JOB_STATUS_PAUSED},
      {"held, job-printing lingering", kJobHeld, {"job-printing"}, 0, JOB_STATUS_PAUSED},
      {"incoming", kJobPending, {"job-incoming"}, 0, JOB_STATUS_SPOOLING},
      {"printing on a printer that is off-line and out of paper",
       kJobProcessing,
       {"job-printing"},
       PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PAPER_OUT,
       JOB_STATUS_PRINTING | JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT},
      {"stopped on a jammed printer",
       kJobStopped,
       {},
       PRINTER_STATUS_PAPER_JAM,
       JOB_STATUS_PRINTING | JOB_STATUS_USER_INTERVENTION},
      {"printer faults do not touch a waiting job", kJobPending, {}, PRINTER_STATUS_PAPER_JAM, 0},
      {"canceled", kJobCanceled, {}, 0, JOB_STATUS_DELETED},
      {"aborted", kJobAborted, {"aborted-by-system"}, 0, JOB_STATUS_DELETED | JOB_STATUS_ERROR},
      {"completed", kJobCompleted, {}, 0, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE},
      {"an unknown -error reason", kJobPending, {"filter-crashed-error"}, 0, JOB_STATUS_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Built fresh for each case so no field carries over from the previous one.
    RawJob raw;
    raw.id = 12;
    raw.state = c.state;
    raw.reasons = c.reasons;
    EXPECT_EQ(c.status, jobInfoOf(raw, c.printerStatus).status);
  }

  RawJob raw;
  raw.id = 12;
  raw.name = "report.pdf";
  raw.user = "ann";
  raw.printer = "Lab";
  // Sizes arrive in kilo-octets and are multiplied by 1024: 3 becomes 3072 bytes.
  raw.kOctets = 3;
  raw.impressions = 5;
  JobInfo job = jobInfoOf(raw, 0);
  EXPECT_EQ(12u, job.id);
  EXPECT_EQ("report.pdf", job.document);
  // The job's user becomes notifyName.
  EXPECT_EQ("ann", job.notifyName);
  EXPECT_EQ("Lab", job.printer);
  EXPECT_EQ(3u * 1024, job.size);
  EXPECT_EQ(5u, job.totalPages);

  // A server that sends a negative count gives no size and no pages.
  raw.kOctets = -1;
  raw.impressions = -4;
  job = jobInfoOf(raw, 0);
  EXPECT_EQ(0u, job.size);
  EXPECT_EQ(0u, job.totalPages);
}

TEST(CupsMapping, JobQueueFieldsOfThePages) {
  // Each row gives a raw priority, pages completed and creation time, and the values jobInfoOf
  // must make of them.
  struct Case {
    int priority, completed;
    long long created;
    std::uint32_t wantPriority, wantPrinted;
    std::int64_t wantSubmitted;
  } cases[] = {
      {50, 2, 1700000000, 50, 2, 1700000000}, // the CUPS default priority
      {100, 0, 0, 99, 0, 0},                  // CUPS's highest is shown as "High"
      {1, -3, -5, 1, 0, 0},                   // negative counts and times are none
      {0, 0, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    RawJob raw;
    raw.priority = c.priority;
    raw.impressionsCompleted = c.completed;
    raw.createdAt = c.created;
    const JobInfo job = jobInfoOf(raw, 0);
    EXPECT_EQ(job.priority, c.wantPriority) << c.priority;
    EXPECT_EQ(job.pagesPrinted, c.wantPrinted) << c.completed;
    EXPECT_EQ(job.submitted, c.wantSubmitted) << c.created;
  }
  RawPrinter printer;
  printer.name = "Lab";
  // A printer that is not shared has no share name; a shared one is shared under its own name.
  EXPECT_EQ(printerInfoOf(printer).shareName, "");
  printer.shared = true;
  EXPECT_EQ(printerInfoOf(printer).shareName, "Lab");
}

} // namespace
