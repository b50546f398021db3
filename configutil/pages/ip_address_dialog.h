// The dialog that adds or edits one entry of the web access list: an IP
// address, the beginning of one or a network (web/ip_access_entry.h)
// that may reach the web reports.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLineEdit;

namespace vltr::cfg {

class CAddressDlg : public QDialog {
public:
  // original: the entry being edited (empty to add one); listed: the entries
  // of the list, against which a changed text must not repeat one.
  CAddressDlg(const QString &original, const QStringList &listed, std::function<void()> help = {},
              QWidget *parent = nullptr);

  QString address() const;
  void accept() override;

private:
  QString original_;
  QStringList listed_;
  QLineEdit *addressEdit_ = nullptr;
};

} // namespace vltr::cfg
