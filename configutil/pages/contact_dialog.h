// The contact dialog ("Notify a New Administrator"): one
// administrator's address, kind, own mail server, daily summary report,
// alert levels and schedule. OK refuses what the service could not use.
#pragma once

#include "configutil/pages/contact_list.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace vltr::cfg {

class LevelScheduleBox;

// The question asked before a sender that is not a mail address is kept.
QString senderFormatQuestion();
// True when sender is a mail address, or the user answered Yes to keeping it.
bool confirmSender(QWidget *parent, const QString &sender);

class ContactDialog : public QDialog {
  Q_OBJECT
public:
  // entry: the contact to edit; a new one has kind "EMAIL" and nothing else.
  explicit ContactDialog(const ContactEntry &entry, QWidget *parent = nullptr);

  // The contact as the controls hold it (read after OK).
  ContactEntry entry() const;
  // Whether anything was edited since the dialog opened.
  bool changed() const { return changed_; }

  void accept() override;

  // The Help button; the page opens the manual at the dialog's topic.
  std::function<void()> help;

private:
  void applyKind();
  void markChanged() { changed_ = true; }

  QRadioButton *emailButton_ = nullptr;
  QRadioButton *netSendButton_ = nullptr;
  QLineEdit *addressEdit_ = nullptr;
  QLineEdit *serverEdit_ = nullptr;
  QLineEdit *portEdit_ = nullptr;
  QLineEdit *senderEdit_ = nullptr;
  QCheckBox *summaryBox_ = nullptr;
  LevelScheduleBox *levels_ = nullptr;
  bool changed_ = false;
};

} // namespace vltr::cfg
