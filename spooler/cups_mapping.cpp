// The CUPS-to-spooler mapping of README.md. Kept free of libcups so that the
// table reads as data.
#include "spooler/cups_mapping.h"

#include <algorithm>
#include <string_view>

namespace vltr::spooler::cups {

namespace {

// One table row: a reason keyword and the status bits it adds. A bits value of 0 marks a keyword
// that is known but adds nothing, so it still counts as known.
struct ReasonBits {
  std::string_view keyword;
  std::uint32_t bits;
};

// Printer-state-reason keywords (any severity) and the status bits they set.
constexpr ReasonBits kPrinterReasons[] = {
    {"media-jam", PRINTER_STATUS_PAPER_JAM},
    {"media-empty", PRINTER_STATUS_PAPER_OUT},
    {"media-needed", PRINTER_STATUS_PAPER_OUT},
    {"input-tray-missing", PRINTER_STATUS_PAPER_PROBLEM},
    {"output-area-full", PRINTER_STATUS_OUTPUT_BIN_FULL},
    {"toner-empty", PRINTER_STATUS_NO_TONER},
    {"marker-supply-empty", PRINTER_STATUS_NO_TONER},
    {"toner-low", PRINTER_STATUS_TONER_LOW},
    {"marker-supply-low", PRINTER_STATUS_TONER_LOW},
    {"door-open", PRINTER_STATUS_DOOR_OPEN},
    {"cover-open", PRINTER_STATUS_DOOR_OPEN},
    {"interlock-open", PRINTER_STATUS_DOOR_OPEN},
    {"offline", PRINTER_STATUS_OFFLINE},
    {"shutdown", PRINTER_STATUS_NOT_AVAILABLE},
    {"paused", PRINTER_STATUS_PAUSED},
};

// Job-state-reason keywords and the job status bits they set.
constexpr ReasonBits kJobReasons[] = {
    {"job-incoming", JOB_STATUS_SPOOLING},       {"job-data-insufficient", JOB_STATUS_SPOOLING},
    {"job-printing", JOB_STATUS_PRINTING},       {"job-restartable", 0},
    {"aborted-by-system", JOB_STATUS_ERROR},     {"job-completed-with-errors", JOB_STATUS_ERROR},
    {"document-format-error", JOB_STATUS_ERROR}, {"document-unprintable-error", JOB_STATUS_ERROR},
    {"document-access-error", JOB_STATUS_ERROR}, {"unsupported-document-format", JOB_STATUS_ERROR},
};

// Printer faults that stop the job being printed, as the job sees them.
constexpr std::uint32_t kInterventionFaults =
    PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_PROBLEM | PRINTER_STATUS_OUTPUT_BIN_FULL |
    PRINTER_STATUS_NO_TONER | PRINTER_STATUS_DOOR_OPEN;

// A tail longer than text gives false before substr is reached, so the size subtraction cannot
// wrap around.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

// Only the first suffix that matches is removed, tried in the order -error, -warning, -report.
// "media-jam-error" gives "media-jam"; a reason without any of these suffixes comes back
// unchanged.
std::string reasonKeyword(const std::string &reason) {
  for (std::string_view suffix : {"-error", "-warning", "-report"})
    if (endsWith(reason, suffix))
      return reason.substr(0, reason.size() - suffix.size());
  return reason;
}

// printer-state sets the base bit: stopped (5) gives PAUSED, processing (4) gives PRINTING, and
// idle (3) or any other value gives nothing. Each reason then adds bits.
std::uint32_t printerStatusBits(int printerState, const std::vector<std::string> &reasons) {
  std::uint32_t bits = 0;
  if (printerState == kPrinterStopped)
    bits |= PRINTER_STATUS_PAUSED;
  else if (printerState == kPrinterProcessing)
    bits |= PRINTER_STATUS_PRINTING;
  for (const auto &reason : reasons) {
    std::string keyword = reasonKeyword(reason);
    bool known = false;
    // Every entry is compared, so known is set if any row matched, including rows whose bits are
    // 0.
    for (const auto &entry : kPrinterReasons) {
      if (keyword == entry.keyword) {
        bits |= entry.bits;
        known = true;
      }
    }
    // Only the -error severity marks an unknown reason as a fault: CUPS
    // itself reports many bare keywords (connecting-to-device,
    // cups-waiting-for-job-completed ...) that are not faults.
    if (!known && endsWith(reason, "-error"))
      bits |= PRINTER_STATUS_ERROR;
  }
  return bits;
}

// For example, a printerType of 0x20002 that is shared and not accepting jobs gives
// NETWORK|DEFAULT|SHARED|WORK_OFFLINE. A type without bit 0x2 gives LOCAL instead of NETWORK.
std::uint32_t printerAttributeBits(bool acceptingJobs, int printerType, bool shared) {
  constexpr int kCupsPrinterRemote = 0x2;
  constexpr int kCupsPrinterDefault = 0x20000;
  std::uint32_t bits =
      (printerType & kCupsPrinterRemote) ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL;
  if (printerType & kCupsPrinterDefault)
    bits |= PRINTER_ATTRIBUTE_DEFAULT;
  if (shared)
    bits |= PRINTER_ATTRIBUTE_SHARED;
  if (!acceptingJobs)
    bits |= PRINTER_ATTRIBUTE_WORK_OFFLINE;
  return bits;
}

std::uint32_t jobStatusBits(int jobState, const std::vector<std::string> &reasons,
                            std::uint32_t printerStatus) {
  std::uint32_t bits = 0;
  switch (jobState) {
  case kJobHeld:
    bits |= JOB_STATUS_PAUSED;
    break;
  case kJobProcessing:
  // A stopped job is treated like one being processed, so it also takes on its printer's faults
  // below.
  case kJobStopped: // stopped while processing
    bits |= JOB_STATUS_PRINTING;
    if (printerStatus & PRINTER_STATUS_OFFLINE)
      bits |= JOB_STATUS_OFFLINE;
    if (printerStatus & PRINTER_STATUS_PAPER_OUT)
      bits |= JOB_STATUS_PAPEROUT;
    // A printer with PAPER_JAM gives the job USER_INTERVENTION. PAPER_OUT is not among
    // kInterventionFaults, so it sets only JOB_STATUS_PAPEROUT.
    if (printerStatus & kInterventionFaults)
      bits |= JOB_STATUS_USER_INTERVENTION;
    if (printerStatus & PRINTER_STATUS_ERROR)
      bits |= JOB_STATUS_ERROR;
    break;
  case kJobCanceled:
    bits |= JOB_STATUS_DELETED;
    break;
  case kJobAborted:
    bits |= JOB_STATUS_DELETED | JOB_STATUS_ERROR;
    break;
  case kJobCompleted:
    bits |= JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
    break;
  default: // pending
    break;
  }
  // Job reasons are compared whole, without reasonKeyword, so the table lists them with their
  // suffixes. An unlisted reason ending in -error still adds JOB_STATUS_ERROR.
  for (const auto &reason : reasons) {
    bool known = false;
    for (const auto &entry : kJobReasons) {
      if (reason == entry.keyword) {
        // job-printing lingers on a job that a hold has stopped.
        if (entry.bits != JOB_STATUS_PRINTING || jobState == kJobProcessing)
          bits |= entry.bits;
        known = true;
      }
    }
    if (!known && endsWith(reason, "-error"))
      bits |= JOB_STATUS_ERROR;
  }
  return bits;
}

// shareName is filled only for a shared printer, and then it is the printer name. The port is the
// device URI.
PrinterInfo printerInfoOf(const RawPrinter &raw) {
  PrinterInfo info;
  info.name = raw.name;
  info.port = raw.deviceUri;
  info.status = printerStatusBits(raw.state, raw.reasons);
  info.attributes = printerAttributeBits(raw.acceptingJobs, raw.printerType, raw.shared);
  if (raw.shared)
    info.shareName = raw.name;
  info.jobCount = raw.queuedJobCount;
  return info;
}

JobInfo jobInfoOf(const RawJob &raw, std::uint32_t printerStatus) {
  JobInfo info;
  info.id = raw.id;
  info.printer = raw.printer;
  info.document = raw.name;
  info.notifyName = raw.user;
  info.status = jobStatusBits(raw.state, raw.reasons, printerStatus);
  // CUPS rounds the size up to whole kilobytes; a negative count is none.
  info.size = static_cast<std::uint64_t>(std::max(raw.kOctets, 0)) * 1024;
  info.totalPages = static_cast<std::uint32_t>(std::max(raw.impressions, 0));
  info.pagesPrinted = static_cast<std::uint32_t>(std::max(raw.impressionsCompleted, 0));
  // Priorities outside 1..99 are pulled to the nearest end, so a job-priority of 100 reads as 99.
  info.priority = static_cast<std::uint32_t>(std::clamp(raw.priority, 1, 99));
  // A negative creation time reads as 0.
  info.submitted = std::max(raw.createdAt, 0LL);
  return info;
}

} // namespace vltr::spooler::cups
