// The ODBC calls behind vlTRDB. Each connection owns its own environment
// handle, so connections of different threads share nothing.
#include "system/vlTRDB.h"

#include <cstdlib>
#include <cstring>
#include <sql.h>
#include <sqlext.h>

// Made by vlDB_Connect and freed only by release(); connected turns true only after SQLConnect
// succeeds, so release() disconnects only a live link.
struct vlDBConnection {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  bool connected = false;
};

namespace {

// The driver manager's and the driver's diagnostic records of a handle,
// one "[state] text" each, joined by "; ".
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string text;
  // Records are numbered from 1; the loop ends at the first record SQLGetDiagRec does not return,
  // so a handle with no diagnostics gives an empty string.
  for (SQLSMALLINT record = 1;; ++record) {
    // Five state characters and the terminator.
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &nativeError, message,
                                 sizeof message, &length);
    // A message longer than the buffer still counts as success (SQL_SUCCESS_WITH_INFO) and arrives
    // cut short.
    if (!SQL_SUCCEEDED(rc))
      break;
    if (!text.empty())
      text += "; ";
    text += '[';
    text.append(reinterpret_cast<char *>(state));
    text += "] ";
    text.append(reinterpret_cast<char *>(message));
  }
  return text;
}

// Hands text to the caller as a freeable C string; a fallback when the
// driver said nothing.
void setError(char **errorText, std::string text, const char *fallback) {
  // A caller that passes no errorText gets nothing allocated.
  if (errorText == nullptr)
    return;
  if (text.empty())
    text = fallback;
  *errorText = strdup(text.c_str());
}

// Frees the handles of a connection and the connection itself.
void release(vlDBConnection *db) {
  // Disconnect comes before freeing the connection handle, and the connection handle before the
  // environment it was allocated from.
  if (db->connection != SQL_NULL_HDBC) {
    if (db->connected)
      SQLDisconnect(db->connection);
    SQLFreeHandle(SQL_HANDLE_DBC, db->connection);
  }
  if (db->environment != SQL_NULL_HENV)
    SQLFreeHandle(SQL_HANDLE_ENV, db->environment);
  delete db;
}

// A text argument as ODBC takes it.
SQLCHAR *odbcText(const std::string &text) {
  // ODBC's prototypes take non-const pointers; the string must outlive the call.
  return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str()));
}

// Runs statement with its values bound; the shared body of both executes.
int execute(vlDBConnection *db, const std::string &statement,
            const std::vector<std::string> *values, long *rowsAffected, long *resultColumns,
            char **errorText, int timeoutSeconds) {
  // Set first, so every failure below leaves -1 rows and 0 columns.
  if (rowsAffected)
    *rowsAffected = -1;
  if (resultColumns)
    *resultColumns = 0;
  if (db == nullptr || !db->connected) {
    setError(errorText, "", "Not connected to a data source");
    return 1;
  }
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, db->connection, &handle))) {
    setError(errorText, diagnostics(SQL_HANDLE_DBC, db->connection),
             "Unable to allocate a statement handle");
    return 1;
  }
  // A driver that cannot keep a time-out says so in a diagnostic; the
  // statement runs all the same.
  SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
  // The lengths live until SQLExecDirect, because the driver reads bound values and their length
  // indicators at execution, not at binding.
  std::vector<SQLLEN> lengths(values ? values->size() : 0);
  for (std::size_t i = 0; values && i < values->size(); ++i) {
    const std::string &value = (*values)[i];
    lengths[i] = static_cast<SQLLEN>(value.size());
    // Parameters count from 1. A value over 255 bytes is bound as SQL_LONGVARCHAR; an empty value
    // gets column size 1 but length 0, as a column size of 0 is not given.
    SQLRETURN rc = SQLBindParameter(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                    SQL_C_CHAR, value.size() > 255 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                                    value.empty() ? 1 : value.size(), 0,
                                    const_cast<char *>(value.data()), lengths[i], &lengths[i]);
    if (!SQL_SUCCEEDED(rc)) {
      setError(errorText, diagnostics(SQL_HANDLE_STMT, handle), "Unable to bind a value");
      SQLFreeHandle(SQL_HANDLE_STMT, handle);
      return 1;
    }
  }
  SQLRETURN rc =
      SQLExecDirect(handle, odbcText(statement), static_cast<SQLINTEGER>(statement.size()));
  // SQL_NO_DATA, e.g. an UPDATE that matched no rows, still counts as success.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    setError(errorText, diagnostics(SQL_HANDLE_STMT, handle), "The statement failed");
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return 1;
  }
  SQLLEN rows = -1;
  // rows stays -1 when the driver cannot count them.
  if (rowsAffected && SQL_SUCCEEDED(SQLRowCount(handle, &rows)))
    *rowsAffected = static_cast<long>(rows);
  SQLSMALLINT columns = 0;
  if (resultColumns && SQL_SUCCEEDED(SQLNumResultCols(handle, &columns)))
    *resultColumns = columns;
  // The statement handle is freed here, so no result rows are kept; a query reports only its
  // column count.
  SQLFreeHandle(SQL_HANDLE_STMT, handle);
  return 0;
}

} // namespace

