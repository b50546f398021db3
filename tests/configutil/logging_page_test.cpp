// The Logging page against a registry the test writes and private ODBC
// data source files (ODBCINI, ODBCSYSINI): what the service's alert logging
// reads after OK, the fields it refuses, and data sources created through
// the installer library on the SQLite ODBC driver.
#include "alerting/alert_settings.h"
#include "config_stores/vlTRREG.h"
#include "configutil/pages/data_source_dialog.h"
#include "configutil/pages/logging_page.h"
#include "tests/configutil/page_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using vltr::test::fileExists;
using vltr::test::readFile;
using vltr::test::runProcess;
using vltr::test::writeFile;

// Used as both the Driver and the Setup library in odbcinst.ini; the data-source tests skip
// themselves when this file is absent.
constexpr const char *kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Clears the field and types the text as key events, so the field ends up holding exactly the
// given text. Key events also emit textEdited, which setText does not, so the page's change
// tracking sees the edit as if a user made it.
void type(QLineEdit *field, const QString &text) {
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

// unixODBC keeps the installer files it has read for the process, so the
// tests share one folder for them and rewrite the data sources each time.
vltr::test::TempDir &odbcFiles() {
  // A function-local static is built on first use and lives until the process exits, so every test
  // object gets the same folder and its files survive between tests.
  static vltr::test::TempDir dir;
  return dir;
}

// Members are built in declaration order and destroyed in reverse. The registry fixture sets its
// environment before anything else, and page_ is destroyed first, while the sheet and the message
// answerer it may use still exist.
class LoggingPageTest : public ::testing::Test {
protected:
  // odbcinst.ini is written only once because the folder is shared. odbc.ini and the user file are
  // rewritten every time, so a [Created] source added by an earlier test is gone and only Alerts
  // and Reports remain. created.db is removed so the connect test sees isql create it afresh.
  void SetUp() override {
    // The driver is registered with a setup library that has no setup
    // routine, as Debian registers SQLite's.
    if (!fileExists(odbc_.file("odbcinst.ini")))
      writeFile(odbc_.file("odbcinst.ini"), std::string("[SQLite3]\nDescription=SQLite3\nDriver=") +
                                                kSqliteDriver + "\nSetup=" + kSqliteDriver + "\n");
    std::filesystem::remove(odbc_.file("created.db"));
    writeFile(odbc_.file("odbc.ini"),
              "[Alerts]\nDriver=SQLite3\nDatabase=" + odbc_.file("alerts.db") +
                  "\n\n[Reports]\nDriver=SQLite3\nDatabase=" + odbc_.file("reports.db") + "\n");
    writeFile(userIni(), "");
    // Overwrite is on, so these paths replace any ODBC files inherited from the environment.
    setenv("ODBCSYSINI", odbc_.path().c_str(), 1);
    setenv("ODBCINI", userIni().c_str(), 1);
  }
  std::string userIni() const { return odbc_.file("user-odbc.ini"); }

  // Builds a whole .reg section for the AlertLogging subkey, meant as the extraKeys argument of
  // RegistryFixture::write. The values must be complete .reg lines, each ending in a newline; for
  // example "\"Database\"=\"reports\"\n" becomes the section header followed by that one line.
  static std::string loggingKey(const std::string &values) {
    return std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY + "\\AlertLogging]\n" + values;
  }

  // Tests write the registry before this call and check loaded values right after it. Adding the
  // page to sheet_ lets sibling queries reach it, and a second call replaces the earlier page.
  CMonitorLoggingPage &openPage() {
    page_ = std::make_unique<CMonitorLoggingPage>(sheet_);
    sheet_.addPage(page_.get());
    return *page_;
  }

public:
  // Looks the control up by object name and reports a missing name as a non-fatal failure,
  // returning nullptr.
  template <typename T> T *control(const char *name) {
    T *found = page_->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit *edit(const char *name) { return control<QLineEdit>(name); }

protected:
  RegistryFixture registry_;
  // Each fixture object holds a reference to the one shared folder, not a copy of it.
  vltr::test::TempDir &odbc_ = odbcFiles();
  MessageAnswerer messages_;
  FakeSheet sheet_;
  std::unique_ptr<CMonitorLoggingPage> page_;
};

// The stored source is lower case and neither logging flag is stored, so the combo and record
// field start disabled. Checking the boxes enables them for the typing that follows.
TEST_F(LoggingPageTest, ServiceLogsAsThePageConfigured) {
  registry_.write("", loggingKey("\"Database\"=\"reports\"\n"));
  openPage();
  auto *sources = control<QComboBox>("dataSourceCombo");
  ASSERT_EQ(2, sources->count());
  EXPECT_EQ("Reports", sources->currentText()) << "the stored name, letter case ignored";
  EXPECT_FALSE(sources->isEnabled());
  EXPECT_FALSE(edit("recordEdit")->isEnabled());

  control<QCheckBox>("fileBox")->setChecked(true);
  type(edit("recordEdit"), "<$$TIMELOGGED>,<$$PRINTER>,<$$ERROR>");
  type(edit("fileEdit"), "/var/log/alerts.csv");
  control<QCheckBox>("databaseBox")->setChecked(true);
  sources->setCurrentIndex(0);
  type(edit("userEdit"), "logger");
  type(edit("passwordEdit"), "Db-Pa55");
  control<QPlainTextEdit>("sqlEdit")->setPlainText(
      "INSERT INTO Alerts VALUES ('<$$TIMELOGGED>', '<$$ERROR>')");
  EXPECT_TRUE(sheet_.modified());
  ASSERT_TRUE(page_->onOK());
  // OK must run the apply step exactly once, on behalf of the logging page alone.
  EXPECT_EQ(std::vector<int>{kLoggingPageIndex}, sheet_.appliedBy);

  const alerting::AlertDataFileSettings file = alerting::ReadAlertDataFileSettings();
  EXPECT_TRUE(file.enabled);
  EXPECT_EQ("/var/log/alerts.csv", file.path);
  EXPECT_EQ("<$$TIMELOGGED>,<$$PRINTER>,<$$ERROR>", file.lineTemplate);
  // Bracketing the read with ForgetDatabaseSettings makes it load what OK just wrote, and leaves
  // nothing held over for the next test.
  alerting::ForgetDatabaseSettings();
  const alerting::DatabaseSettings database = alerting::ReadDatabaseSettings();
  alerting::ForgetDatabaseSettings();
  EXPECT_TRUE(database.enabled);
  EXPECT_EQ("Alerts", database.dataSource);
  EXPECT_EQ("INSERT INTO Alerts VALUES ('<$$TIMELOGGED>', '<$$ERROR>')", database.statement);
  EXPECT_EQ("logger", database.loginName);
  EXPECT_EQ("Db-Pa55", database.password);
  // The log-on is stored scrambled, and never appears in clear.
  for (const char *secret : {"logger", "Db-Pa55"}) {
    // The registry file, the log, and every companion command's input and arguments are each
    // searched for the log-on in clear.
    EXPECT_EQ(std::string::npos, registry_.registryText().find(secret));
    EXPECT_EQ(std::string::npos, registry_.logText().find(secret));
    for (const auto &call : sheet_.commands.calls) {
      EXPECT_EQ(std::string::npos, call.input.find(secret));
      for (const auto &argument : call.arguments)
        EXPECT_EQ(std::string::npos, argument.find(secret));
    }
  }
  EXPECT_EQ(QLineEdit::Password, edit("passwordEdit")->echoMode());
}

// A missing field: its message, the page kept, nothing written.
struct RefusalCase {
  const char *name;
  bool fileLogging;
  bool databaseLogging;
  const char *record;
  const char *file;
  const char *sql;
  // When set, odbc.ini is emptied before the page opens, so the data source combo has no entries.
  bool noDataSources;
  const char *message;
};
// gtest calls this to print a parameter in failure messages; only the case name is printed.
void PrintTo(const RefusalCase &c, std::ostream *os) {
  *os << c.name;
}

class LoggingPageRefusals : public LoggingPageTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

// The snapshot of the registry is taken before the page opens. Comparing the exact text after the
// refused OK proves nothing was written, and exactly one message must have been shown.
TEST_P(LoggingPageRefusals, MessageAndNothingWritten) {
  const RefusalCase &c = GetParam();
  registry_.write("", loggingKey("\"AlertString\"=\"old\"\n"));
  if (c.noDataSources)
    writeFile(odbc_.file("odbc.ini"), "");
  const std::string before = registry_.registryText();
  openPage();
  control<QCheckBox>("fileBox")->setChecked(c.fileLogging);
  control<QCheckBox>("databaseBox")->setChecked(c.databaseLogging);
  type(edit("recordEdit"), c.record);
  type(edit("fileEdit"), c.file);
  control<QPlainTextEdit>("sqlEdit")->setPlainText(c.sql);
  EXPECT_FALSE(page_->onOK());
  EXPECT_EQ(std::vector<std::string>{c.message}, messages_.allTexts());
  EXPECT_TRUE(sheet_.appliedBy.empty());
  EXPECT_EQ(before, registry_.registryText());
}

// A record of a single space is refused like an empty one. The lambda makes each case's name the
// test suffix, for example Fields/LoggingPageRefusals.MessageAndNothingWritten/NoFileName.
INSTANTIATE_TEST_SUITE_P(
    Fields, LoggingPageRefusals,
    ::testing::Values(RefusalCase{"BlankRecordString", true, false, " ", "/tmp/a.csv", "", false,
                                  "You must enter a valid File String"},
                      RefusalCase{"NoFileName", true, false, "<$$ERROR>", "", "", false,
                                  "You must enter a valid File name"},
                      RefusalCase{"NoSqlString", false, true, "", "", "", false,
                                  "You must enter a valid SQL Insert String"},
                      RefusalCase{"NoDataSource", false, true, "", "", "INSERT INTO A VALUES (1)",
                                  true, "You must enter a valid Data Source"}),
    [](const auto &info) { return std::string(info.param.name); });

// Only EnableAlertLogging is stored, so once the file box is cleared neither kind of logging is
// on. No field is then required, and the file setting reads back disabled.
TEST_F(LoggingPageTest, BothBoxesClearNeedNoField) {
  registry_.write("", loggingKey("\"EnableAlertLogging\"=dword:00000001\n"));
  openPage();
  control<QCheckBox>("fileBox")->setChecked(false);
  ASSERT_TRUE(page_->onOK());
  EXPECT_TRUE(messages_.allTexts().empty());
  EXPECT_FALSE(alerting::ReadAlertDataFileSettings().enabled);
}

// "Retired" is not in odbc.ini, so the combo falls back to its first entry, Alerts, which is
// listed before Reports. OK then stores that entry.
TEST_F(LoggingPageTest, StoredSourceThatIsGoneBecomesTheFirstOne) {
  registry_.write("", loggingKey("\"EnableDBLogging\"=dword:00000001\n\"Database\"=\"Retired\"\n"
                                 "\"SQL\"=\"INSERT INTO A VALUES (1)\"\n"));
  openPage();
  EXPECT_EQ("Alerts", control<QComboBox>("dataSourceCombo")->currentText());
  ASSERT_TRUE(page_->onOK());
  alerting::ForgetDatabaseSettings();
  EXPECT_EQ("Alerts", alerting::ReadDatabaseSettings().dataSource);
  alerting::ForgetDatabaseSettings();
}

// An empty write leaves only the root section, so the AlertLogging key does not exist until OK
// creates it.
TEST_F(LoggingPageTest, MissingKeyIsCreatedAtOk) {
  registry_.write("");
  openPage();
  EXPECT_TRUE(edit("recordEdit")->text().isEmpty());
  control<QCheckBox>("fileBox")->setChecked(true);
  type(edit("recordEdit"), "<$$ERROR>");
  type(edit("fileEdit"), "/tmp/alerts.txt");
  ASSERT_TRUE(page_->onOK());
  EXPECT_EQ("/tmp/alerts.txt", alerting::ReadAlertDataFileSettings().path);
}

// Setting a server name on the sheet is the only change from the local case. The combo stays
// usable, but data sources cannot be created there.
TEST_F(LoggingPageTest, RemoteServerCannotCreateDataSources) {
  registry_.write("", loggingKey("\"EnableDBLogging\"=dword:00000001\n"));
  sheet_.setServerName("printhost");
  openPage();
  EXPECT_TRUE(control<QComboBox>("dataSourceCombo")->isEnabled());
  EXPECT_FALSE(control<QPushButton>("createButton")->isEnabled());
}

// A data source created through the page, as the user or for the system.
class LoggingPageDataSources : public LoggingPageTest,
                               public ::testing::WithParamInterface<bool> {};

// The parameter picks the scope: true creates a system source, false a user source.
TEST_P(LoggingPageDataSources, CreatedSourceIsListedAndConnects) {
  const bool system = GetParam();
  if (!fileExists(kSqliteDriver))
    GTEST_SKIP() << "the SQLite ODBC driver is not installed";
  registry_.write("", loggingKey("\"EnableDBLogging\"=dword:00000001\n"));
  openPage();
  ASSERT_TRUE(control<QPushButton>("createButton")->isEnabled());
  const std::string database = odbc_.file("created.db");
  // createDataSource blocks in the dialog's modal loop, and this zero-delay timer fires inside
  // that loop, once the dialog is active. The references it captures stay valid because
  // createDataSource does not return until the dialog closes. An ASSERT in here leaves only the
  // lambda.
  QTimer::singleShot(0, [&] {
    auto *dialog = dynamic_cast<CDataSourceDlg *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ("SQLite3", dialog->findChild<QComboBox *>("driverCombo")->currentText());
    type(dialog->findChild<QLineEdit *>("dsnNameEdit"), "Created");
    type(dialog->findChild<QLineEdit *>("databaseEdit"), QString::fromStdString(database));
    dialog->findChild<QRadioButton *>("systemButton")->setChecked(system);
    saveScreenshot(*dialog, "data_source_dialog");
    // If accept leaves the dialog open, reject closes it, so the modal loop ends and the test
    // cannot hang.
    dialog->accept();
    if (dialog->isVisible())
      dialog->reject();
  });
  page_->createDataSource();
  EXPECT_TRUE(messages_.allTexts().empty());
  EXPECT_TRUE(sheet_.modified());

  // System sources go to odbc.ini under ODBCSYSINI and user sources to the ODBCINI file. The
  // source must appear only in its own scope's file.
  const std::string written = readFile(system ? odbc_.file("odbc.ini") : userIni());
  EXPECT_NE(std::string::npos, written.find("[Created]")) << written;
  EXPECT_NE(std::string::npos, written.find(database)) << written;
  EXPECT_EQ(std::string::npos,
            readFile(system ? userIni() : odbc_.file("odbc.ini")).find("[Created]"))
      << "the other scope's file";
  // Creating a source must keep the sources already in odbc.ini.
  EXPECT_NE(std::string::npos, readFile(odbc_.file("odbc.ini")).find("[Alerts]"));
  auto *sources = control<QComboBox>("dataSourceCombo");
  EXPECT_NE(-1, sources->findText("Created"));
  // A new process connects through it and creates the database file.
  auto result = runProcess({"isql", "-b", "Created"}, {}, std::chrono::seconds(30),
                           "CREATE TABLE t (a INTEGER);\n");
  EXPECT_EQ(0, result.exitCode) << result.out << result.err;
  EXPECT_TRUE(fileExists(database));
}

// Names the two instances User (false) and System (true).
INSTANTIATE_TEST_SUITE_P(Scopes, LoggingPageDataSources, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "System" : "User"; });

// Both logging kinds are enabled, so every control is shown enabled in the picture.
TEST_F(LoggingPageTest, Screenshot) {
  registry_.write("", loggingKey("\"EnableAlertLogging\"=dword:00000001\n\"EnableDBLogging\"="
                                 "dword:00000001\n\"AlertString\"=\"<$$TIMELOGGED>,<$$ERROR>\"\n"
                                 "\"AlertDataFile\"=\"/var/log/vltrprintq/alerts.csv\"\n"));
  openPage();
  saveScreenshot(*page_, "logging_page");
}

} // namespace
} // namespace vltr::cfg::test
