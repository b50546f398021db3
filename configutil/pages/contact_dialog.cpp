// See contact_dialog.h. The sender check asks for a real mail address
// (local@domain) rather than any text with an "@", since a relay refuses
// the others and every alert to the contact would be lost.
#include "configutil/pages/contact_dialog.h"

#include "configutil/pages/level_schedule_box.h"
#include "configutil/pages/page_support.h"
#include "network/smtp_message.h"
#include "settings/settings_table.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

// Length limits for the line edits: the address takes up to 255 characters, and the server and
// sender up to 49 each. confirmSender checks only the first 49 characters of a sender.
constexpr int kAddressChars = 255;
constexpr int kServerChars = 49;
constexpr int kPortDigits = 8;

// Drops leading space characters only, so tabs and trailing spaces stay and "  host " becomes
// "host ". accept uses it to decide whether a server was entered, and entry() stores the server in
// this form.
QString leftTrimmed(const QString &text) {
  qsizetype first = 0;
  while (first < text.size() && text[first] == QLatin1Char(' '))
    ++first;
  return text.mid(first);
}

} // namespace

QString senderFormatQuestion() {
  return QStringLiteral("The sender's e-mail address does not appear to be in the correct format - "
                        "<Name>@<Domain> ...\n\nAre you sure this is the correct address ?");
}

// The sender is cut to 49 characters, turned into bytes and reduced by smtp::BareAddress before
// smtp::IsMailAddress judges it. The user is asked only when that check fails, and a No answer
// makes the result false.
bool confirmSender(QWidget *parent, const QString &sender) {
  if (smtp::IsMailAddress(smtp::BareAddress(toBytes(sender.left(kServerChars)))))
    return true;
  return askYesNo(parent, senderFormatQuestion(), kProgramTitle);
}

ContactDialog::ContactDialog(const ContactEntry &entry, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Notify a New Administrator"));
  auto *layout = new QVBoxLayout(this);

  emailButton_ = new QRadioButton(QStringLiteral("Use E-mail "));
  emailButton_->setObjectName(QStringLiteral("emailButton"));
  netSendButton_ = new QRadioButton(QStringLiteral("Use Network Messaging (NetSend)"));
  netSendButton_->setObjectName(QStringLiteral("netSendButton"));
  auto *kindRow = new QHBoxLayout;
  kindRow->addWidget(emailButton_);
  kindRow->addWidget(netSendButton_);
  kindRow->addStretch(1);

  addressEdit_ = new QLineEdit;
  addressEdit_->setObjectName(QStringLiteral("addressEdit"));
  addressEdit_->setMaxLength(kAddressChars);
  serverEdit_ = new QLineEdit;
  serverEdit_->setObjectName(QStringLiteral("serverEdit"));
  serverEdit_->setMaxLength(kServerChars);
  portEdit_ = new QLineEdit;
  portEdit_->setObjectName(QStringLiteral("portEdit"));
  makeNumericEdit(portEdit_, kPortDigits);
  senderEdit_ = new QLineEdit;
  senderEdit_->setObjectName(QStringLiteral("senderEdit"));
  senderEdit_->setMaxLength(kServerChars);
  summaryBox_ = new QCheckBox(QStringLiteral("Send daily summary report to this user "));
  summaryBox_->setObjectName(QStringLiteral("summaryBox"));

  auto *form = new QFormLayout;
  form->addRow(kindRow);
  form->addRow(QStringLiteral("E-mail Address or Network Name : "), addressEdit_);
  auto *serverGroup = new QGroupBox(QStringLiteral("Own E-mail Server (empty: the default)"));
  auto *serverForm = new QFormLayout(serverGroup);
  serverForm->addRow(QStringLiteral("E-mail Server (SMTP) Name : "), serverEdit_);
  serverForm->addRow(QStringLiteral("using port : "), portEdit_);
  serverForm->addRow(QStringLiteral("Send e-mail from : "), senderEdit_);
  levels_ = new LevelScheduleBox;
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::Help);
  layout->addLayout(form);
  layout->addWidget(summaryBox_);
  layout->addWidget(serverGroup);
  layout->addWidget(levels_);
  layout->addWidget(buttons);

  // An empty kind opens as e-mail; a new contact has one, and so does a contact stored without a
  // level value. The summary box is ticked only for an e-mail contact whose summary is exactly
  // "Y".
  const bool email = entry.kind.empty() || entry.isEmail();
  emailButton_->setChecked(email);
  netSendButton_->setChecked(!email);
  addressEdit_->setText(fromBytes(entry.address));
  summaryBox_->setChecked(email && entry.summary == "Y");
  serverEdit_->setText(fromBytes(entry.server));
  portEdit_->setText(fromBytes(entry.port));
  senderEdit_->setText(fromBytes(entry.sender));
  levels_->setLevels(entry.levels);
  levels_->setSchedule(entry.schedule);
  // This runs before any signal is connected. A network message contact's server fields are
  // therefore cleared and disabled here without marking the dialog changed.
  applyKind();
  addressEdit_->setFocus();

  // The two buttons are exclusive, so choosing either one toggles the e-mail button, and this
  // single connection covers both choices.
  connect(emailButton_, &QRadioButton::toggled, this, [this] {
    applyKind();
    markChanged();
  });
  for (QLineEdit *edit : {addressEdit_, serverEdit_, portEdit_, senderEdit_})
    connect(edit, &QLineEdit::textChanged, this, &ContactDialog::markChanged);
  connect(summaryBox_, &QCheckBox::toggled, this, &ContactDialog::markChanged);
  connect(levels_, &LevelScheduleBox::changed, this, &ContactDialog::markChanged);
  connect(buttons, &QDialogButtonBox::accepted, this, &ContactDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ContactDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
    if (help)
      help();
  });
  // The dialog always opens as unchanged; only edits made after construction set the flag.
  changed_ = false;
}

