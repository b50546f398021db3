// Counting the internal error alerts (error type 16) that a failure queues
// in a data directory, for the tests that provoke one.
#pragma once

#include "config_stores/profile.h"

#include <filesystem>
#include <string>

namespace vltr::test {

// The alert records of the directory that are internal errors with this title.
inline int internalErrorRecords(const std::string &dataDirectory, const std::string &title) {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dataDirectory)) {
    const std::string path = entry.path().string();
    if (path.ends_with(".err") && profile::getString("Default", "ErrorType", "", path) == "16" &&
        profile::getString("Default", "ErrorTitle", "", path) == title)
      ++count;
  }
  return count;
}

} // namespace vltr::test
