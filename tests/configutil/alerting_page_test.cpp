// The Alerting page's contacts against a registry the test writes: the
// contact dialog's refusals, what the service's own contact selection picks
// from the contacts the page stored, the default relay with its scrambled
// password, and the message settings dialog.
#include "alerting/alert_settings.h"
#include "alerting/contacts.h"
#include "config_stores/registry_session.h"
#include "config_stores/vlTRREG.h"
#include "configutil/pages/alerting_page.h"
#include "configutil/pages/contact_dialog.h"
#include "configutil/pages/message_settings_dialog.h"
#include "tests/configutil/page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

// What the user puts into the contact dialog.
struct ContactInput {
  // Chooses which radio button `fillContact` checks. When false, the server, port, sender and
  // summary widgets are left as the dialog set them.
  bool email = true;
  const char *address = "ops@example.com";
  const char *server = "";
  const char *port = "";
  const char *sender = "";
  bool summary = false;
  // Bit n selects row n of `levelList`. For example, 0b11 selects rows 0 and 1, and the default 1
  // selects only the first row.
  std::uint32_t levels = 1;
  bool schedule = false;
  QTime start = QTime(0, 0);
  QTime end = QTime(0, 0);
  // Character i set to '1' checks the box named "day<i>". For example, "0111110" checks day1 to
  // day5, and every other character leaves its box unchecked.
  const char *days = "0000000"; // Sunday first
};

