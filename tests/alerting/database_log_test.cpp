// Database logging: the statement built from the template (values bound,
// never spliced into the statement), rows written through a real ODBC data
// source and read back with sqlite3, and failures that are logged without
// ending database logging.
#include "alerting/alert_settings.h"
#include "alerting/database_log.h"
#include "config_stores/vlTRREG.h"
#include "settings/scrambled_values.h"
#include "tests/console/console_environment.h"
#include "tests/support/odbc_source.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr;
using alerting::BoundStatement;
using vltr::test::countText;
using vltr::test::hexOf;
using vltr::test::OdbcSource;
using vltr::test::ServiceEnvironment;

// Database logging settings live under the AlertLogging subkey of the root key.
const std::string kKey = std::string(VLTR_ROOT_KEY) + "\\AlertLogging";
// The default template names its columns and fills them from <$$...> placemarkers, four of them
// inside quoted literals.
const std::string kDefaultSql =
    "INSERT INTO Velorin_Alerts (TimeLogged, AlertLevel, Server, CheckName, AlertText) VALUES "
    "('<$$TIMELOGGED>', <$$ALERTLEVEL>, '<$$SERVER>', '<$$TEST>', '<$$ERROR>')";

alerting::AlertRecord printerAlert(const std::string &title, const std::string &message) {
  alerting::AlertRecord r;
  r.time = "12/12/2026 10:00:00";
  r.errorType = 2;
  r.alertLevel = 1;
  r.errorTitle = title;
  r.appName = "LaserJet";
  r.message = message;
  // messageSize is kept equal to the message's length.
  r.messageSize = static_cast<int>(message.size());
  return r;
}

