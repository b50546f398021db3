// Database logging: one SQL statement per alert, built from the user's
// template, run through an ODBC data source (system/vlTRDB.h) on a
// connection of its own.
//
// A value never becomes statement text where it could change the
// statement. Every quoted literal of the template that holds a placemarker
// is sent as one bound value ("?") with its placemarkers expanded; a
// placemarker outside literals is written into the statement only when its
// value is a plain number (the alert level) and is bound otherwise; inside a
// double-quoted name its double quotes become blanks. Single and double
// quotes of the message, the three details and the source still become
// blanks, as the rows have always shown them; the title is kept as it is.
// NUL bytes become blanks, since drivers read bound text as C strings and
// would cut the value there.
#pragma once

#include "alerting/alert_record.h"
#include "placemarkers/placemarkers.h"

#include <string>
#include <vector>

namespace vltr::alerting {

inline constexpr int kDatabaseTimeoutSeconds = 60;

// A statement with its "?" markers and their values, in order.
struct BoundStatement {
  std::string text;
  std::vector<std::string> values;
  bool operator==(const BoundStatement &) const = default;
};

// The placemarker values of a record as the database receives them.
PlacemarkerValues DatabaseValuesFor(const AlertRecord &record, const std::string &timeNow);
// The statement of a template for one alert.
BoundStatement BuildDatabaseStatement(const std::string &statementTemplate, int errorType,
                                      const PlacemarkerValues &values, int dateFormat);

// Writes the record's row: true = the statement ran or was attempted;
// false = database logging is off or the connect failed (logged).
bool WriteAlertToDatabase(const AlertRecord &record);

// Reads the record and writes its row: 1 = executed or attempted, 0 = off or
// not connected.
int WriteToDatabaseFromFile(const std::string &recordPath);

} // namespace vltr::alerting
