// The printer and job control operations. They keep no state: concurrent
// calls on one printer are ordered by the spooler.
#include "monitor/printer_control.h"

#include "foundation/vlTRLog.h"

#include <memory>

namespace vltr::monitor {

using spooler::Printer;
using spooler::PrinterInfo;

// Every failure line written here carries this module name, whether the caller is an automatic
// response or a print queue page.
static constexpr const char *kModule = "vlTRPrintQHTML";

// When a printer is given, it is used and not owned. Otherwise the printer is opened into the
// caller's opened pointer, which closes it when the caller's frame ends. Null means the open
// already failed and was logged, so callers just return 0.
static Printer *useOrOpen(Printer *given, const std::string &printerName, const char *function,
                          std::unique_ptr<Printer> *opened);
static const char *jobActionText(std::uint32_t jobControl);
static const char *printerActionText(std::uint32_t command);

// The caller's printer, or one opened here (owned by opened); null after
// logging when it cannot be opened.
static Printer *useOrOpen(Printer *given, const std::string &printerName, const char *function,
                          std::unique_ptr<Printer> *opened) {
  if (given != nullptr)
    return given;
  // Full access is requested because both job control and writing printer information go through
  // this handle.
  int error =
      spooler::currentSpooler().openPrinter(printerName, spooler::PRINTER_ALL_ACCESS, opened);
  if (error == spooler::SPOOLER_OK)
    return opened->get();
  vlLog_Line(kLogError, kModule, function, "sssl", "Unable to open the printer ",
             printerName.c_str(), ". Error ", static_cast<long>(error));
  return nullptr;
}

static const char *jobActionText(std::uint32_t jobControl) {
  switch (jobControl) {
  case spooler::JOB_CONTROL_PAUSE:
    return "Cannot pause the print job ";
  case spooler::JOB_CONTROL_RESUME:
    return "Cannot continue/resume the print job ";
  case spooler::JOB_CONTROL_RESTART:
    return "Cannot restart the print job ";
  case spooler::JOB_CONTROL_DELETE:
    return "Cannot delete the print job ";
  default:
    return nullptr;
  }
}

static const char *printerActionText(std::uint32_t command) {
  switch (command) {
  case spooler::PRINTER_CONTROL_PAUSE:
    return "Cannot pause the printer ";
  case spooler::PRINTER_CONTROL_RESUME:
    return "Cannot resume the printer ";
  case spooler::PRINTER_CONTROL_PURGE:
    return "Cannot purge all prints from printer ";
  default:
    return nullptr;
  }
}

// Other codes are never passed; they change nothing and give 0.
int ChangePrintJob(Printer *printer, const std::string &printerName,
                   const std::string &documentName, std::uint32_t jobId, std::uint32_t jobControl) {
  std::unique_ptr<Printer> opened;
  // The printer is opened before the code is checked, so an unknown code can still log an open
  // failure before giving 0.
  Printer *handle = useOrOpen(printer, printerName, "ChangePrintJob", &opened);
  if (handle == nullptr)
    return 0;
  // The text also serves as the filter: only the four job controls have one, and only those reach
  // the spooler, passed through unchanged.
  const char *action = jobActionText(jobControl);
  if (action == nullptr)
    return 0;
  int error = handle->controlJob(jobId, jobControl);
  if (error == spooler::SPOOLER_OK)
    return 1;
  // The log line reads as the action, then the document name and the printer, for example "Cannot
  // delete the print job report on printer P1. Error 5".
  vlLog_Line(kLogError, kModule, "ChangePrintJob", "sssssl", action, documentName.c_str(),
             " on printer ", printerName.c_str(), ". Error ", static_cast<long>(error));
  return 0;
}

// Other commands, and command 0 with another line state, change nothing and
// give 0.
int ChangePrinter(Printer *printer, const std::string &printerName, std::uint32_t command,
                  std::uint32_t lineState) {
  std::unique_ptr<Printer> opened;
  Printer *handle = useOrOpen(printer, printerName, "ChangePrinter", &opened);
  if (handle == nullptr)
    return 0;
  // Pause, resume and purge go straight to the spooler. Only when the command has no action text
  // does the line-state branch below get a chance.
  if (const char *action = printerActionText(command)) {
    int error = handle->control(command);
    if (error == spooler::SPOOLER_OK)
      return 1;
    vlLog_Line(kLogError, kModule, "ChangePrinter", "sssl", action, printerName.c_str(), ". Error ",
               static_cast<long>(error));
    return 0;
  }
  // Command kPrinterLineState is accepted only with kLineOffline or kLineOnline. Line state 0 or 3
  // gives 0 without touching the printer.
  if (command != kPrinterLineState || (lineState != kLineOffline && lineState != kLineOnline))
    return 0;

  // This is read-modify-write: the whole printer information is fetched so that writing it back
  // changes only the work-offline attribute bit.
  PrinterInfo info;
  int error = handle->readInfo(&info);
  if (error != spooler::SPOOLER_OK) {
    vlLog_Line(kLogError, kModule, "ChangePrinter", "sssl",
               "Unable to retrieve printer information for printer ", printerName.c_str(),
               ". Error ", static_cast<long>(error));
    return 0;
  }
  // kLineOffline sets the bit; kLineOnline clears it, leaving every other attribute bit as read.
  if (lineState == kLineOffline)
    info.attributes |= spooler::PRINTER_ATTRIBUTE_WORK_OFFLINE;
  else
    info.attributes &= ~spooler::PRINTER_ATTRIBUTE_WORK_OFFLINE;
  error = handle->writeInfo(info);
  if (error == spooler::SPOOLER_OK)
    return 1;
  if (lineState == kLineOffline)
    vlLog_Line(kLogError, kModule, "ChangePrinter", "sssl", "Unable to take the printer ",
               printerName.c_str(), " offline. Error ", static_cast<long>(error));
  else
    vlLog_Line(kLogError, kModule, "ChangePrinter", "sssl", "Unable to bring the printer ",
               printerName.c_str(), " online. Error ", static_cast<long>(error));
  return 0;
}

int RedirectPrinter(const std::string &printerName, const std::string &portName) {
  std::unique_ptr<Printer> opened;
  // There is no handle parameter, so this always opens the printer by name and closes it on
  // return.
  Printer *handle = useOrOpen(nullptr, printerName, "RedirectPrinter", &opened);
  if (handle == nullptr)
    return 0;
  PrinterInfo info;
  int error = handle->readInfo(&info);
  if (error != spooler::SPOOLER_OK) {
    vlLog_Line(kLogError, kModule, "RedirectPrinter", "sssl",
               "Unable to retrieve printer information for printer ", printerName.c_str(),
               ". Error ", static_cast<long>(error));
    return 0;
  }
  // Only the port changes. Every other field is written back exactly as it was read.
  info.port = portName;
  error = handle->writeInfo(info);
  if (error == spooler::SPOOLER_OK)
    return 1;
  vlLog_Line(kLogError, kModule, "RedirectPrinter", "sssl",
             "Unable to set new printer information for printer ", printerName.c_str(), ". Error ",
             static_cast<long>(error));
  return 0;
}

} // namespace vltr::monitor
