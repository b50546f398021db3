// A real ODBC data source for the tests: the SQLite ODBC driver with its
// driver and data source entries in temporary files (ODBCSYSINI, ODBCINI),
// and the sqlite3 command line as an independent reader of the rows.
#pragma once

#include "tests/support/test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace vltr::test {

// The data source "vltrtest" over a fresh SQLite database file; the
// environment is set for this process and for children started after it.
// unixODBC keeps what it read of the data source files for the process, so
// a test program has one source (Shared) and its tests their own tables.
// The driver stays loaded (DontDLClose), so leak reports can name it.
class OdbcSource {
public:
  static OdbcSource &Shared() {
    static OdbcSource source;
    return source;
  }

  static constexpr const char *kName = "vltrtest";
  static constexpr const char *kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

private:
  OdbcSource() {
    writeFile(dir_.file("odbcinst.ini"),
              std::string("[VltrSQLite3]\nDescription=SQLite3 for the tests\nDriver=") + kDriver +
                  "\nDontDLClose=1\n");
    writeFile(dir_.file("odbc.ini"), std::string("[") + kName + "]\nDriver=VltrSQLite3\nDatabase=" +
                                         databasePath() + "\nTimeout=5000\n");
    setenv("ODBCSYSINI", dir_.path().c_str(), 1);
    setenv("ODBCINI", dir_.file("odbc.ini").c_str(), 1);
  }

public:
  bool driverInstalled() const { return fileExists(kDriver); }
  std::string databasePath() const { return dir_.file("alerts.db"); }
  std::string iniDirectory() const { return dir_.path(); }
  EnvAdditions environment() const {
    return {{"ODBCSYSINI", dir_.path()}, {"ODBCINI", dir_.file("odbc.ini")}};
  }

  // Runs sql through the sqlite3 command line; its output (rows separated
  // by newlines, columns by "|").
  std::string sqlite(const std::string &sql) const {
    ProcessResult result = runProcess({"sqlite3", "-batch", databasePath(), sql});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }
  // Creates the table of the default statement, dropping an older one.
  void createAlertTable() const {
    sqlite("DROP TABLE IF EXISTS Velorin_Alerts; CREATE TABLE Velorin_Alerts (TimeLogged TEXT, "
           "AlertLevel INTEGER, Server TEXT, CheckName TEXT, AlertText TEXT);");
  }

private:
  TempDir dir_;
};

// The bytes of text in upper-case hex, as sqlite3's hex() shows them.
inline std::string hexOf(const std::string &text) {
  static const char *digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

} // namespace vltr::test
