// The main frame.
#include "configutil/frame/main_frame.h"

#include "configutil/frame/icons.h"

namespace vltr::cfg {

// The frame with its title and icon.
CMainFrame::CMainFrame(QWidget *parent) : QMainWindow(parent) {
  setWindowTitle("Velorin Trelli Monitor Configuration Utility");
  setWindowIcon(programIcon());
}

} // namespace vltr::cfg
