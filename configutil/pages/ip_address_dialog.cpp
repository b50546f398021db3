// See ip_address_dialog.h.
#include "configutil/pages/ip_address_dialog.h"

#include "configutil/pages/page_support.h"
#include "foundation/vlTRLog.h"
#include "web/ip_access_entry.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vltr::cfg {

namespace {

// The longest entry: an IPv6 address with an IPv4 tail and a prefix length
// ("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128").
constexpr int kAddressLengthLimit = 49;

} // namespace

CAddressDlg::CAddressDlg(const QString &original, const QStringList &listed,
                         std::function<void()> help, QWidget *parent)
    : QDialog(parent), original_(original), listed_(listed) {
  setWindowTitle(QStringLiteral("Add/Edit IP Address or Mask"));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  addressEdit_ = new QLineEdit(original);
  addressEdit_->setObjectName(QStringLiteral("addressEdit"));
  addressEdit_->setMaxLength(kAddressLengthLimit);
  form->addRow(QStringLiteral("IP address : "), addressEdit_);
  layout->addLayout(form);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::Help);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAddressDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAddressDlg::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [help] {
    if (help)
      help();
  });
  layout->addWidget(buttons);
  addressEdit_->setFocus();
}

QString CAddressDlg::address() const {
  return addressEdit_->text();
}

// Closes only for an entry that the service takes (the same parser reads it
// there) and that is not in the list yet.
void CAddressDlg::accept() {
  if (!vlTRUTL_ValidateEntry(addressEdit_, "IP-Address"))
    return;
  const QString text = addressEdit_->text();
  if (!ParseIpAccessEntry(text.toStdString())) {
    showWarning(this, QStringLiteral("The IP Address contains an invalid character/digit ..."));
    focusField(addressEdit_);
    return;
  }
  if (text != original_ && listed_.contains(text, Qt::CaseInsensitive)) {
    focusField(addressEdit_);
    vlLog_Write(kLogError, 1, this, kProgramTitle, "ConfigKeyword", "s",
                "The value entered already exists in the list ...");
    return;
  }
  QDialog::accept();
}

} // namespace vltr::cfg
