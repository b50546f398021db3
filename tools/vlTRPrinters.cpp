// vlTRPrinters - lists the printers of the spooler that the root value
// PrintSpooler names (CUPS or the simulated spooler), one name per line.
//
// The configuration utility runs it on the server it configures, locally or
// over SSH, so its Printers page lists exactly the queues the service there
// watches. A backslash in a name is written "\\", a line break "\n" or "\r",
// so every line is one whole name.
#include "foundation/name_lines.h"
#include "settings/settings_table.h"
#include "spooler/spooler.h"
#include "tools/help_switches.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

const char *const kUsageText =
    "Usage: vlTRPrinters\n"
    "Lists the printers of the spooler named by the registry's PrintSpooler value\n"
    "(missing, empty or cups: the local CUPS server; cups:HOST[:PORT]; sim:DIR), one\n"
    "name per line, in the spooler's order. In names, a backslash is written \\\\ and\n"
    "line breaks \\n and \\r.\n"
    "  vlTRPrinters --help       this text\n"
    "  vlTRPrinters --version    the version\n";

} // namespace

int main(int argc, char **argv) {
  if (argc > 1) {
    const std::string argument = argv[1];
    if (std::optional<int> answered =
            vltr::tools::AnswerHelpOrVersion(argument, "vlTRPrinters", kUsageText))
      return *answered;
    std::cerr << "vlTRPrinters: no arguments are taken (\"" << argument << "\")\n" << kUsageText;
    return 2;
  }
  const std::string setting = vltr::settings::readText(vltr::settings::kPrintSpooler);
  std::string error;
  std::unique_ptr<vltr::spooler::Spooler> spooler = vltr::spooler::makeSpooler(setting, &error);
  if (!spooler) {
    std::cerr << "vlTRPrinters: " << error << "\n";
    return 1;
  }
  std::vector<vltr::spooler::PrinterInfo> printers;
  if (int status = spooler->enumPrinters(&printers); status != vltr::spooler::SPOOLER_OK) {
    std::cerr << "vlTRPrinters: " << spooler->describe() << " cannot list its printers (error "
              << status << ")\n";
    return 1;
  }
  for (const auto &printer : printers)
    std::cout << vltr::EscapeNameLine(printer.name) << "\n";
  return std::cout.flush() ? 0 : 1;
}
