// vlTRDB against a real data source: the SQLite ODBC driver under unixODBC,
// rows read back with the sqlite3 command line.
#include "system/vlTRDB.h"
#include "tests/support/odbc_source.h"

#include <gtest/gtest.h>

namespace {

using vltr::test::hexOf;
using vltr::test::OdbcSource;

// The fixture connects to the shared ODBC source, and TearDown disconnects, so a test that fails
// partway does not leave a connection open.
class VlTRDB : public ::testing::Test {
protected:
  void SetUp() override {
    // Without the SQLite ODBC driver every connect here would fail, so its absence is reported on
    // its own.
    ASSERT_TRUE(source_.driverInstalled()) << "libsqliteodbc is missing (scripts/install-deps)";
  }
  // connection_ is null here when the connect failed or the test already disconnected.
  void TearDown() override { vlDB_Disconnect(&connection_, 0, 0, 0); }
  // Connects to the test source; the error text on failure.
  std::string connect(const std::string &name = OdbcSource::kName) {
    long status = 0;
    char *error = nullptr;
    // A result of 0 means connected. The error text that may come back is copied, then released
    // with vlDB_FreeErrorText.
    int result = vlDB_Connect(&connection_, name, "user", "secret", 1, &status, &error);
    std::string text = error ? error : "";
    vlDB_FreeErrorText(error);
    // Success is the empty string, so a test can compare with "" and still see the driver's text
    // when it fails.
    return result == 0 ? std::string() : "failed: " + text;
  }

  OdbcSource &source_ = OdbcSource::Shared();
  vlDBConnection *connection_ = nullptr;
};

TEST_F(VlTRDB, ConnectFailuresCarryTheDriverManagersText) {
  EXPECT_EQ(connect("no such source"), "failed: [IM002] [unixODBC][Driver Manager]Data source "
                                       "name not found and no default driver specified");
  EXPECT_EQ(connection_, nullptr);
  // A source name with an embedded NUL byte must also be refused, with an error text.
  EXPECT_EQ(connect(std::string("vltr\0test", 9)).rfind("failed: ", 0), 0u);
}

TEST_F(VlTRDB, StatementsRunAndFailWithTheDriversText) {
  ASSERT_EQ(connect(), "");
  long rows = 0, columns = 0, status = 0;
  char *error = nullptr;
  // The table is dropped and made again in one call, so every run on the shared source starts with
  // it empty.
  ASSERT_EQ(vlDB_Execute(&connection_,
                         "DROP TABLE IF EXISTS t1; CREATE TABLE t1 (a TEXT, b INTEGER)", 1, 1,
                         &rows, &columns, status, &error, 60),
            0);
  ASSERT_EQ(vlDB_Execute(&connection_, "INSERT INTO t1 VALUES ('x', 1), ('y', 2)", 1, 1, &rows,
                         &columns, status, &error, 60),
            0);
  // The insert's count of affected rows comes back in rows: two values give two rows.
  EXPECT_EQ(rows, 2);
  // A driver error makes Execute return 1 and fills error with the driver's own message.
  EXPECT_EQ(vlDB_Execute(&connection_, "INSERT INTO missing VALUES (1)", 1, 1, &rows, &columns,
                         status, &error, 60),
            1);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("no such table: missing"), std::string::npos) << error;
  vlDB_FreeErrorText(error);
  EXPECT_EQ(vlDB_Disconnect(&connection_, 0, 0, 0), 0);
  EXPECT_EQ(connection_, nullptr);
  // After the disconnect, executing on the null connection must fail.
  EXPECT_NE(vlDB_Execute(&connection_, "SELECT 1", 1, 1, &rows, &columns, status, &error, 60), 0);
  vlDB_FreeErrorText(error);
  // The rows are read back with the sqlite3 command line, outside ODBC, which shows that the
  // inserts were committed.
  EXPECT_EQ(source_.sqlite("SELECT a, b FROM t1 ORDER BY b;"), "x|1\ny|2\n");
}

// Bound values arrive byte for byte, whatever they hold, and leave the
// other columns alone.
TEST_F(VlTRDB, BoundValuesArriveWhole) {
  ASSERT_EQ(connect(), "");
  long rows = 0, columns = 0;
  char *error = nullptr;
  ASSERT_EQ(vlDB_Execute(&connection_,
                         "DROP TABLE IF EXISTS t2; CREATE TABLE t2 (n INTEGER, v TEXT, after TEXT)",
                         1, 1, &rows, &columns, 0, &error, 60),
            0);
  // These values would break a statement built by pasting in text: an empty string, quotes, a
  // trailing backslash, a parameter marker, multi-byte UTF-8 and a value of 100000 bytes. Each
  // must still bind as plain data.
  const std::string values[] = {
      "",    "it's",           "'); DROP TABLE t2; --",    "ends with a backslash \\",
      "\\'", "quote \" and ?", "caf\xc3\xa9 \xe2\x82\xac", std::string(100000, 'L'),
  };
  int n = 0;
  for (const std::string &value : values) {
    ++n;
    // The third column gets a fixed value, so a bound value that spilled into the next column
    // would show up as a wrong value there.
    ASSERT_EQ(vlDB_ExecuteWithValues(&connection_, "INSERT INTO t2 VALUES (?, ?, ?)",
                                     {std::to_string(n), value, "after"}, &rows, &error, 60),
              0)
        << (error ? error : "") << " for value " << n;
    EXPECT_EQ(rows, 1);
  }
  n = 0;
  for (const std::string &value : values) {
    ++n;
    // The values are compared as hex, so any change to a byte, its encoding included, shows up.
    EXPECT_EQ(source_.sqlite(
                  "SELECT hex(v) || '|' || after FROM t2 WHERE n = " + std::to_string(n) + ";"),
              hexOf(value) + "|after\n")
        << "value " << n;
  }
}

} // namespace
