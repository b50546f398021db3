// The utility's pages against the settings table: every number a page edits
// is accepted exactly where the table's range allows it, as far as the field
// can hold it, so the utility can never store what the service refuses nor
// refuse what it accepts. The values tried are the table's bounds, their
// neighbours and the field's own extremes. And the names the utility writes
// are the table's, in the spelling its files have always had.
#include "configutil/pages/alerting_page.h"
#include "configutil/pages/contact_dialog.h"
#include "configutil/pages/contact_list.h"
#include "configutil/pages/page_support.h"
#include "configutil/pages/printers_page.h"
#include "configutil/pages/settings_page.h"
#include "configutil/pages/web_security_dialog.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"
#include "tests/configutil/page_fixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <strings.h>

namespace vltr::cfg::test {
namespace {

using namespace vltr::settings;
using vltr::test::builtProgram;
using vltr::test::runProcess;
using vltr::test::writeFile;

const char *const kRelay =
    "\"E-Mail Server\"=\"mail.example.com\"\n\"Sender\"=\"monitor@example.com\"\n";

QLineEdit *field(QWidget &parent, const char *name) {
  auto *edit = parent.findChild<QLineEdit *>(QString::fromLatin1(name));
  EXPECT_NE(edit, nullptr) << name;
  return edit;
}

class SettingRanges : public ::testing::Test {
protected:
  void SetUp() override {
    home_ = registry_.dir().file("home");
    std::filesystem::create_directories(home_);
    writeFile(home_ + "/vlTRWebServer.ini", "[Installed]\nTrelliPrintQ=1\n\n[TrelliPrintQ]\n"
                                            "Port=8080\n");
    ASSERT_EQ(
        0,
        runProcess({builtProgram("tools/vlTRSimSpool"), spool_, "add-printer", "Alpha"}).exitCode);
  }

  // A registry in which every page opens with valid values, so that only the
  // field under test can be refused.
  void writeRegistry() {
    registry_.write("\"Home\"=\"" + home_ + "\"\n\"HTTPListenPortNo\"=dword:00001f90\n" +
                        "\"MaxStoredMsgs\"=dword:00000064\n\"PrintSpooler\"=\"sim:" + spool_ +
                        "\"\n",
                    std::string("[HKEY_LOCAL_MACHINE\\") + keyPath(Key::Contacts) + "]\n" + kRelay +
                        "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n");
  }

public:
  // Each puts the text into one field of a freshly opened page or dialog and
  // answers whether the page lets the user go on.
  bool settingsPage(const char *edit, const QString &text) {
    writeRegistry();
    SettingsPage page(sheet_);
    field(page, edit)->setText(text);
    return page.onKillActive();
  }
  bool printersPage(int row, const char *edit, const QString &text) {
    writeRegistry();
    CMonitorPrintersPage page(sheet_);
    auto *checks = page.findChild<QTreeWidget *>(QStringLiteral("checkList"));
    checks->setCurrentItem(checks->topLevelItem(row));
    field(page, edit)->setText(text);
    return page.onKillActive();
  }
  bool alertingPage(const QString &text) {
    writeRegistry();
    CMonitorAlertingPage page(sheet_);
    field(page, "portEdit")->setText(text);
    return page.onKillActive();
  }
  bool contactDialog(const QString &text) {
    ContactEntry fresh;
    fresh.kind = kEmailKind;
    ContactDialog dialog(fresh);
    field(dialog, "addressEdit")->setText(QStringLiteral("ops@example.com"));
    field(dialog, "serverEdit")->setText(QStringLiteral("mail.example.com"));
    field(dialog, "portEdit")->setText(text);
    field(dialog, "senderEdit")->setText(QStringLiteral("monitor@example.com"));
    dialog.findChild<QListWidget *>(QStringLiteral("levelList"))->item(0)->setSelected(true);
    dialog.accept();
    return dialog.result() == QDialog::Accepted;
  }
  // Without a password, confirmed when asked.
  bool securityDialog(const QString &text) {
    WebSecuritySettings open;
    open.logonMode = kLogonNever;
    CWebSecurityDlg dialog(open, {});
    field(dialog, "timeoutEdit")->setText(text);
    dialog.accept();
    return dialog.QDialog::result() == QDialog::Accepted;
  }