// Looks a widget up by object name. A missing name records a non-fatal failure that carries the
// name, so the report says which widget was not found, and the lookup result is still returned.
template <typename T> T *child(QWidget &parent, const char *name) {
  T *found = parent.findChild<T *>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The kind radio button is set before the mail fields. Switching to a network message clears the
// summary box and disables the server field (see `NetworkMessageHasNoMailFields`), so the fields
// are filled after the kind is chosen.
void fillContact(QDialog &dialog, const ContactInput &input) {
  child<QRadioButton>(dialog, input.email ? "emailButton" : "netSendButton")->setChecked(true);
  child<QLineEdit>(dialog, "addressEdit")->setText(QString::fromUtf8(input.address));
  if (input.email) {
    child<QLineEdit>(dialog, "serverEdit")->setText(QString::fromUtf8(input.server));
    child<QLineEdit>(dialog, "portEdit")->setText(QString::fromUtf8(input.port));
    child<QLineEdit>(dialog, "senderEdit")->setText(QString::fromUtf8(input.sender));
    child<QCheckBox>(dialog, "summaryBox")->setChecked(input.summary);
  }
  // Only rows that exist are visited, so bits above the list's row count are ignored.
  auto *levels = child<QListWidget>(dialog, "levelList");
  for (int row = 0; row < levels->count(); ++row)
    levels->item(row)->setSelected((input.levels >> row) & 1u);
  child<QCheckBox>(dialog, "scheduleBox")->setChecked(input.schedule);
  child<QTimeEdit>(dialog, "startTime")->setTime(input.start);
  child<QTimeEdit>(dialog, "endTime")->setTime(input.end);
  for (int day = 0; day < 7; ++day)
    child<QCheckBox>(dialog, ("day" + std::to_string(day)).c_str())
        ->setChecked(input.days[day] == '1');
}

// Builds a registry-text section header for the `Contacts` key under `VLTR_ROOT_KEY`. The given
// values must already be complete newline-ended lines in `"name"=value` form.
std::string contactsSection(const std::string &values) {
  return std::string("[HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY + "\\Contacts]\n" + values;
}

// Reads a string value of the `Contacts` key with 260 as the length argument. If the read fails,
// the failure is recorded with the value name and an empty string is returned.
std::string readContact(const std::string &name) {
  std::string value;
  EXPECT_EQ(VLREG_OK, vlREG_ReadString(ContactsKey(), name, &value, 260)) << name;
  return value;
}

// Returns 0 when the read fails, after recording the failure with the value name.
std::uint32_t readContactNumber(const std::string &name) {
  std::uint32_t value = 0;
  EXPECT_EQ(VLREG_OK, vlREG_ReadNumber(ContactsKey(), name, &value)) << name;
  return value;
}

// A local time on a given day of December 2026 (the 14th is a Monday).
std::time_t december2026(int day, int hour, int minute) {
  // Builds the time with `mktime` in the local zone. `tm_year` counts from 1900 and `tm_mon`
  // counts from zero, so 11 is December. `tm_isdst = -1` lets `mktime` decide daylight saving, so
  // the window checks follow the local wall clock.
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// Gives only the default relay's server and sender, which the page needs to accept e-mail contacts
// at OK. No port value is written here.
const char *const kRelay =
    "\"E-Mail Server\"=\"mail.example.com\"\n\"Sender\"=\"monitor@example.com\"\n";

class AlertingPageTest : public ::testing::Test {
protected:
  // Each call builds a new page from the current registry and replaces any earlier one, so a
  // second call shows what the first page stored. `runDialog` is replaced so no dialog runs
  // modally: a contact dialog is filled from `nextContact_`, and every dialog is accepted and its
  // result handed back to the page.
  CMonitorAlertingPage &openPage() {
    page_ = std::make_unique<CMonitorAlertingPage>(sheet_);
    sheet_.addPage(page_.get());
    // The lambda captures `this`, so `nextContact_` is read when the dialog opens, after
    // `addContact` has set it.
    page_->runDialog = [this](QDialog &dialog) {
      if (auto *contact = qobject_cast<ContactDialog *>(&dialog))
        fillContact(*contact, nextContact_);
      // `accept()` runs the dialog's own checks, so input the dialog refuses leaves a result other
      // than Accepted, and that result is what the page receives.
      dialog.accept();
      return dialog.result();
    };
    return *page_;
  }
  // `nextContact_` must be set before `page_->addContact()`, since the dialog hook reads it during
  // that call.
  void addContact(const ContactInput &input) {
    nextContact_ = input;
    page_->addContact();
  }
  QTreeWidget *list() { return child<QTreeWidget>(*page_, "contactList"); }
  // Collects one column's text from every top-level row, in display order.
  std::vector<std::string> listColumn(int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list()->topLevelItemCount(); ++row)
      texts.push_back(list()->topLevelItem(row)->text(column).toStdString());
    return texts;
  }

  // Holds the registry these tests write with `write` and read back with the `vlREG_*` calls.
  RegistryFixture registry_;
  // Queues answers for the next message box with `answerNext` and records every shown text in
  // `allTexts` and `boxes`.
  MessageAnswerer messages_;
  // Records, through `modified`, `appliedBy` and `helpTopics`, what the page reports to its sheet.
  FakeSheet sheet_;
  std::unique_ptr<CMonitorAlertingPage> page_;
  ContactInput nextContact_;
};

// One refusal (or acceptance) of the contact dialog's OK.
struct DialogCase {
  const char *name;
  ContactInput input;
  // `NoButton` means no answer is queued, because the case expects a plain message rather than a
  // question.
  QMessageBox::StandardButton answer;
  const char *message; // nullptr: nothing shown
  // The expected outcome of `accept()`.
  bool accepted;
};
// Lets gtest print a case by its name.
void PrintTo(const DialogCase &c, std::ostream *os) {
  *os << c.name;
}

class ContactDialogCases : public AlertingPageTest,
                           public ::testing::WithParamInterface<DialogCase> {};

// The dialog starts from an empty e-mail entry. Each case changes a valid default contact only in
// its named fields, so the checks stop at the one failing field and at most one message text is
// expected.
TEST_P(ContactDialogCases, CheckedInOrder) {
  const DialogCase &c = GetParam();
  ContactEntry fresh;
  fresh.kind = kEmailKind;
  ContactDialog dialog(fresh);
  fillContact(dialog, c.input);
  // Only the sender-format question takes an answer. Yes keeps the sender and accepts the dialog,
  // while No refuses it.
  if (c.answer != QMessageBox::NoButton)
    messages_.answerNext(c.answer);
  dialog.accept();
  EXPECT_EQ(c.accepted, dialog.result() == QDialog::Accepted);
  const std::vector<std::string> shown = messages_.allTexts();
  // gtest evaluates the streamed `shown.front()` only when the check fails, that is, only when
  // `shown` is not empty.
  if (c.message)
    EXPECT_EQ(std::vector<std::string>{c.message}, shown);
  else
    EXPECT_TRUE(shown.empty()) << shown.front();
}

const QTime k0800(8, 0);
const QTime k1700(17, 0);
// Taken from `senderFormatQuestion()` so the expectation matches the dialog's own text. It is held
// in a namespace-scope string so the `c_str()` pointers stored in the cases stay valid while the
// suite runs.
const std::string kSenderQuestion = senderFormatQuestion().toStdString();

INSTANTIATE_TEST_SUITE_P(
    Fields, ContactDialogCases,
    ::testing::Values(DialogCase{"BlankAddress",
                                 {.address = "  "},
                                 QMessageBox::NoButton,
                                 "You must enter a valid New Contact",
                                 false},
                      DialogCase{"OwnServerPortZero",
                                 {.server = " relay", .port = "0", .sender = "a@b.c"},
                                 QMessageBox::NoButton,
                                 "Please enter a valid Port no ",
                                 false},
                      DialogCase{"OwnServerPortAboveTcp",
                                 {.server = "relay", .port = "70000", .sender = "a@b.c"},
                                 QMessageBox::NoButton,
                                 "Please enter a valid Port no ",
                                 false},
                      DialogCase{"OwnServerWithoutSender",
                                 {.server = "relay", .port = "587", .sender = " "},
                                 QMessageBox::NoButton,
                                 "You must enter a valid Sender's Address",
                                 false},
                      DialogCase{"SenderNotAnAddressRefused",
                                 {.server = "relay", .port = "25", .sender = "ops"},
                                 QMessageBox::No,
                                 kSenderQuestion.c_str(),
                                 false},
                      DialogCase{"SenderWithAtButNoDomainRefused",
                                 {.server = "relay", .port = "25", .sender = "ops@"},
                                 QMessageBox::No,
                                 kSenderQuestion.c_str(),
                                 false},
                      DialogCase{"SenderNotAnAddressKept",
                                 {.server = "relay", .port = "25", .sender = "ops"},
                                 QMessageBox::Yes,
                                 kSenderQuestion.c_str(),
                                 true},
                      DialogCase{"NoLevel",
                                 {.levels = 0},
                                 QMessageBox::NoButton,
                                 "Please select at least one Alert Level... ",
                                 false},
                      DialogCase{
                          "SameTimes",
                          {.schedule = true, .start = k0800, .end = k0800, .days = "0100000"},
                          QMessageBox::NoButton,
                          "The Start and End Times cannot be the same... ",
                          false},
                      DialogCase{"NoDay",
                                 {.schedule = true, .start = k0800, .end = k1700},
                                 QMessageBox::NoButton,
                                 "Please select a day... ",
                                 false},
                      DialogCase{"ScheduleAndOwnServer",
                                 {.server = "relay",
                                  .port = "587",
                                  .sender = "ops@example.com",
                                  .schedule = true,
                                  .start = k0800,
                                  .end = k1700,
                                  .days = "0111110"},
                                 QMessageBox::NoButton,
                                 nullptr,
                                 true},
                      DialogCase{"NetworkMessage",
                                 {.email = false, .address = "PC7"},
                                 QMessageBox::NoButton,
                                 nullptr,
                                 true}),
    [](const auto &info) { return std::string(info.param.name); });

// Starts from a stored e-mail entry that has its own relay and summary. Checking the
// network-message button unchecks the summary, disables the server field and marks the dialog
// changed, and `entry()` then returns the net-send kind with all four mail fields empty.
TEST_F(AlertingPageTest, NetworkMessageHasNoMailFields) {
  ContactEntry stored;
  stored.kind = kEmailKind;
  stored.address = "ops@example.com";
  stored.server = "relay";
  stored.port = "587";
  stored.sender = "ops@example.com";
  stored.summary = "Y";
  stored.levels = 1;
  ContactDialog dialog(stored);
  child<QRadioButton>(dialog, "netSendButton")->setChecked(true);
  EXPECT_FALSE(child<QCheckBox>(dialog, "summaryBox")->isChecked());
  EXPECT_FALSE(child<QLineEdit>(dialog, "serverEdit")->isEnabled());
  EXPECT_TRUE(dialog.changed());
  const ContactEntry entry = dialog.entry();
  EXPECT_EQ(kNetSendKind, entry.kind);
  EXPECT_EQ("", entry.server + entry.port + entry.sender + entry.summary);
}

// Loading lists the e-mail entries first, then the network messages, each in reverse number order.
// The levels column shows bit n as n+1: for example, 0x213 is 531, which sets bits 0, 1, 4 and 9
// and shows as "1,2,5,10". Saving numbers the entries in display order, so b becomes `EMail1` and
// a becomes `EMail2`.
TEST_F(AlertingPageTest, LoadingReversesEachKindAndSavingRenumbers) {
  registry_.write("",
                  contactsSection(std::string(kRelay) +
                                  "\"EMAIL1\"=\"a@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n"
                                  "\"EMAIL2\"=\"b@example.com\"\n\"EMAILLEVEL2\"=dword:00000213\n"
                                  "\"DAILYREPORT2\"=dword:00000001\n"
                                  "\"NETSEND1\"=\"PC1\"\n\"NETSENDLEVEL1\"=dword:00000002\n"
                                  "\"NETSEND2\"=\"PC2\"\n"));
  openPage();
  EXPECT_EQ((std::vector<std::string>{"b@example.com", "a@example.com", "PC2", "PC1"}),
            listColumn(0));
  // The summary column shows Y or N for e-mail entries only. b has `DAILYREPORT2` set to 1, and a
  // has no report value.
  EXPECT_EQ((std::vector<std::string>{"Y", "N", "", ""}), listColumn(1));
  // PC2 has no level value, so its levels and kind cells are empty.
  EXPECT_EQ((std::vector<std::string>{"1,2,5,10", "1", "", "2"}), listColumn(2));
  EXPECT_EQ((std::vector<std::string>{"EMAIL", "EMAIL", "", "NETSEND"}), listColumn(3));
  ASSERT_TRUE(page_->onOK());
  EXPECT_EQ("b@example.com", readContact("EMail1"));
  // The stored mask 0x213 is written back unchanged as 531.
  EXPECT_EQ(531u, readContactNumber("EMailLevel1"));
  EXPECT_EQ("a@example.com", readContact("EMail2"));
  // An entry without a level value has no kind and is kept as a network message.
  EXPECT_EQ("PC2", readContact("NetSend1"));
  EXPECT_EQ("PC1", readContact("NetSend2"));
  EXPECT_EQ(2u, readContactNumber("NetSendLevel2"));
  std::string gone;
  // Only two e-mail entries are saved, so no third number exists.
  EXPECT_EQ(VLREG_NOT_FOUND, vlREG_ReadString(ContactsKey(), "EMail3", &gone, 260));
  // Leaving the page applies it exactly once, under its own page index.
  EXPECT_EQ(std::vector<int>{kAlertingPageIndex}, sheet_.appliedBy);
}

// The contacts are numbered in the order they are added: day 1, night 2, relay 3. The level-1
// selection takes only the contacts whose mask has bit 0: day (0b11) and relay (0b1), but not
// night (0b100). The day contact has no relay of its own, so its server and sender are empty and
// its port is 25.
TEST_F(AlertingPageTest, ServiceSelectsTheContactsThePageStored) {
  registry_.write("", contactsSection(kRelay));
  openPage();
  addContact({.address = "day@example.com", .summary = true, .levels = 0b11});
  addContact({.address = "night@example.com",
              .levels = 0b100,
              .schedule = true,
              .start = QTime(22, 0),
              .end = QTime(6, 0),
              .days = "0111110"});
  addContact({.address = "relay@example.com",
              .server = "smtp.other.net",
              .port = "2525",
              .sender = "alerts@other.net",
              .levels = 0b1});
  addContact({.email = false, .address = "PC7", .levels = 0b10});
  EXPECT_TRUE(sheet_.modified());
  ASSERT_TRUE(page_->onOK());

  using alerting::EmailRecipient;
  const auto level1 = alerting::EmailRecipientsFor(1);
  ASSERT_TRUE(level1.readable);
  EXPECT_EQ((std::vector<EmailRecipient>{
                {"day@example.com", "", "", 25},
                {"relay@example.com", "smtp.other.net", "alerts@other.net", 2525}}),
            level1.list);
  // PC7's mask 0b10 has bit 1 only, so it is selected for level 2 and not for level 1.
  EXPECT_EQ(std::vector<std::string>{"PC7"}, alerting::NetSendRecipientsFor(2).list);
  EXPECT_TRUE(alerting::NetSendRecipientsFor(1).list.empty());
  bool report = false;
  // The day contact's summary box became its daily-report flag, readable under its number 1.
  EXPECT_EQ(VLREG_OK, vlREG_ReadFlag(ContactsKey(), "DailyReport1", &report));
  EXPECT_TRUE(report);

  // The night contact's window, as the service judges it (contact 2).
  struct Moment {
    int day, hour, minute;
    // 1 means the window is open and 0 means it is closed.
    int open;
  };
  // December 14 2026 is a Monday, and the night window runs 22:00 to 06:00 on Monday to Friday.
  // Monday 23:00 and Tuesday 05:59 are inside it, and Monday noon is not. Saturday the 19th at
  // 01:00 is open, because Friday's window runs past midnight. Saturday and Sunday at 23:00 are
  // closed, because those days are not checked.
  for (const Moment &m : {Moment{14, 23, 0, 1}, Moment{14, 12, 0, 0}, Moment{15, 5, 59, 1},
                          Moment{19, 1, 0, 1}, Moment{19, 23, 0, 0}, Moment{20, 23, 0, 0}})
    EXPECT_EQ(m.open, alerting::IsContactWindowOpenAt(alerting::ContactsKeyPath(), "Email", 2,
                                                      december2026(m.day, m.hour, m.minute)))
        << "December " << m.day << " " << m.hour << ":" << m.minute;
}

// The stored mask "1000001" checks day0 and day6 only, so day1 is unchecked. Accepting the dialog
// without changes leaves the sheet unmodified, and OK writes the mask and both times back as they
// were.
TEST_F(AlertingPageTest, EditKeepsTheEntryAndItsSchedule) {
  registry_.write("",
                  contactsSection(std::string(kRelay) +
                                  "\"EMAIL1\"=\"a@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n"
                                  "\"EMAILMASK1\"=\"1000001\"\n\"EMAILSTARTTIME1\"=\"07:30\"\n"
                                  "\"EMAILENDTIME1\"=\"19:45\"\n"));
  openPage();
  page_->runDialog = [](QDialog &dialog) {
    EXPECT_TRUE(child<QCheckBox>(dialog, "scheduleBox")->isChecked());
    EXPECT_EQ(QTime(7, 30), child<QTimeEdit>(dialog, "startTime")->time());
    EXPECT_TRUE(child<QCheckBox>(dialog, "day6")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "day1")->isChecked());
    dialog.accept();
    return dialog.result();
  };
  page_->editContact();
  EXPECT_FALSE(sheet_.modified()) << "nothing was changed in the dialog";
  ASSERT_TRUE(page_->onOK());
  EXPECT_EQ("1000001", readContact("EmailMask1"));
  EXPECT_EQ("07:30", readContact("EmailStartTime1"));
  EXPECT_EQ("19:45", readContact("EmailEndTime1"));
}

