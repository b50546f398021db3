// The Settings page and its security and address dialogs against a registry
// and vlTRWebServer.ini the test writes: what the service and its web server
// read after OK, which values are refused (and then nothing is written), and
// that the Administrators password is never shown, logged or passed on.
#include "alerting/alert_settings.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "configutil/pages/ip_address_dialog.h"
#include "configutil/pages/page_support.h"
#include "configutil/pages/settings_page.h"
#include "settings/scrambled_values.h"
#include "settings/settings_table.h"
#include "tests/configutil/page_fixture.h"
#include "web/access_list.h"
#include "web/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

using vltr::test::fileExists;
using vltr::test::readFile;
using vltr::test::writeFile;

// Types into an edit as a user would, replacing what it held.
void type(QLineEdit *field, const QString &text) {
  // Selecting everything and pressing Delete empties the edit through key events, so the typed
  // text replaces the old value instead of being appended, and the edit receives key presses as
  // from a user rather than a setText call.
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

// Each test gets a fresh registry fixture, a home directory inside it holding vlTRWebServer.ini, a
// message answerer that records and answers boxes, and a fake property sheet that records whether
// anything changed and which pages applied.
class SettingsPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    home_ = registry_.dir().file("home");
    std::filesystem::create_directories(home_);
    // Two monitors are installed. This one is on 8080, matching the registry's listen port.
    // TrelliEventLog is on 8081, the port the refusal cases expect to be taken by another monitor
    // and that the first test expects to stay as it was.
    writeFile(ini(),
              "[Installed]\nTrelliPrintQ=1\nTrelliEventLog=1\n\n[TrelliPrintQ]\nPort=8080\n\n"
              "[TrelliEventLog]\nPort=8081\n");
  }

  void writeRegistry(const std::string &extra = "") {
    // dword:00001f90 is 8080 and dword:00000064 is 100, the values the first test reads back from
    // the opened page. The WebAccess key holds a prefix entry "10.1." and a full address, which
    // later tests edit and check through the web server's access list.
    registry_.write("\"Home\"=\"" + home_ + "\"\n\"HTTPListenPortNo\"=dword:00001f90\n" +
                        "\"MaxStoredMsgs\"=dword:00000064\n\"DateFormat\"=dword:00000001\n" + extra,
                    std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY +
                        "\\WebAccess]\n\"Address1\"=\"10.1.\"\n\"Address2\"=\"192.168.7.3\"\n");
  }
  std::string ini() const { return home_ + "/vlTRWebServer.ini"; }

  // The page is kept in page_ so inSecurityDialog and the checks can reach it after this returns,
  // and it is added to the sheet so changes and apply calls are recorded. Tests write the registry
  // first because the opened page's fields are checked straight away.
  SettingsPage &openPage() {
    page_ = std::make_unique<SettingsPage>(sheet_);
    sheet_.addPage(page_.get());
    return *page_;
  }
  // A non-fatal expectation is used because gtest's ASSERT macros can only appear in functions
  // returning void.
  template <typename T> T *control(QWidget *parent, const char *name) {
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit *edit(const char *name) { return control<QLineEdit>(page_.get(), name); }

  // Opens the security dialog, runs steps on it while it is open, then
  // closes it (cancel) if the steps left it open; true when it was accepted.
  bool inSecurityDialog(const std::function<void(CWebSecurityDlg &)> &steps) {
    // The steps are queued on the event loop and run while openWebSecurity has the dialog up. If
    // the dialog is still visible afterwards, its accept was refused, so it is rejected to let
    // openWebSecurity return, and the result reports that refusal as false.
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
      CWebSecurityDlg *dialog = page_->openSecurityDialog();
      ASSERT_NE(dialog, nullptr);
      steps(*dialog);
      if (dialog->isVisible()) {
        stayedOpen = true;
        dialog->reject();
      }
    });
    page_->openWebSecurity();
    return !stayedOpen;
  }

  RegistryFixture registry_;
  std::string home_;
  MessageAnswerer messages_;
  FakeSheet sheet_;
  // page_ is declared last so it is destroyed first, before the sheet it was constructed with and
  // added to.
  std::unique_ptr<SettingsPage> page_;
};