  RegistryFixture registry_;
  std::string home_;
  vltr::test::TempDir spoolDir_;
  std::string spool_ = spoolDir_.file("spool");
  MessageAnswerer messages_;
  FakeSheet sheet_;
};

struct RangeCase {
  const char *name;
  Setting setting;
  int digits;               // the most the field holds
  std::uint32_t shownOver;  // the field shows the stored value plus this
  const char *belowMessage; // the refusal of a value under the range
  const char *aboveMessage; // and over it (nullptr: the field refuses nothing)
  std::function<bool(SettingRanges &, const QString &)> tryValue;
};

constexpr int kErrorsRow = 0;
constexpr int kQueueLengthRow = 3;

const char *const kPortRefused = "Please enter a valid Port no ";

std::vector<RangeCase> rangeCases() {
  using S = SettingRanges;
  return {
      {"cached alerts", kMaxStoredMsgs, 8, 0, "The number of cached alerts must be 50 or more ...",
       "The number of cached alerts must be 50 or more ...",
       [](S &s, const QString &text) { return s.settingsPage("cacheEdit", text); }},
      {"listen port", kHttpListenPortNo, 8, 0,
       "Please enter a valid listen port number for the monitor to use ...",
       "Please enter a valid listen port number for the monitor to use ...",
       [](S &s, const QString &text) { return s.settingsPage("portEdit", text); }},
      {"start-up delay", kInitialStartupDelay, 8, 0, nullptr, nullptr,
       [](S &s, const QString &text) { return s.settingsPage("delayEdit", text); }},
      {"session time-out", kWebSessionTimeout, 8, 0, nullptr, nullptr,
       [](S &s, const QString &text) { return s.securityDialog(text); }},
      {"default relay port", kDefaultMailServerPort, 8, 0,
       "The entered port for your SMTP server cannot be zero. Please enter the correct port for "
       "this server. The default SMTP listen port is 25 ...",
       kPortRefused, [](S &s, const QString &text) { return s.alertingPage(text); }},
      {"contact's relay port", kEmailPortNo, 8, 0, kPortRefused, kPortRefused,
       [](S &s, const QString &text) { return s.contactDialog(text); }},
      {"errors before a response", kCheckCountBeforeAction, 9, 1,
       "Notify after No. of Errors must be 1 of higher.",
       "Notify after No. of Errors must be 1 of higher.",
       [](S &s, const QString &text) { return s.printersPage(kErrorsRow, "countEdit", text); }},
      {"re-check minutes", kCheckNonNotificationPeriod, 9, 0, nullptr, nullptr,
       [](S &s, const QString &text) { return s.printersPage(kErrorsRow, "recheckEdit", text); }},
      {"threshold", kCheckThreshold, 9, 0, nullptr, nullptr,
       [](S &s, const QString &text) {
         return s.printersPage(kQueueLengthRow, "thresholdEdit", text);
       }},
      {"monitoring interval", kPrinterInterval, 9, 0, nullptr, nullptr,
       [](S &s, const QString &text) { return s.printersPage(kErrorsRow, "intervalEdit", text); }},
  };
}

// The shown values worth trying: the range's ends and their neighbours, and
// the field's own smallest and largest.
std::set<std::uint64_t> triedValues(const RangeCase &c) {
  const Descriptor &d = describe(c.setting);
  std::uint64_t largest = 1;
  for (int i = 0; i < c.digits; ++i)
    largest *= 10;
  --largest;
  const std::uint64_t low = std::uint64_t{d.min} + c.shownOver;
  const std::uint64_t high = std::uint64_t{d.max} + c.shownOver;
  std::set<std::uint64_t> values{0, low, low + 1, high, high + 1, largest};
  if (low > 0)
    values.insert(low - 1);
  if (high > 0)
    values.insert(high - 1);
  std::erase_if(values, [largest](std::uint64_t v) { return v > largest; });
  return values;
}

TEST_F(SettingRanges, EveryEditedNumberFollowsTheTable) {
  for (const RangeCase &c : rangeCases()) {
    const Descriptor &d = describe(c.setting);
    ASSERT_EQ(Kind::Number, d.kind) << c.name;
    for (std::uint64_t shown : triedValues(c)) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(shown));
      const bool allowed = shown >= c.shownOver &&
                           inRange(c.setting, static_cast<std::uint32_t>(shown - c.shownOver));
      messages_.boxes.clear();
      messages_.logged.clear();
      EXPECT_EQ(allowed, c.tryValue(*this, QString::number(shown)));
      if (allowed)
        continue;
      const char *expected =
          shown < std::uint64_t{d.min} + c.shownOver ? c.belowMessage : c.aboveMessage;
      ASSERT_NE(expected, nullptr) << "the table refuses a value the field lets through";
      EXPECT_EQ(std::vector<std::string>{expected}, messages_.allTexts());
    }
  }
}

// The utility writes the table's names; the files keep its own spelling.
TEST(UtilityNames, TheTablesNamesInTheUtilitysSpelling) {
  for (const Descriptor &d : allSettings())
    EXPECT_EQ(0, strcasecmp(valueName(d.id, 7).c_str(), utilityValueName(d.id, 7).c_str()))
        << d.name;
  struct Spelling {
    Setting setting;
    const char *written;
  };
  for (const Spelling &s : {Spelling{kEmailAddress, "EMAIL2"},
                            {kDailyReport, "DAILYREPORT2"},
                            {kNetSendEndTime, "NETSENDENDTIME2"},
                            {kScriptSysLogFile, "SCRIPTSYSLOG2"},
                            {kScriptHttpLevel, "SCRIPTHTTPLEVEL2"},
                            {kWebAccessAddress, "Address2"},
                            {kWebSessionLogon, "WebSessionLogOn"},
                            {kWebSessionTimeout, "WebSessionTimeOut"},
                            {kDefaultMailServerPort, "E-Mail Server Port"}})
    EXPECT_EQ(s.written, utilityValueName(s.setting, 2));
}

// A contact stored by the page lands in the file under the utility's names.
TEST(UtilityNames, StoredContactKeepsTheUtilitysSpelling) {
  RegistryFixture registry;
  registry.write("");
  ContactEntry entry;
  entry.kind = kEmailKind;
  entry.address = "ops@example.com";
  entry.summary = "Y";
  entry.levels = 3;
  ASSERT_TRUE(SetContactsInREG({entry}));
  const std::string text = registry.registryText();
  for (const char *line : {"\"EMAIL1\"=\"ops@example.com\"", "\"EMAILLEVEL1\"=dword:00000003",
                           "\"DAILYREPORT1\"=dword:00000001", "\"EMAILPORTNO1\"=dword:00000000"})
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
}

} // namespace
} // namespace vltr::cfg::test
