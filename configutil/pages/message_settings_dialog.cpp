// See message_settings_dialog.h.
#include "configutil/pages/message_settings_dialog.h"

#include "configutil/pages/page_support.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {
// These are lengths in characters: server 49, title 259, text 599. Values passed in that are
// longer are cut before they are shown, so the dialog never holds more than a user could type.
constexpr int kServerChars = 49;
constexpr int kTitleChars = 259;
constexpr int kTextChars = 599;
} // namespace

CMessageSettingsDlg::CMessageSettingsDlg(const MessageSettings &settings, QWidget *parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Velorin Trelli Monitor - E-mail & Network Message Settings"));
  serverEdit_ = new QLineEdit(settings.netSendServer.left(kServerChars));
  serverEdit_->setObjectName(QStringLiteral("netSendServerEdit"));
  serverEdit_->setMaxLength(kServerChars);
  titleEdit_ = new QLineEdit(settings.title.left(kTitleChars));
  titleEdit_->setObjectName(QStringLiteral("titleEdit"));
  titleEdit_->setMaxLength(kTitleChars);
  textEdit_ = new QPlainTextEdit(settings.text.left(kTextChars));
  textEdit_->setObjectName(QStringLiteral("textEdit"));
  textEdit_->setTabChangesFocus(true);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Network Message Server : "), serverEdit_);
  form->addRow(QStringLiteral("Title of E-mail Alerts : "), titleEdit_);
  form->addRow(QStringLiteral("Text of E-mail or Network Alerts : "), textEdit_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // changed_ only ever goes from false to true, so typing and then undoing the change still counts
  // as changed.
  connect(serverEdit_, &QLineEdit::textChanged, this, [this] { changed_ = true; });
  connect(titleEdit_, &QLineEdit::textChanged, this, [this] { changed_ = true; });
  // A plain text edit has no length limit of its own; cut what goes beyond.
  connect(textEdit_, &QPlainTextEdit::textChanged, this, [this] {
    changed_ = true;
    // setPlainText fires textChanged again, but on that second pass the text is within the limit,
    // so it stops there; pasting 650 characters leaves 599.
    if (textEdit_->toPlainText().size() > kTextChars)
      textEdit_->setPlainText(textEdit_->toPlainText().left(kTextChars));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &CMessageSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CMessageSettingsDlg::reject);
}

// This returns the edits exactly as they stand.
MessageSettings CMessageSettingsDlg::settings() const {
  return {serverEdit_->text(), titleEdit_->text(), textEdit_->toPlainText()};
}

void CMessageSettingsDlg::accept() {
  // The dialog refuses only when exactly one of title and text is empty. Both empty or both filled
  // pass, while a title "Alert" with an empty text shows the warning and the dialog stays open.
  if (titleEdit_->text().isEmpty() != textEdit_->toPlainText().isEmpty()) {
    showWarning(this,
                QStringLiteral("Both the Title and the message Text must be entered to customise "
                               "the message ..."),
                QStringLiteral("Trelli Monitor Configuration Utility"));
    return;
  }
  QDialog::accept();
}

} // namespace vltr::cfg
