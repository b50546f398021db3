// CUPS printer and job states onto the spooler's status and attribute bits.
// The table these functions implement is in README.md beside this file.
//
// The back end reads each IPP answer into the Raw types below, field by
// field as CUPS names them, and this file alone turns them into the
// spooler's PrinterInfo and JobInfo.
#pragma once

#include "spooler/spooler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vltr::spooler::cups {

// printer-state and job-state values (RFC 8011).
inline constexpr int kPrinterIdle = 3;
inline constexpr int kPrinterProcessing = 4;
inline constexpr int kPrinterStopped = 5;
inline constexpr int kJobPending = 3;
inline constexpr int kJobHeld = 4;
inline constexpr int kJobProcessing = 5;
inline constexpr int kJobStopped = 6;
inline constexpr int kJobCanceled = 7;
inline constexpr int kJobAborted = 8;
inline constexpr int kJobCompleted = 9;

// One printer group of a CUPS-Get-Printers or Get-Printer-Attributes answer.
// Attributes the answer leaves out keep these defaults.
struct RawPrinter {
  std::string name;                 // printer-name
  std::string deviceUri;            // device-uri
  int state = kPrinterIdle;         // printer-state
  std::vector<std::string> reasons; // printer-state-reasons
  bool acceptingJobs = true;        // printer-is-accepting-jobs
  int printerType = 0;              // printer-type bits
  bool shared = false;              // printer-is-shared
  std::uint32_t queuedJobCount = 0; // queued-job-count
};

// One job group of a Get-Jobs answer.
struct RawJob {
  std::uint32_t id = 0;             // job-id
  std::string name;                 // job-name
  std::string user;                 // job-originating-user-name
  std::string printer;              // last path segment of job-printer-uri
  int state = kJobPending;          // job-state
  std::vector<std::string> reasons; // job-state-reasons
  int kOctets = 0;                  // job-k-octets
  int impressions = 0;              // job-impressions
  int impressionsCompleted = 0;     // job-impressions-completed
  int priority = 50;                // job-priority (1..100)
  long long createdAt = 0;          // time-at-creation
};

// The printer as the spooler interface shows it.
PrinterInfo printerInfoOf(const RawPrinter &raw);

// The job as the spooler interface shows it; printerStatus is the status
// bits of the job's printer.
JobInfo jobInfoOf(const RawJob &raw, std::uint32_t printerStatus);

// printer-state (3 idle, 4 processing, 5 stopped) and printer-state-reasons.
std::uint32_t printerStatusBits(int printerState, const std::vector<std::string> &reasons);

// printer-is-accepting-jobs, printer-type and printer-is-shared.
std::uint32_t printerAttributeBits(bool acceptingJobs, int printerType, bool shared);

// job-state (3 pending ... 9 completed) and job-state-reasons; printerStatus
// is the job's printer, whose faults a job being printed shares.
std::uint32_t jobStatusBits(int jobState, const std::vector<std::string> &reasons,
                            std::uint32_t printerStatus);

// The keyword of a state reason without its -error, -warning or -report.
std::string reasonKeyword(const std::string &reason);

} // namespace vltr::spooler::cups