// This computer's registry as a session's backend.
class StoreBackend : public vltr::reg::SessionBackend {
public:
  // The third, unnamed argument is ignored. A `SessionBypass` is held for the call's scope while
  // the store's text is exported.
  int load(const std::string &key, std::string *text, std::string *) override {
    vltr::reg::SessionBypass bypass;
    return vlREG_ExportText(key, text);
  }
  // Imports the session's text under the same `SessionBypass` scope, so the commit lands in the
  // store these tests read.
  int commit(const std::string &text, std::string *error) override {
    vltr::reg::SessionBypass bypass;
    return vlREG_ImportText(text, error);
  }
};

// As the sheet runs it: one session, committed at OK, deletions included.
TEST_F(AlertingPageTest, OneCommitCarriesTheRenumberedContacts) {
  registry_.write("",
                  contactsSection(std::string(kRelay) +
                                  "\"EMAIL1\"=\"a@example.com\"\n\"EMAILLEVEL1\"=dword:00000001\n"
                                  "\"EMAIL2\"=\"b@example.com\"\n\"EMAILLEVEL2\"=dword:00000002\n"
                                  "\"EMAILSERVER2\"=\"relay\"\n"));
  std::string error;
  // The session is begun before the page opens, so the page's loading and saving both go through
  // it. Nothing reaches the store until `vlREG_CommitSession`, which must also remove the old
  // second entry and its server value.
  ASSERT_EQ(VLREG_OK,
            vlREG_BeginSession(std::make_unique<StoreBackend>(), VLTR_ROOT_KEY, "", &error))
      << error;
  openPage();
  page_->removeContact(); // b, shown first
  ASSERT_TRUE(page_->onOK());
  ASSERT_EQ(VLREG_OK, vlREG_CommitSession(&error)) << error;
  vlREG_EndSession();
  EXPECT_EQ("a@example.com", readContact("EMail1"));
  EXPECT_EQ(1u, readContactNumber("EMailLevel1"));
  // Read with `readContact`, so the value must exist. The saved entry gets an empty server value
  // of its own rather than b's "relay".
  EXPECT_EQ("", readContact("EMailServer1"));
  std::string gone;
  EXPECT_EQ(VLREG_NOT_FOUND, vlREG_ReadString(ContactsKey(), "EMail2", &gone, 260));
  EXPECT_EQ(VLREG_NOT_FOUND, vlREG_ReadString(ContactsKey(), "EMailServer2", &gone, 260));
}