TEST_F(SettingsPageTest, ServiceReadsWhatThePageWrote) {
  // Console support is turned on so the page opens with a ticked box to clear, and the sheet must
  // report no change until a control is edited.
  writeRegistry("\"EnableConsoleSupport\"=dword:00000001\n");
  openPage();
  EXPECT_EQ("100", edit("cacheEdit")->text());
  EXPECT_EQ("8080", edit("portEdit")->text());
  EXPECT_TRUE(control<QCheckBox>(page_.get(), "consoleBox")->isChecked());
  EXPECT_FALSE(sheet_.modified());

  type(edit("delayEdit"), "90");
  type(edit("cacheEdit"), "250");
  type(edit("portEdit"), "8090");
  control<QComboBox>(page_.get(), "dateCombo")->setCurrentIndex(1);
  control<QComboBox>(page_.get(), "notifyCombo")->setCurrentIndex(2);
  control<QCheckBox>(page_.get(), "webReportsBox")->setChecked(true);
  control<QCheckBox>(page_.get(), "consoleBox")->setChecked(false);
  control<QCheckBox>(page_.get(), "privilegesBox")->setChecked(true);
  control<QCheckBox>(page_.get(), "restartBox")->setChecked(true);
  EXPECT_TRUE(sheet_.modified());
  // Moving the port from 8080 to 8090 makes OK ask exactly one question, captioned as checked
  // below, and it is answered Yes so the change goes through.
  messages_.answerNext(QMessageBox::Yes);
  ASSERT_TRUE(page_->onOK());
  ASSERT_EQ(1u, messages_.boxes.size());
  EXPECT_EQ("Update Monitor Listen Port", messages_.boxes[0].caption);
  EXPECT_EQ(std::vector<int>{kSettingsPageIndex}, sheet_.appliedBy);

  EXPECT_EQ(90u, vltr::settings::readNumberOr(vltr::settings::kInitialStartupDelay, 0));
  EXPECT_EQ(250u, alerting::ReadRecordNumbering().maxStored);
  // The date combo's index 1 reads back as 2, while the notify combo's index 2 also reads back as
  // 2, so only the date format is stored one above its index.
  EXPECT_EQ(2u, vltr::settings::readNumberOr(vltr::settings::kDateFormat, 1));
  EXPECT_EQ(2u, vltr::settings::readNumberOr(vltr::settings::kNotifyRunningActions, 0));
  EXPECT_TRUE(vltr::settings::readFlag(vltr::settings::kEnableWebReports));
  EXPECT_FALSE(vltr::settings::readFlag(vltr::settings::kEnableConsoleSupport));
  EXPECT_TRUE(vltr::settings::readFlag(vltr::settings::kAutoAdjustPrivileges));
  EXPECT_TRUE(vltr::settings::readFlag(vltr::settings::kStartAutomatically));
  // The new port reaches both the web server's ini and the registry's HTTPListenPortNo.
  EXPECT_EQ(8090, web::ReadWebServerPort(home_));
  EXPECT_EQ(8090u, vltr::settings::readNumberOr(vltr::settings::kHttpListenPortNo, 0));
  EXPECT_EQ(8081, profile::getInt("TrelliEventLog", "Port", 0, ini())) << "the other monitor's";
  // The access list and the web settings are kept as they were.
  CheckWebAccessFromClient(web::kAccessFree, "");
  EXPECT_EQ(1, CheckWebAccessFromClient(web::kAccessCheck, "10.1.4.4"));
  EXPECT_EQ(0, CheckWebAccessFromClient(web::kAccessCheck, "10.2.4.4"));
  CheckWebAccessFromClient(web::kAccessFree, "");
}

