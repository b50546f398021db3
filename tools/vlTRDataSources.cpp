// vlTRDataSources - lists the ODBC data source names this computer's
// unixODBC knows (the user's, then the system's), one per line.
//
// The configuration utility's Logging page runs it on the server it
// configures, so the list shows the data sources the service there can use.
// A name listed both as a user and a system source is written once. A
// backslash in a name is written "\\", a line break "\n" or "\r", as
// vlTRPrinters writes printer names.
#include "foundation/name_lines.h"
#include "tools/help_switches.h"
#include <sql.h>
#include <sqlext.h>

#include <iostream>
#include <optional>
#include <set>
#include <string>

namespace {

const char *const kUsageText =
    "Usage: vlTRDataSources\n"
    "Lists the ODBC data source names of unixODBC ($ODBCINI, then $ODBCSYSINI/odbc.ini\n"
    "or the system's odbc.ini), user sources first, one name per line.\n"
    "  vlTRDataSources --help       this text\n"
    "  vlTRDataSources --version    the version\n";

// Adds the names of one direction's sources (user or system) to the output.
bool listSources(SQLHENV environment, SQLUSMALLINT first, std::set<std::string> &seen) {
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR description[512];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  SQLUSMALLINT direction = first;
  for (;;) {
    SQLRETURN status = SQLDataSources(environment, direction, name, sizeof(name), &nameLength,
                                      description, sizeof(description), &descriptionLength);
    if (status == SQL_NO_DATA)
      return true;
    if (!SQL_SUCCEEDED(status))
      return false;
    direction = SQL_FETCH_NEXT;
    std::string text(reinterpret_cast<const char *>(name));
    if (seen.insert(text).second)
      std::cout << vltr::EscapeNameLine(text) << "\n";
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 1) {
    const std::string argument = argv[1];
    if (std::optional<int> answered =
            vltr::tools::AnswerHelpOrVersion(argument, "vlTRDataSources", kUsageText))
      return *answered;
    std::cerr << "vlTRDataSources: no arguments are taken (\"" << argument << "\")\n" << kUsageText;
    return 2;
  }
  SQLHENV environment = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
    std::cerr << "vlTRDataSources: the ODBC driver manager cannot be used\n";
    return 1;
  }
  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::set<std::string> seen;
  const bool listed = listSources(environment, SQL_FETCH_FIRST_USER, seen) &&
                      listSources(environment, SQL_FETCH_FIRST_SYSTEM, seen);
  SQLFreeHandle(SQL_HANDLE_ENV, environment);
  if (!listed) {
    std::cerr << "vlTRDataSources: the data sources cannot be listed\n";
    return 1;
  }
  return std::cout.flush() ? 0 : 1;
}