// Each dialog's Help opens the manual at its own topic.
TEST_F(AlertingPageTest, DialogHelpTopics) {
  registry_.write("");
  openPage();
  // Clicks Help on the dialog's button box and then returns 0 rather than Accepted, so neither
  // dialog adds anything. Each click records one topic on the sheet, in call order.
  page_->runDialog = [](QDialog &dialog) {
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    buttons->button(QDialogButtonBox::Help)->click();
    return 0;
  };
  page_->addContact();
  page_->addScript();
  EXPECT_EQ((std::vector<QString>{"#AddingaNewAdministrator", "#AddingaNewAlertEngineFile"}),
            sheet_.helpTopics);
}

// Leaving the page: what an e-mail contact needs of the default relay.
struct LeaveCase {
  const char *name;
  bool emailContact;
  const char *server;
  const char *port;
  const char *sender;
  const char *message; // nullptr: the page may be left
};
void PrintTo(const LeaveCase &c, std::ostream *os) {
  *os << c.name;
}

class LeavingThePage : public AlertingPageTest, public ::testing::WithParamInterface<LeaveCase> {};

// Adds one contact, fills the page's default relay fields, then tries to leave. The queued No is
// what refuses the sender-format question. On a refusal nothing is applied and no `EMail1` value
// is written.
TEST_P(LeavingThePage, DefaultRelayChecked) {
  const LeaveCase &c = GetParam();
  registry_.write("");
  openPage();
  // Other fields keep the `ContactInput` defaults: level 1 and no relay of its own, so the contact
  // depends on the default relay.
  addContact({.email = c.emailContact, .address = c.emailContact ? "ops@example.com" : "PC7"});
  child<QLineEdit>(*page_, "serverEdit")->setText(QString::fromLatin1(c.server));
  child<QLineEdit>(*page_, "portEdit")->setText(QString::fromLatin1(c.port));
  child<QLineEdit>(*page_, "senderEdit")->setText(QString::fromLatin1(c.sender));
  messages_.answerNext(QMessageBox::No);
  EXPECT_EQ(c.message == nullptr, page_->onOK());
  const std::vector<std::string> shown = messages_.allTexts();
  if (c.message) {
    EXPECT_EQ(std::vector<std::string>{c.message}, shown);
    EXPECT_TRUE(sheet_.appliedBy.empty());
    std::string nothing;
    EXPECT_NE(VLREG_OK, vlREG_ReadString(ContactsKey(), "EMail1", &nothing, 260));
  } else {
    EXPECT_TRUE(shown.empty());
  }
}