// A refused value: its message, the page kept, nothing written anywhere.
struct RefusalCase {
  // field is the object name of the edit that gets text, and message is the box OK must show.
  const char *name;
  const char *field;
  const char *text;
  const char *message;
};
// gtest prints the case by this name in failure output instead of as raw bytes.
void PrintTo(const RefusalCase &c, std::ostream *os) {
  *os << c.name;
}

class SettingsPageRefusals : public SettingsPageTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SettingsPageRefusals, MessageAndNothingWritten) {
  const RefusalCase &c = GetParam();
  writeRegistry();
  const std::string registryBefore = registry_.registryText();
  const std::string iniBefore = readFile(ini());
  openPage();
  // A valid start-up delay is typed too, so the unchanged files show that a refusal writes nothing
  // at all, not only the refused value.
  type(edit("delayEdit"), "30");
  type(edit(c.field), c.text);
  EXPECT_FALSE(page_->onKillActive());
  EXPECT_FALSE(page_->onOK());
  // onKillActive and onOK each refuse with a box; the second, from OK, is the one checked.
  ASSERT_EQ(2u, messages_.boxes.size());
  EXPECT_EQ(c.message, messages_.boxes[1].text.toStdString());
  EXPECT_EQ(kProgramTitle, messages_.boxes[1].caption.toStdString());
  EXPECT_TRUE(sheet_.appliedBy.empty());
  // The registry and the ini are compared byte for byte with their state before the page opened.
  EXPECT_EQ(registryBefore, registry_.registryText());
  EXPECT_EQ(iniBefore, readFile(ini()));
}

// 65536 is one past the largest TCP port, and 8081 is the event-log monitor's port from SetUp. The
// name generator turns each case name into the test name, so names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsPageRefusals,
    ::testing::Values(
        RefusalCase{"CacheOf49", "cacheEdit", "49",
                    "The number of cached alerts must be 50 or more ..."},
        RefusalCase{"PortZero", "portEdit", "0",
                    "Please enter a valid listen port number for the monitor to use ..."},
        RefusalCase{"PortEmpty", "portEdit", "",
                    "Please enter a valid listen port number for the monitor to use ..."},
        RefusalCase{"PortBeyondTcp", "portEdit", "65536",
                    "Please enter a valid listen port number for the monitor to use ..."},
        RefusalCase{"PortOfAnotherMonitor", "portEdit", "8081",
                    "The listen port entered is already being used by another Velorin Trelli "
                    "Monitor. Please select a different port for this monitor to use ..."}),
    [](const auto &info) { return std::string(info.param.name); });

// 50 is the smallest cache accepted, one above the refused 49, and 8080 is the port already
// stored, so OK asks nothing.
TEST_F(SettingsPageTest, CacheOf50AndTheMonitorsOwnPortPass) {
  writeRegistry();
  openPage();
  type(edit("cacheEdit"), "50");
  type(edit("portEdit"), "8080");
  ASSERT_TRUE(page_->onOK());
  EXPECT_TRUE(messages_.boxes.empty()) << "an unchanged port needs no question";
  EXPECT_EQ(50u, alerting::ReadRecordNumbering().maxStored);
}

// Answering No to the port question makes OK fail, puts 8080 back into the field, leaves the ini's
// port alone and applies nothing.
TEST_F(SettingsPageTest, PortChangeAnsweredNoRestoresThePort) {
  writeRegistry();
  openPage();
  type(edit("portEdit"), "9000");
  messages_.answerNext(QMessageBox::No);
  EXPECT_FALSE(page_->onOK());
  EXPECT_EQ("8080", edit("portEdit")->text());
  EXPECT_EQ(8080, web::ReadWebServerPort(home_));
  EXPECT_TRUE(sheet_.appliedBy.empty());
}