// A network message has no summary report and no mail server of its own.
void ContactDialog::applyKind() {
  // Switching to network messaging unticks the summary and empties server, port and sender.
  // Switching back only enables them again, so the earlier values are not restored.
  const bool email = emailButton_->isChecked();
  if (!email) {
    summaryBox_->setChecked(false);
    for (QLineEdit *edit : {serverEdit_, portEdit_, senderEdit_})
      edit->clear();
  }
  summaryBox_->setEnabled(email);
  for (QLineEdit *edit : {serverEdit_, portEdit_, senderEdit_})
    edit->setEnabled(email);
}

// The checks run in order and stop at the first failure, leaving the dialog open. The address
// comes first, then the port range and the sender only when a server is entered, and last the
// levels and schedule.
void ContactDialog::accept() {
  if (!vlTRUTL_ValidateEntry(addressEdit_, "New Contact"))
    return;
  // A server of only spaces counts as none. Without a server the port is emptied, so a port typed
  // with no server is not kept.
  if (!leftTrimmed(serverEdit_->text()).isEmpty()) {
    const std::uint32_t port = editNumber(portEdit_);
    if (!settings::inRange(settings::kEmailPortNo, port)) {
      showWarning(this, QStringLiteral("Please enter a valid Port no "));
      focusField(portEdit_);
      return;
    }
    if (!vlTRUTL_ValidateEntry(senderEdit_, "Sender's Address"))
      return;
    if (!confirmSender(this, senderEdit_->text())) {
      focusField(senderEdit_);
      return;
    }
  } else {
    portEdit_->clear();
  }
  if (!levels_->validate())
    return;
  QDialog::accept();
}

// Reads the controls back into a ContactEntry. A network message contact returns early, so its
// summary, server, port and sender stay empty. An e-mail contact gets "Y" or "N" as its summary
// and the server without leading spaces.
ContactEntry ContactDialog::entry() const {
  ContactEntry entry;
  entry.address = toBytes(addressEdit_->text());
  entry.levels = levels_->levels();
  entry.schedule = levels_->schedule();
  if (!emailButton_->isChecked()) {
    entry.kind = kNetSendKind;
    return entry;
  }
  entry.kind = kEmailKind;
  entry.summary = summaryBox_->isChecked() ? "Y" : "N";
  entry.server = toBytes(leftTrimmed(serverEdit_->text()));
  entry.port = toBytes(portEdit_->text());
  entry.sender = toBytes(senderEdit_->text());
  return entry;
}

} // namespace vltr::cfg
