// vlTRDB: a small database library over ODBC (unixODBC's libodbc). It
// connects to a data source, runs one statement with a time-out and hands
// back the driver's own diagnostic text when either fails.
//
// Statements may carry "?" parameter markers with their values bound beside
// them, so a value can never change the statement it goes into, whatever
// characters it holds and whatever the driver makes of backslashes.
#pragma once

#include <string>
#include <vector>

struct vlDBConnection;

// Connects to the data source with the login name and password (either may
// be empty). 0 = connected and *connection set; nonzero = failed, with
// *errorText set to a readable text to be freed with vlDB_FreeErrorText.
// options and *status are kept for callers that pass them; status receives
// the ODBC return code of the connect.
int vlDB_Connect(vlDBConnection **connection, const std::string &dataSource,
                 const std::string &loginName, const std::string &password, int options,
                 long *status, char **errorText);

// Runs statement on the connection within timeoutSeconds (0: no limit).
// 0 = executed; *rowsAffected receives the driver's row count (-1 when it
// gives none) and *resultColumns the columns of a result set. Nonzero =
// failed, with *errorText as for the connect.
int vlDB_Execute(vlDBConnection **connection, const std::string &statement, int options, int commit,
                 long *rowsAffected, long *resultColumns, long status, char **errorText,
                 int timeoutSeconds);

// The same with one value bound to each "?" marker of statement, in order.
int vlDB_ExecuteWithValues(vlDBConnection **connection, const std::string &statement,
                           const std::vector<std::string> &values, long *rowsAffected,
                           char **errorText, int timeoutSeconds);

// Releases a text returned by the other operations (nullptr is fine).
void vlDB_FreeErrorText(char *errorText);

// Closes the connection and sets *connection to nullptr; 0 = closed.
int vlDB_Disconnect(vlDBConnection **connection, int, int, int);
