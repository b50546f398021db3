// The wait window: an icon and one line.
#include "configutil/remote/wait_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace vltr::cfg {

// Shows the window and paints it once.
CWaitDlg::CWaitDlg(const QString &text, QWidget *parent) : QDialog(parent) {
  setWindowTitle("Velorin Trelli Monitor ...");
  setModal(false);
  auto *layout = new QHBoxLayout(this);
  auto *icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  text_ = new QLabel(text, this);
  layout->addWidget(icon);
  layout->addWidget(text_);
  show();
  // The caller blocks this thread next; this is the only paint it gets.
  repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The line shown.
QString CWaitDlg::text() const {
  return text_->text();
}

} // namespace vltr::cfg
