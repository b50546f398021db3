// 1,000 alerts logged to a SQLite database through vlTRDB (a connection per
// alert, as the service does), against the same 1,000 INSERT statements run
// by isql through the same data source in one process. Two more rows show
// where the time goes: connect and disconnect alone, and the 1,000 bound
// INSERTs on one connection. Run by hand (cmake -DVLTR_BENCH=ON
// -DCMAKE_BUILD_TYPE=Release, then build/.../bench/database_log_bench).
#include "alerting/alert_settings.h"
#include "alerting/database_log.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/vlTRDB.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each of the four timed runs does this many operations. The printed ratios compare totals over
// these 1000.
constexpr int kAlerts = 1000;
// The generated odbcinst.ini names the SQLite ODBC driver by this absolute path, so the driver
// must be installed exactly there.
constexpr const char *kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
using Clock = std::chrono::steady_clock;

void writeText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The command goes through the shell, so the quoting and redirections in the commands below are
// the shell's.
int run(const std::string &command) {
  return std::system(command.c_str());
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Empties the table between the runs, so each inserts into the same shape.
void freshTable(const std::string &database) {
  // DROP then CREATE leaves an empty table with the five columns the INSERTs name. Every row count
  // read after a run is therefore that run's alone.
  run("sqlite3 " + database +
      " 'DROP TABLE IF EXISTS Velorin_Alerts; CREATE TABLE Velorin_Alerts (TimeLogged TEXT, "
      "AlertLevel INTEGER, Server TEXT, CheckName TEXT, AlertText TEXT);'");
}

// Collects sqlite3's output for the count query and strips trailing newlines, so a complete run
// reads "1000". If popen fails, the result is an empty string.
std::string rowCount(const std::string &database) {
  std::string out;
  FILE *pipe =
      popen(("sqlite3 " + database + " 'SELECT count(*) FROM Velorin_Alerts;'").c_str(), "r");
  char line[64];
  while (pipe && fgets(line, sizeof line, pipe))
    out += line;
  if (pipe)
    pclose(pipe);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

} // namespace

int main() {
  // mkdtemp rewrites the six X's in place, so pattern then holds the real directory name. If no
  // directory can be made, the program exits with 2.
  char pattern[] = "/tmp/vltr-db-bench-XXXXXX";
  if (!mkdtemp(pattern))
    return 2;
  const std::string dir = pattern;
  const std::string database = dir + "/alerts.db";
  // odbcinst.ini names the driver, and odbc.ini defines the data source vltrbench on alerts.db.
  // ODBCSYSINI and ODBCINI point the ODBC manager at these two files.
  writeText(dir + "/odbcinst.ini", std::string("[BenchSQLite3]\nDriver=") + kDriver + "\n");
  writeText(dir + "/odbc.ini",
            "[vltrbench]\nDriver=BenchSQLite3\nDatabase=" + database + "\nTimeout=5000\n");
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
  setenv("VLTR_REGISTRY", (dir + "/registry.reg").c_str(), 1);
  vlLog_SetLogFile((dir + "/bench.log").c_str());
  vltr::base::ProcessState &h = vltr::base::processState();
  h.settings.dataDirectory = dir;
  h.settings.enableConsoleSupport = false;
  h.computerName = "BENCHHOST";
  // Database logging is enabled and pointed at vltrbench under the AlertLogging subkey, before the
  // first alert is written.
  const std::string key = std::string(VLTR_ROOT_KEY) + "\\AlertLogging";
  vlREG_WriteFlag(key, "EnableDBLogging", true);
  vlREG_WriteString(key, "Database", "vltrbench");

  vltr::alerting::AlertRecord record;
  record.time = "12/12/2026 10:00:00";
  record.errorType = 2;
  record.alertLevel = 4;
  record.errorTitle = "Check Error Conditions";
  record.appName = "LaserJet";
  record.message = "A monitored error condition has been detected on printer LaserJet. A paper "
                   "jam has occurred. Printing has stopped ...";
  // messageSize is taken from the message's own length, so the two always agree.
  record.messageSize = static_cast<int>(record.message.size());

  // vlTRDB as the service uses it: a connection of its own per alert.
  freshTable(database);
  auto start = Clock::now();
  // Each call makes its own connection for its one alert. This total therefore includes 1000
  // connects and disconnects.
  for (int i = 0; i < kAlerts; ++i)
    vltr::alerting::WriteAlertToDatabase(record);
  const double perAlert = msSince(start);
  const std::string perAlertRows = rowCount(database);

  // Connect and disconnect alone.
  start = Clock::now();
  for (int i = 0; i < kAlerts; ++i) {
    vlDBConnection *connection = nullptr;
    long status = 0;
    char *error = nullptr;
    // Disconnects only after a connect that returned 0. The error text is freed after every
    // attempt, whether the connect succeeded or not.
    if (vlDB_Connect(&connection, "vltrbench", "", "", 1, &status, &error) == 0)
      vlDB_Disconnect(&connection, 0, 0, 0);
    vlDB_FreeErrorText(error);
  }
  const double connects = msSince(start);

  // The statements on one connection.
  freshTable(database);
  // The statement is built once, from the configured statement text, the error type and the
  // record's values. It then runs 1000 times unchanged, so only execution is timed.
  vltr::alerting::BoundStatement statement = vltr::alerting::BuildDatabaseStatement(
      vltr::alerting::ReadDatabaseSettings().statement, record.errorType,
      vltr::alerting::DatabaseValuesFor(record, record.time), 1);
  vlDBConnection *connection = nullptr;
  long status = 0, rows = 0;
  char *error = nullptr;
  // This connect happens before the clock starts, so oneConnection leaves it out. The row count
  // printed afterwards shows whether the inserts landed.
  vlDB_Connect(&connection, "vltrbench", "", "", 1, &status, &error);
  start = Clock::now();
  for (int i = 0; i < kAlerts; ++i)
    vlDB_ExecuteWithValues(&connection, statement.text, statement.values, &rows, &error, 60);
  const double oneConnection = msSince(start);
  vlDB_Disconnect(&connection, 0, 0, 0);
  const std::string oneConnectionRows = rowCount(database);

  // isql: the same INSERTs, written out, in one process.
  freshTable(database);
  std::string script;
  // The script writes the record's values as literals, with the message inside single quotes.
  // There is one INSERT per line.
  for (int i = 0; i < kAlerts; ++i)
    script += "INSERT INTO Velorin_Alerts (TimeLogged, AlertLevel, Server, CheckName, AlertText) "
              "VALUES ('12/12/2026 10:00:00', 4, 'BENCHHOST', 'Check Error Conditions', '" +
              record.message + "')\n";
  writeText(dir + "/inserts.sql", script);
  start = Clock::now();
  // isql runs in batch mode on the redirected file and its output is discarded. Only the row count
  // read afterwards shows what it inserted.
  run("isql -b vltrbench < " + dir + "/inserts.sql > /dev/null");
  const double isql = msSince(start);
  const std::string isqlRows = rowCount(database);

  std::printf("%d alerts through one SQLite ODBC data source\n", kAlerts);
  std::printf("  vlTRDB, connection per alert   %8.1f ms  (%s rows)\n", perAlert,
              perAlertRows.c_str());
  std::printf("    of which connect+disconnect  %8.1f ms\n", connects);
  std::printf("  vlTRDB, one connection         %8.1f ms  (%s rows)\n", oneConnection,
              oneConnectionRows.c_str());
  std::printf("  isql, one process              %8.1f ms  (%s rows)\n", isql, isqlRows.c_str());
  // A ratio above 1 means vlTRDB took longer than isql for the same 1000 inserts. For example, 900
  // ms against 300 ms prints 3.00.
  std::printf("  ratio per-alert / isql         %8.2f\n", perAlert / isql);
  std::printf("  ratio one connection / isql    %8.2f\n", oneConnection / isql);
  // Removes the temporary directory, with the database, the ini files, the registry and the log.
  run("rm -rf " + dir);
  return 0;
}
