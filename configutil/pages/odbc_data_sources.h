// ODBC data source creation on this computer through the unixODBC installer
// library (libodbcinst): the installed drivers, and a new user or system
// data source. The data source list itself comes from the server the
// utility configures (the companion vlTRDataSources), as the service there
// sees it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vltr::cfg {

enum class DataSourceScope { User, System };

struct NewDataSource {
  DataSourceScope scope = DataSourceScope::User;
  std::string name;
  std::string driver; // a name SQLGetInstalledDrivers lists
  std::vector<std::pair<std::string, std::string>> attributes; // Database=..., Description=...
};

// The names of the installed drivers; empty when none or the installer fails.
std::vector<std::string> InstalledOdbcDrivers();

// Adds the data source. The driver's own setup routine is used when it has
// one (SQLConfigDataSource); a driver without one (SQLite's, for example)
// gets the entry written by the installer's profile functions instead.
// False with the installer's message in error.
bool CreateOdbcDataSource(const NewDataSource &source, std::string *error);

} // namespace vltr::cfg