// With a server name set the page edits a remote service, so the port edit is disabled and the
// local ini stays as it was, while the start-up delay is still written.
TEST_F(SettingsPageTest, RemoteServerLeavesThePortAlone) {
  writeRegistry();
  sheet_.setServerName("printhost");
  const std::string iniBefore = readFile(ini());
  openPage();
  EXPECT_FALSE(edit("portEdit")->isEnabled());
  type(edit("delayEdit"), "5");
  ASSERT_TRUE(page_->onOK());
  EXPECT_TRUE(messages_.boxes.empty());
  EXPECT_EQ(iniBefore, readFile(ini()));
  EXPECT_EQ(8080u, vltr::settings::readNumberOr(vltr::settings::kHttpListenPortNo, 0));
  EXPECT_EQ(5u, vltr::settings::readNumberOr(vltr::settings::kInitialStartupDelay, 0));
}

TEST_F(SettingsPageTest, RestartQueryAnswersWithTheCheckBox) {
  writeRegistry("\"StartAutomatically\"=dword:00000000\n");
  openPage();
  for (bool ticked : {true, false}) {
    control<QCheckBox>(page_.get(), "restartBox")->setChecked(ticked);
    // flag starts at -1, so a query that writes nothing fails against both 1 and 0.
    int flag = -1;
    // The flag's address travels in the query's integer argument, and the page writes the box's
    // state through it.
    EXPECT_EQ(1, page_->onQuerySiblings(kQueryRestartAutomatically,
                                        reinterpret_cast<std::intptr_t>(&flag)));
    EXPECT_EQ(ticked ? 1 : 0, flag);
  }
  // kQueryLaterPage answers 1 for the logging page and 0 for the settings page's own index.
  EXPECT_EQ(1, page_->onQuerySiblings(kQueryLaterPage, kLoggingPageIndex));
  EXPECT_EQ(0, page_->onQuerySiblings(kQueryLaterPage, kSettingsPageIndex));
}

// One visit to the security dialog, and what the web server then uses.
struct SecurityCase {
  const char *name;
  const char *storedPassword; // empty: none
  // storedMode is appended as one decimal digit after "dword:0000000", so it must stay between 0
  // and 9. In the cases below, logonAlways gives 1, logonForChanges 2 and logonNever 3.
  unsigned storedMode;
  const char *current;
  const char *newPassword;
  const char *confirm;
  const char *mode;    // the radio button chosen
  const char *message; // shown and the dialog kept open; empty: accepted
  const char *resultPassword;
  unsigned resultMode;
};
void PrintTo(const SecurityCase &c, std::ostream *os) {
  *os << c.name;
}

class SettingsPageSecurity : public SettingsPageTest,
                             public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(SettingsPageSecurity, DialogChecksThePasswords) {
  const SecurityCase &c = GetParam();
  writeRegistry("\"WebSessionLogOn\"=dword:0000000" + std::to_string(c.storedMode) + "\n");
  // vlHlpSvc1 stores the password in the value Data2, which the last check reads back at four
  // bytes a character.
  if (*c.storedPassword) {
    ASSERT_EQ(1, vlHlpSvc1(c.storedPassword, vlRootKey::HKeyLocalMachine, VLTR_ROOT_KEY, "Data2"));
  }
  openPage();
  const bool accepted = inSecurityDialog([&](CWebSecurityDlg &dialog) {
    // All three password edits must mask what is typed.
    for (const char *name : {"currentPassword", "newPassword", "confirmPassword"})
      EXPECT_EQ(QLineEdit::Password, control<QLineEdit>(&dialog, name)->echoMode()) << name;
    control<QRadioButton>(&dialog, c.mode)->setChecked(true);
    type(control<QLineEdit>(&dialog, "currentPassword"), c.current);
    type(control<QLineEdit>(&dialog, "newPassword"), c.newPassword);
    type(control<QLineEdit>(&dialog, "confirmPassword"), c.confirm);
    // 12 minutes is typed so the read-back timeout shows whether the dialog's values were kept.
    type(control<QLineEdit>(&dialog, "timeoutEdit"), "12");
    dialog.accept();
  });
  // A refused dialog is closed by inSecurityDialog's reject, so the last box is the refusal and
  // nothing typed in that visit should survive.
  if (*c.message) {
    EXPECT_FALSE(accepted);
    ASSERT_FALSE(messages_.boxes.empty());
    EXPECT_EQ(c.message, messages_.boxes.back().text.toStdString());
  } else {
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(sheet_.modified());
  }
  // OK still succeeds after a refused visit, since the page keeps the values it opened with.
  ASSERT_TRUE(page_->onOK());
  web::WebSettings settings;
  web::ReadListenerSettings(settings);
  EXPECT_EQ(c.resultPassword, web::ReadAdministratorsPassword());
  EXPECT_EQ(c.resultMode, settings.logonMode);
  // After a refusal the timeout reads 5, because the typed 12 was dropped along with the rest of
  // the visit.
  EXPECT_EQ(*c.message ? 5u : 12u, settings.sessionTimeoutMinutes);
  std::vector<std::uint8_t> stored;
  ASSERT_EQ(VLREG_OK, vlREG_ReadBinary(VLTR_ROOT_KEY, "Data2", &stored));
  // For "s3cret" Data2 is 24 bytes, and an empty result password must still leave a readable Data2
  // of zero bytes.
  EXPECT_EQ(4 * std::strlen(c.resultPassword), stored.size()) << "scrambled, a word a character";
}

