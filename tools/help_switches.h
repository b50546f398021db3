// --help, -h and --version, answered the same way by every companion tool:
// the usage or "NAME VERSION" on standard output, exit status 0.
#pragma once

#include <iostream>
#include <optional>
#include <string_view>

namespace vltr::tools {

// 0 when argument asked for the usage or the version and it was printed;
// nothing when it is some other argument.
inline std::optional<int> AnswerHelpOrVersion(std::string_view argument, std::string_view program,
                                              const char *usage) {
  if (argument == "--help" || argument == "-h") {
    std::cout << usage;
    return 0;
  }
  if (argument == "--version") {
    std::cout << program << " " << VLTR_VERSION << "\n";
    return 0;
  }
  return std::nullopt;
}

} // namespace vltr::tools