// The relay is only checked when an e-mail contact exists, so `NetworkMessagesOnly` leaves with
// every relay field empty. A server of " " is refused like an empty one.
INSTANTIATE_TEST_SUITE_P(
    Relay, LeavingThePage,
    ::testing::Values(
        LeaveCase{"NoServer", true, " ", "25", "a@b.c",
                  "You must enter a valid Default E-Mail Server"},
        LeaveCase{"NoPort", true, "mail", "", "a@b.c",
                  "Please enter the default port for your SMTP server. The default SMTP listen "
                  "port is 25 ..."},
        LeaveCase{"PortZero", true, "mail", "0", "a@b.c",
                  "The entered port for your SMTP server cannot be zero. Please enter the correct "
                  "port for this server. The default SMTP listen port is 25 ..."},
        LeaveCase{"NoSender", true, "mail", "25", "", "You must enter a valid Sender's Address"},
        LeaveCase{"SenderNotAnAddress", true, "mail", "25", "monitor",
                  "The sender's e-mail address does not appear to be in the correct format - "
                  "<Name>@<Domain> ...\n\nAre you sure this is the correct address ?"},
        LeaveCase{"NetworkMessagesOnly", false, "", "", "", nullptr},
        LeaveCase{"Complete", true, "mail", "587", "monitor@example.com", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Loading shows PC2 first and selects it. After it is removed, the selection moves to PC1 and
// Remove stays enabled. Removing PC1 disables Remove, Edit and Test, and a further removal only
// shows a message. OK then leaves no `NetSend1` value.
TEST_F(AlertingPageTest, RemovingTheLastEntryDisablesItsButtons) {
  registry_.write("", contactsSection("\"NETSEND1\"=\"PC1\"\n\"NETSENDLEVEL1\"=dword:00000001\n"
                                      "\"NETSEND2\"=\"PC2\"\n\"NETSENDLEVEL2\"=dword:00000001\n"));
  openPage();
  EXPECT_EQ("PC2", list()->currentItem()->text(0).toStdString());
  page_->removeContact();
  EXPECT_EQ("PC1", list()->currentItem()->text(0).toStdString());
  EXPECT_TRUE(child<QPushButton>(*page_, "removeContact")->isEnabled());
  page_->removeContact();
  for (const char *button : {"removeContact", "editContact", "testContact"})
    EXPECT_FALSE(child<QPushButton>(*page_, button)->isEnabled()) << button;
  page_->removeContact();
  EXPECT_EQ(std::vector<std::string>{"No Item is selected for deletion."}, messages_.allTexts());
  ASSERT_TRUE(page_->onOK());
  std::string gone;
  EXPECT_EQ(VLREG_NOT_FOUND, vlREG_ReadString(ContactsKey(), "NetSend1", &gone, 260));
}

// The password must come back in full from `ReadSmtpDefaults` and from a reopened page, yet it
// must not appear as plain text in the registry text or in the log. The port typed here replaces
// any default, giving 587.
TEST_F(AlertingPageTest, RelayLogOnReachesTheServiceScrambled) {
  registry_.write("", contactsSection(kRelay));
  openPage();
  child<QComboBox>(*page_, "securityCombo")->setCurrentText("starttls");
  child<QLineEdit>(*page_, "portEdit")->setText("587");
  child<QLineEdit>(*page_, "userEdit")->setText("monitor");
  child<QLineEdit>(*page_, "passwordEdit")->setText("Relay-Pa55");
  child<QLineEdit>(*page_, "fingerprintEdit")->setText("AB:CD");
  EXPECT_EQ(QLineEdit::Password, child<QLineEdit>(*page_, "passwordEdit")->echoMode());
  ASSERT_TRUE(page_->onOK());
  const alerting::SmtpDefaults relay = alerting::ReadSmtpDefaults();
  EXPECT_EQ("mail.example.com", relay.server);
  EXPECT_EQ(587, relay.port);
  EXPECT_EQ("starttls", relay.security);
  EXPECT_EQ("monitor", relay.userName);
  EXPECT_EQ("Relay-Pa55", relay.password);
  EXPECT_EQ("AB:CD", relay.certFingerprint);
  EXPECT_EQ(std::string::npos, registry_.registryText().find("Relay-Pa55"));
  EXPECT_EQ(std::string::npos, registry_.logText().find("Relay-Pa55"));

  // Opened again, the page shows what it stored.
  openPage();
  EXPECT_EQ("starttls", child<QComboBox>(*page_, "securityCombo")->currentText().toStdString());
  EXPECT_EQ("Relay-Pa55", child<QLineEdit>(*page_, "passwordEdit")->text().toStdString());
}

// The only stored value is an `SMTPSecurity` string, and OK writes it back unchanged.
TEST_F(AlertingPageTest, UnknownSecurityValueIsKept) {
  registry_.write("", contactsSection("\"SMTPSecurity\"=\"ssl3\"\n"));
  openPage();
  ASSERT_TRUE(page_->onOK());
  EXPECT_EQ("ssl3", readContact("SMTPSecurity"));
}

// The message settings dialog: a title needs a text and the reverse.
TEST_F(AlertingPageTest, MessageSettingsNeedTitleAndTextTogether) {
  struct Case {
    const char *title;
    const char *text;
    bool accepted;
  };
  // A title without a text, or a text without a title, is refused with one message box each. Both
  // empty or both filled is accepted without a box. `boxesBefore` is needed because `messages_`
  // keeps counting across cases.
  for (const Case &c : {Case{"Alert", "", false}, Case{"", "<$$ERROR>", false}, Case{"", "", true},
                        Case{"Alert <$$PRINTER>", "<$$ERROR> on <$$SERVER>", true}}) {
    const std::size_t boxesBefore = messages_.boxes.size();
    // Built with empty initial settings, so only the two fields set here decide the outcome.
    CMessageSettingsDlg dialog({});
    child<QLineEdit>(dialog, "titleEdit")->setText(c.title);
    child<QPlainTextEdit>(dialog, "textEdit")->setPlainText(c.text);
    dialog.accept();
    EXPECT_EQ(c.accepted, dialog.result() == QDialog::Accepted) << c.title << "/" << c.text;
    EXPECT_EQ(c.accepted ? 0u : 1u, messages_.boxes.size() - boxesBefore);
  }
}

// Edits the net-send server and both texts through the page's settings dialog, then reads them
// back through the service's own readers.
TEST_F(AlertingPageTest, MessageSettingsReachTheService) {
  registry_.write("", contactsSection("\"NETSEND1\"=\"PC1\"\n\"NETSENDLEVEL1\"=dword:00000001\n"));
  openPage();
  page_->runDialog = [](QDialog &dialog) {
    child<QLineEdit>(dialog, "netSendServerEdit")->setText("printhost");
    child<QLineEdit>(dialog, "titleEdit")->setText("Alert on <$$SERVER>");
    child<QPlainTextEdit>(dialog, "textEdit")->setPlainText("<$$ERROR>");
    dialog.accept();
    return dialog.result();
  };
  page_->editMessageSettings();
  EXPECT_TRUE(sheet_.modified());
  ASSERT_TRUE(page_->onOK());
  // The templates are forgotten before reading, so a cached copy cannot hide what OK wrote, and
  // forgotten again afterwards so the next test starts without this one's copy.
  alerting::ForgetAlertTemplates();
  const alerting::AlertTemplates templates = alerting::ReadAlertTemplates();
  alerting::ForgetAlertTemplates();
  EXPECT_EQ("Alert on <$$SERVER>", templates.titleText);
  EXPECT_EQ("<$$ERROR>", templates.messageText);
  // The server typed as "printhost" comes back prefixed with two backslashes, which is
  // "\\\\printhost" in C++ source.
  EXPECT_EQ("\\\\printhost", alerting::ReadNetSendServer());
}

// Clearing the custom texts brings back the standard alert text, not an
// empty one.
TEST_F(AlertingPageTest, ClearedMessageTextGivesTheStandardText) {
  // Both stored texts are cleared in the dialog before OK.
  registry_.write("", contactsSection("\"TitleText\"=\"Alert\"\n\"MessageText\"=\"<$$ERROR>\"\n"));
  openPage();
  page_->runDialog = [](QDialog &dialog) {
    child<QLineEdit>(dialog, "titleEdit")->clear();
    child<QPlainTextEdit>(dialog, "textEdit")->clear();
    dialog.accept();
    return dialog.result();
  };
  page_->editMessageSettings();
  ASSERT_TRUE(page_->onOK());
  alerting::ForgetAlertTemplates();
  const alerting::AlertTemplates templates = alerting::ReadAlertTemplates();
  alerting::ForgetAlertTemplates();
  // The service reads "NONE" as the message text once the stored text is cleared.
  EXPECT_EQ("NONE", templates.messageText);
}

// The e-mail contact's mask 0x213 lists levels 1, 2, 5 and 10, and PC7's mask 3 lists levels 1 and
// 2.
TEST_F(AlertingPageTest, Screenshots) {
  registry_.write("",
                  contactsSection(std::string(kRelay) +
                                  "\"EMAIL1\"=\"ops@example.com\"\n\"EMAILLEVEL1\"=dword:00000213\n"
                                  "\"DAILYREPORT1\"=dword:00000001\n"
                                  "\"NETSEND1\"=\"PC7\"\n\"NETSENDLEVEL1\"=dword:00000003\n"));
  openPage();
  saveScreenshot(*page_, "alerting_page");
  ContactEntry stored = page_->contacts().front();
  // `stored` is a copy of the page's first contact, so the Monday-to-Friday schedule added here
  // appears only in the dialog's screenshot.
  stored.schedule = {"0111110", "08:00", "17:30"};
  ContactDialog dialog(stored);
  saveScreenshot(dialog, "contact_dialog");
  // Shows the settings dialog with a net-send server, a title and a text filled in.
  CMessageSettingsDlg settings({"printhost", "Alert", "<$$ERROR> on <$$SERVER>"});
  saveScreenshot(settings, "message_settings_dialog");
}

} // namespace
} // namespace vltr::cfg::test
