// The message settings dialog (CMessageSettingsDlg): the network message
// server and a custom title and text for alert e-mails and network
// messages. A title without a text, or the reverse, cannot be kept.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace vltr::cfg {

struct MessageSettings {
  QString netSendServer;
  QString title;
  QString text;
};

class CMessageSettingsDlg : public QDialog {
  Q_OBJECT
public:
  explicit CMessageSettingsDlg(const MessageSettings &settings, QWidget *parent = nullptr);

  MessageSettings settings() const;
  bool changed() const { return changed_; }

  void accept() override;

private:
  QLineEdit *serverEdit_ = nullptr;
  QLineEdit *titleEdit_ = nullptr;
  QPlainTextEdit *textEdit_ = nullptr;
  bool changed_ = false;
};

} // namespace vltr::cfg
