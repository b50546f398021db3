// vlTRWebServer.ini as the home page reads it at every request: the monitors
// listed under [Installed] and each one's port, name, icon and reports.
//
// The page asks for some twenty values; the file is read and parsed once per
// page instead of once per value. It answers as the profile functions do. A
// file that cannot be read (other than a missing one, which reads as empty)
// or has damaged lines is left to the profile functions at each lookup, so
// it is reported in the log as before.
#pragma once

#include "platform/ini_file.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vltr::web {

class HomeIni {
public:
  // Reads the file now.
  explicit HomeIni(std::string file);

  // As profile::sectionEntries, getString and getInt.
  std::vector<std::pair<std::string, std::string>> entries(const std::string &section) const;
  std::string text(const std::string &section, const std::string &key) const;
  int number(const std::string &section, const std::string &key, int defaultValue) const;

private:
  std::string file_;
  std::optional<ini::IniDocument> document_; // empty: ask the profile functions
};

} // namespace vltr::web
