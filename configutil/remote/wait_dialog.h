// The small modeless "please wait" window shown while the service controller
// blocks the user-interface thread. It is painted once when it opens and
// closes when it goes out of scope.
#pragma once

#include <QDialog>

class QLabel;

namespace vltr::cfg {

class CWaitDlg : public QDialog {
public:
  explicit CWaitDlg(const QString &text = "Please wait while the Trelli Monitor is restarted ...",
                    QWidget *parent = nullptr);
  QString text() const;

private:
  QLabel *text_;
};

} // namespace vltr::cfg
