// vlTRWebServer.ini as the home page reads it at every request: the monitors
// listed under [Installed] and each one's port, name, icon and reports.
//
// The page asks for some twenty values; the file is read and parsed once per
// page instead of once per value. It answers as the profile functions do. A
// file that cannot be read (other than a missing one, which reads as empty)
// or has damaged lines is left to the profile functions at each lookup, so
// it is reported in the log as before. The version of the file read is kept,
// so that what the page made from it can be used again until the file
// changes.
#pragma once

#include "config_stores/ini_file.h"

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vltr::web {

// One version of a file: rewriting it in place changes its size or its
// modification and change times, replacing it changes its inode.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};
bool operator==(const FileVersion &a, const FileVersion &b);

// The version of the regular file at path now; nullopt when there is none.
std::optional<FileVersion> CurrentFileVersion(const std::string &path);

class HomeIni {
public:
  // Reads the file now.
  explicit HomeIni(std::string file);

  // As profile::sectionEntries, getString and getInt.
  std::vector<std::pair<std::string, std::string>> entries(const std::string &section) const;
  std::string text(const std::string &section, const std::string &key) const;
  int number(const std::string &section, const std::string &key, int defaultValue) const;

  // The version of the file the answers were read from; nullopt when they
  // come from the profile functions or there is no file.
  const std::optional<FileVersion> &version() const { return version_; }

private:
  std::string file_;
  std::optional<ini::IniDocument> document_; // empty: ask the profile functions
  std::optional<FileVersion> version_;
};

} // namespace vltr::web
