// The main frame: an ordinary window with the program icon and title, shown
// minimised; it only owns the modal sheet.
#pragma once

#include <QMainWindow>

namespace vltr::cfg {

class CMainFrame : public QMainWindow {
public:
  explicit CMainFrame(QWidget *parent = nullptr);
};

} // namespace vltr::cfg