int vlDB_Connect(vlDBConnection **connection, const std::string &dataSource,
                 const std::string &loginName, const std::string &password, int, long *status,
                 char **errorText) {
  if (connection == nullptr)
    return 1;
  *connection = nullptr;
  if (errorText)
    *errorText = nullptr;
  // The texts go to SQLConnect as SQL_NTS strings, which would be cut at an embedded NUL.
  if (dataSource.empty() || dataSource.find('\0') != std::string::npos ||
      loginName.find('\0') != std::string::npos || password.find('\0') != std::string::npos) {
    setError(errorText, "", "The data source name, login name or password is not valid");
    return 1;
  }
  auto *db = new vlDBConnection;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &db->environment))) {
    // Reset so release() does not free a handle that was never made.
    db->environment = SQL_NULL_HENV;
    release(db);
    setError(errorText, "", "Unable to allocate an ODBC environment");
    return 1;
  }
  // The ODBC 3 behaviour must be set before a connection handle can be allocated from this
  // environment.
  SQLSetEnvAttr(db->environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, db->environment, &db->connection))) {
    db->connection = SQL_NULL_HDBC;
    // Diagnostics are read before release() frees the handle they belong to.
    setError(errorText, diagnostics(SQL_HANDLE_ENV, db->environment),
             "Unable to allocate an ODBC connection");
    release(db);
    return 1;
  }
  SQLRETURN rc = SQLConnect(db->connection, odbcText(dataSource), SQL_NTS, odbcText(loginName),
                            SQL_NTS, odbcText(password), SQL_NTS);
  // The raw return of SQLConnect, given on failure too.
  if (status)
    *status = rc;
  if (!SQL_SUCCEEDED(rc)) {
    setError(errorText, diagnostics(SQL_HANDLE_DBC, db->connection),
             "Unable to connect to the data source");
    release(db);
    return 1;
  }
  db->connected = true;
  *connection = db;
  return 0;
}

int vlDB_Execute(vlDBConnection **connection, const std::string &statement, int, int,
                 long *rowsAffected, long *resultColumns, long, char **errorText,
                 int timeoutSeconds) {
  // Cleared first, so the caller may pass the result to vlDB_FreeErrorText whether or not a call
  // failed.
  if (errorText)
    *errorText = nullptr;
  // A null connection pointer ends in the "Not connected" error of execute().
  return execute(connection ? *connection : nullptr, statement, nullptr, rowsAffected,
                 resultColumns, errorText, timeoutSeconds);
}

int vlDB_ExecuteWithValues(vlDBConnection **connection, const std::string &statement,
                           const std::vector<std::string> &values, long *rowsAffected,
                           char **errorText, int timeoutSeconds) {
  if (errorText)
    *errorText = nullptr;
  return execute(connection ? *connection : nullptr, statement, &values, rowsAffected, nullptr,
                 errorText, timeoutSeconds);
}

// Takes the strdup copy made by setError.
void vlDB_FreeErrorText(char *errorText) {
  free(errorText);
}

// Nulling *connection makes a second call return 1 instead of releasing again.
int vlDB_Disconnect(vlDBConnection **connection, int, int, int) {
  if (connection == nullptr || *connection == nullptr)
    return 1;
  release(*connection);
  *connection = nullptr;
  return 0;
}