// The current password is compared case-sensitively, so "S3CRET" is refused for "s3cret". No
// current password is needed when none is stored, and choosing logonNever clears the stored one.
INSTANTIATE_TEST_SUITE_P(
    Passwords, SettingsPageSecurity,
    ::testing::Values(
        SecurityCase{"NoCurrentPasswordTyped", "s3cret", 1, "", "", "", "logonAlways",
                     "The password entered is incorrect ...", "s3cret", 1},
        SecurityCase{"CurrentPasswordInOtherCase", "s3cret", 1, "S3CRET", "", "", "logonAlways",
                     "The password entered is incorrect ...", "s3cret", 1},
        SecurityCase{"ConfirmationDiffers", "s3cret", 1, "s3cret", "n3w", "n3W", "logonAlways",
                     "The new password and it's confirmation do not match. Please re-enter these "
                     "passwords ...",
                     "s3cret", 1},
        SecurityCase{"NoPasswordAtAllForLogon", "", 3, "", "", "", "logonAlways",
                     "Please enter and confirm your new password ...", "", 3},
        SecurityCase{"FirstPassword", "", 3, "", "n3w pass", "n3w pass", "logonAlways", "",
                     "n3w pass", 1},
        SecurityCase{"NewPasswordForChangesOnly", "s3cret", 1, "s3cret", "other", "other",
                     "logonForChanges", "", "other", 2},
        SecurityCase{"KeepThePasswordChangeTheMode", "s3cret", 2, "s3cret", "", "", "logonAlways",
                     "", "s3cret", 1},
        SecurityCase{"NeverClearsThePassword", "s3cret", 1, "s3cret", "", "", "logonNever", "", "",
                     3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsPageTest, SecretsAreMaskedAndNeverLoggedNorPassedOn) {
  writeRegistry();
  ASSERT_EQ(1, vlHlpSvc1("0ld-Secret", vlRootKey::HKeyLocalMachine, VLTR_ROOT_KEY, "Data2"));
  openPage();
  inSecurityDialog([&](CWebSecurityDlg &dialog) {
    type(control<QLineEdit>(&dialog, "currentPassword"), "0ld-Secret");
    type(control<QLineEdit>(&dialog, "newPassword"), "N3w-Secret");
    type(control<QLineEdit>(&dialog, "confirmPassword"), "N3w-Secret");
    // The screenshot is taken while both passwords are typed, so the saved image shows them
    // masked.
    saveScreenshot(dialog, "web_security_dialog");
    dialog.accept();
  });
  ASSERT_TRUE(page_->onOK());
  EXPECT_EQ("N3w-Secret", web::ReadAdministratorsPassword());
  // Each secret is searched for in the log, the registry text, every argument of the commands the
  // sheet ran and every message text.
  for (const char *secret : {"0ld-Secret", "N3w-Secret"}) {
    EXPECT_EQ(std::string::npos, registry_.logText().find(secret));
    EXPECT_EQ(std::string::npos, registry_.registryText().find(secret));
    for (const auto &call : sheet_.commands.calls)
      for (const auto &argument : call.arguments)
        EXPECT_EQ(std::string::npos, argument.find(secret));
    for (const auto &text : messages_.allTexts())
      EXPECT_EQ(std::string::npos, text.find(secret));
  }
}

TEST_F(SettingsPageTest, AddressListEditsReachTheWebServer) {
  // A stored logon mode of 3 must open the dialog with logonNever ticked.
  writeRegistry("\"WebSessionLogOn\"=dword:00000003\n");
  openPage();
  ASSERT_TRUE(inSecurityDialog([&](CWebSecurityDlg &dialog) {
    EXPECT_TRUE(control<QRadioButton>(&dialog, "logonNever")->isChecked());
    auto *list = control<QListWidget>(&dialog, "addressList");
    ASSERT_EQ(2, list->count());
    // Remove "10.1.", add "172.16".
    list->setCurrentRow(0);
    control<QPushButton>(&dialog, "removeButton")->click();
    // The callback is queued before addButton is clicked, so it runs inside the address dialog's
    // modal loop and finds that dialog as the active modal widget.
    QTimer::singleShot(0, [&] {
      auto *address = dynamic_cast<CAddressDlg *>(QApplication::activeModalWidget());
      ASSERT_NE(address, nullptr);
      type(control<QLineEdit>(address, "addressEdit"), "172.16");
      address->accept();
    });
    control<QPushButton>(&dialog, "addButton")->click();
    dialog.accept();
  }));
  EXPECT_TRUE(sheet_.modified());
  ASSERT_TRUE(page_->onOK());
  CheckWebAccessFromClient(web::kAccessFree, "");
  EXPECT_EQ(0, CheckWebAccessFromClient(web::kAccessCheck, "10.1.4.4"));
  EXPECT_EQ(1, CheckWebAccessFromClient(web::kAccessCheck, "172.16.0.9"));
  EXPECT_EQ(1, CheckWebAccessFromClient(web::kAccessCheck, "192.168.7.3"));
  CheckWebAccessFromClient(web::kAccessFree, "");
  std::string third;
  // The list is still two entries long after one removal and one addition, so nothing may be
  // stored as Address3.
  EXPECT_NE(VLREG_OK,
            vlREG_ReadString(std::string(VLTR_ROOT_KEY) + "\\WebAccess", "Address3", &third, 256));
}

// One OK press in the address dialog.
struct AddressCase {
  const char *name;
  // original is the entry being edited, empty for a new one.
  const char *original;
  const char *typed;
  const char *message; // empty: accepted
};
void PrintTo(const AddressCase &c, std::ostream *os) {
  *os << c.name;
}

class AddressDialogTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressDialogTest, OkChecksTheEntry) {
  const AddressCase &c = GetParam();
  MessageAnswerer messages;
  // The dialog gets the entry it edits and the list's other entries, and refuses a duplicate of
  // those.
  CAddressDlg dialog(c.original, {QStringLiteral("10.1.2.3"), QStringLiteral("192.168")});
  // The dialog is shown so that a refused accept can be seen by the dialog staying visible.
  dialog.show();
  type(dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit")), c.typed);
  dialog.accept();
  const auto texts = messages.allTexts();
  if (*c.message) {
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(c.message, texts[0]);
  } else {
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_TRUE(texts.empty());
    // The typed text comes back unchanged, trailing dot included.
    EXPECT_EQ(c.typed, dialog.address().toStdString());
  }
}

// Partial addresses such as "10.1." and "10.1" and IPv6 networks pass. Typing another listed entry
// is refused, but leaving the edited entry as it was is accepted.
INSTANTIATE_TEST_SUITE_P(
    Entries, AddressDialogTest,
    ::testing::Values(AddressCase{"Blank", "", "  ", "You must enter a valid IP-Address"},
                      AddressCase{"EndsWithADot", "", "10.1.", ""},
                      AddressCase{"TwoNumbers", "", "10.1", ""},
                      AddressCase{"ANumberTooLarge", "", "10.256",
                                  "The IP Address contains an invalid character/digit ..."},
                      AddressCase{"Ipv6Network", "", "fd00::/8", ""},
                      AddressCase{"AlreadyListedInOtherCase", "", "192.168",
                                  "The value entered already exists in the list ..."},
                      AddressCase{"EditedToAnotherListedEntry", "192.168", "10.1.2.3",
                                  "The value entered already exists in the list ..."},
                      AddressCase{"KeptAsItWas", "192.168", "192.168", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The address dialog takes exactly the entries the web server reads: each
// entry is typed into the dialog, and stored as the list's only entry for
// the server; both take it (and the server then admits the client named),
// or both refuse it (the server logs it, ignores it and admits no one).
TEST(AddressDialogAndService, AgreeOnEveryEntry) {
  RegistryFixture registry;
  registry.write("");
  const std::string key = std::string(VLTR_ROOT_KEY) + "\\WebAccess";
  struct Case {
    const char *entry;
    const char *client; // admitted by a valid entry; null: the entry is not valid
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.168.1", "192.168.1.7"},
      {"192.168.1.", "192.168.1.7"},
      {"10", "10.9.9.9"},
      {"192.168.1.0/24", "192.168.1.200"},
      {"10.0.0.0/8", "10.1.1.1"},
      {"192.168.1.77/24", "192.168.1.3"},
      {"fd00::/8", "fd00::5"},
      {"2001:db8::1", "2001:DB8::1"},
      {"fe80::abcd", "fe80::abcd"},
      {"::ffff:10.0.0.0/104", "10.2.3.4"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128",
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"10.1.2.3.4", nullptr},
      {"256.1", nullptr},
      {"010.1", nullptr},
      {"10..1", nullptr},
      {"10.1/16", nullptr},
      {"10.0.0.0/33", nullptr},
      {"fd00::/129", nullptr},
      {"fe80::1%eth0", nullptr},
      {"printhost", nullptr},
      {"10.1.2.3/", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    MessageAnswerer messages;
    // The original and the list are empty, so no duplicate check can refuse an entry.
    CAddressDlg dialog("", {});
    dialog.show();
    type(dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit")), c.entry);
    dialog.accept();
    const bool dialogTook = dialog.result() == QDialog::Accepted;
    // The text comes back as typed even when refused, so the same string goes to the server.
    EXPECT_EQ(dialog.address().toStdString(), c.entry) << "typed whole";

    // The registry was written empty, so this is the only entry the server sees.
    ASSERT_EQ(VLREG_OK, vlREG_WriteString(key, "Address1", c.entry));
    CheckWebAccessFromClient(web::kAccessFree, "");
    const bool admitted =
        CheckWebAccessFromClient(web::kAccessCheck, c.client ? c.client : "203.0.113.9") == 1;
    // The server's refusal is detected by its log line naming the entry.
    const bool serverIgnored = registry.logText().find(std::string("The IP access list entry ") +
                                                       c.entry + " is not") != std::string::npos;
    CheckWebAccessFromClient(web::kAccessFree, "");

    // There are three agreements: the dialog takes exactly the valid entries, the server ignores
    // exactly what the dialog refuses, and only valid entries admit their client.
    EXPECT_EQ(dialogTook, c.client != nullptr);
    EXPECT_EQ(!serverIgnored, dialogTook);
    EXPECT_EQ(admitted, c.client != nullptr);
  }
}

// Saves an image of the page as opened from the written registry; it asserts nothing.
TEST_F(SettingsPageTest, Screenshot) {
  writeRegistry();
  openPage();
  saveScreenshot(*page_, "settings_page");
}

} // namespace
} // namespace vltr::cfg::test