TEST(DatabaseStatement, ValuesAreBoundWhereTheyCouldChangeTheStatement) {
  PlacemarkerValues values;
  values.loggedTime = "12/12/2026 10:00:00";
  values.title = "Bob's check";
  values.message = "x'); DROP TABLE t; --";
  values.serverName = "HOST";
  values.level = 3;
  struct Case {
    std::string sqlTemplate;
    BoundStatement expected;
  };
  // In the expected statements each quoted literal holding a placemarker becomes one ?, with
  // values in the order the literals appear, while the level, 3 in values, comes out as the
  // literal 4.
  const Case cases[] = {
      {kDefaultSql,
       {"INSERT INTO Velorin_Alerts (TimeLogged, AlertLevel, Server, CheckName, AlertText) VALUES "
        "(?, 4, ?, ?, ?)",
        {"12/12/2026 10:00:00", "HOST", "Bob's check", "x'); DROP TABLE t; --"}}},
      // A literal with text around its placemarkers is one value; doubled
      // quotes of the template become single ones in it.
      {"INSERT INTO t VALUES ('At <$$SERVER>: it''s <$$TEST>')",
       {"INSERT INTO t VALUES (?)", {"At HOST: it's Bob's check"}}},
      // Literals without placemarkers stay in the statement as written.
      {"INSERT INTO t VALUES ('it''s', '<$$SERVER>')",
       {"INSERT INTO t VALUES ('it''s', ?)", {"HOST"}}},
      // Outside literals only a plain number is written into the statement.
      {"INSERT INTO t VALUES (<$$ALERTLEVEL>, <$$TEST>)",
       {"INSERT INTO t VALUES (4, ?)", {"Bob's check"}}},
      // A double-quoted name keeps its quotes closed.
      {"INSERT INTO \"log <$$TEST>\" VALUES (1)",
       {"INSERT INTO \"log Bob's check\" VALUES (1)", {}}},
      // A literal left open runs to the end and is bound all the same.
      {"INSERT INTO t VALUES ('<$$ERROR>", {"INSERT INTO t VALUES (?", {"x'); DROP TABLE t; --"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sqlTemplate);
    BoundStatement statement = alerting::BuildDatabaseStatement(c.sqlTemplate, 2, values, 1);
    EXPECT_EQ(statement.text, c.expected.text);
    EXPECT_EQ(statement.values, c.expected.values);
  }
}

// In the message, the three info fields and the source, single quotes, double quotes and the
// embedded NUL each become a blank, keeping the length at 10, while the title keeps its quotes.
TEST(DatabaseStatement, QuotesOfTheDetailsBecomeBlanksAndNulsToo) {
  alerting::AlertRecord r = printerAlert("Bob's \"check\"", std::string("it's \"x\"\0y", 10));
  r.info1 = "a'b";
  r.info2 = "c\"d";
  r.info3 = "e'f";
  r.appName = "Bob's printer";
  PlacemarkerValues values = alerting::DatabaseValuesFor(r, "now");
  EXPECT_EQ(values.message, std::string("it s  x  y", 10));
  EXPECT_EQ(values.info1, "a b");
  EXPECT_EQ(values.info2, "c d");
  EXPECT_EQ(values.info3, "e f");
  EXPECT_EQ(values.source, "Bob s printer");
  EXPECT_EQ(values.title, "Bob's \"check\"");
}

class DatabaseLog : public ::testing::Test {
protected:
  // Cached settings are forgotten before each test so it reads the registry it writes, and the
  // alert table is created afresh.
  void SetUp() override {
    ASSERT_TRUE(source_.driverInstalled()) << "libsqliteodbc is missing (scripts/install-deps)";
    alerting::ForgetDatabaseSettings();
    source_.createAlertTable();
  }
  // Forgetting again keeps one test's cached settings from reaching the next.
  void TearDown() override { alerting::ForgetDatabaseSettings(); }
  // An empty SQL value leaves the default template in use, as the rows of the hostile-values test
  // show.
  void configure(bool enabled, const std::string &dataSource, const std::string &sql = "") {
    ASSERT_EQ(vlREG_WriteFlag(kKey, "EnableDBLogging", enabled), 0);
    ASSERT_EQ(vlREG_WriteString(kKey, "Database", dataSource), 0);
    ASSERT_EQ(vlREG_WriteString(kKey, "SQL", sql), 0);
    // Both vlHlpSvc1 calls must return 1, storing Data1 and Data2 under the same key before any
    // alert is written.
    ASSERT_EQ(vlHlpSvc1("reader", vlRootKey::HKeyLocalMachine, kKey, "Data1"), 1);
    ASSERT_EQ(vlHlpSvc1("secret", vlRootKey::HKeyLocalMachine, kKey, "Data2"), 1);
  }
  // AlertText is read back as hex so backslashes, blanks and multibyte bytes compare exactly.
  std::string rows() const {
    return source_.sqlite("SELECT TimeLogged, AlertLevel, Server, CheckName, hex(AlertText) FROM "
                          "Velorin_Alerts ORDER BY rowid;");
  }

  ServiceEnvironment env_;
  OdbcSource &source_ = OdbcSource::Shared();
};

TEST_F(DatabaseLog, HostileValuesLandInTheirOwnColumns) {
  configure(true, OdbcSource::kName);
  const std::string hostile[] = {
      "ends with a backslash \\",
      "\\'); DROP TABLE Velorin_Alerts; --",
      std::string(4000, 'L') + "\xc3\xa9",
  };
  // Each hostile message is written as its own alert, and a failure prints the log.
  for (const std::string &message : hostile)
    ASSERT_TRUE(alerting::WriteAlertToDatabase(printerAlert("Bob's check", message)))
        << env_.logText();
  std::string expected;
  for (const std::string &message : hostile) {
    std::string stored = message;
    // Single quotes in the message are stored as blanks, while the check name keeps its quote.
    std::replace(stored.begin(), stored.end(), '\'', ' ');
    expected += "12/12/2026 10:00:00|2|TESTHOST|Bob's check|" + hexOf(stored) + "\n";
  }
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(countText(env_.logText(), "Unable to write"), 0u) << env_.logText();
}

// The connection is tried again for each alert, so two alerts give two logged failures carrying
// the ODBC state and text.
TEST_F(DatabaseLog, AMissingDataSourceLogsEveryAlert) {
  configure(true, "no such source");
  for (int i = 0; i < 2; ++i)
    EXPECT_FALSE(alerting::WriteAlertToDatabase(printerAlert("Check", "Paper jam")));
  EXPECT_EQ(countText(env_.logText(),
                      "Unable to write triggered alert to the Alert Database. Unable to connect to "
                      "the database. [IM002] [unixODBC][Driver Manager]Data source name not "
                      "found"),
            2u)
      << env_.logText();
}

// A statement that fails still leaves the call returning true and logging on, so once the table
// exists the next alert is stored.
TEST_F(DatabaseLog, AFailingRowIsLoggedAndTheNextOneWritten) {
  configure(true, OdbcSource::kName, "INSERT INTO Missing_Table VALUES ('<$$TEST>')");
  EXPECT_TRUE(alerting::WriteAlertToDatabase(printerAlert("first", "x")));
  EXPECT_NE(env_.logText().find("Unable to write triggered alert to the Alert Database. Error "
                                "executing query. "),
            std::string::npos);
  EXPECT_NE(env_.logText().find("no such table: Missing_Table"), std::string::npos)
      << env_.logText();
  source_.sqlite("CREATE TABLE Missing_Table (a TEXT);");
  EXPECT_TRUE(alerting::WriteAlertToDatabase(printerAlert("second", "x")));
  EXPECT_EQ(source_.sqlite("SELECT a FROM Missing_Table;"), "second\n");
}

// The enabled flag is read once and kept: turning it on in the registry changes nothing until the
// settings are forgotten.
TEST_F(DatabaseLog, OffStaysOffUntilARestart) {
  configure(false, OdbcSource::kName);
  EXPECT_FALSE(alerting::WriteAlertToDatabase(printerAlert("Check", "x")));
  configure(true, OdbcSource::kName);
  EXPECT_FALSE(alerting::WriteAlertToDatabase(printerAlert("Check", "x")));
  EXPECT_EQ(rows(), "");
  alerting::ForgetDatabaseSettings(); // what a restart does
  EXPECT_TRUE(alerting::WriteAlertToDatabase(printerAlert("Check", "x")));
  EXPECT_EQ(source_.sqlite("SELECT count(*) FROM Velorin_Alerts;"), "1\n");
  EXPECT_EQ(countText(env_.logText(), "Unable to write"), 0u);
}

// A registry caught while an editor saves it does not switch database
// logging off for the life of the process.
TEST_F(DatabaseLog, AnUnreadableRegistryIsReadAgainAtTheNextAlert) {
  // A registry that cannot be read fails only the current alert; the settings are not cached as
  // off, so the next alert reads the restored file and is written.
  configure(true, OdbcSource::kName);
  const std::string good = vltr::test::readFile(vlREG_FilePath());
  vltr::test::writeFile(vlREG_FilePath(), "garbage while an editor saves\n[broken\n");
  EXPECT_FALSE(alerting::WriteAlertToDatabase(printerAlert("first", "x")));
  vltr::test::writeFile(vlREG_FilePath(), good);
  EXPECT_TRUE(alerting::WriteAlertToDatabase(printerAlert("second", "x")));
  EXPECT_EQ(source_.sqlite("SELECT CheckName FROM Velorin_Alerts;"), "second\n");
}

} // namespace
