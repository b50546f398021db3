// The sheet's tabs and the pages that fill them. Each page's files add one
// line here.
#include "configutil/frame/page_table.h"

#include "configutil/pages/alerting_page.h"
#include "configutil/pages/logging_page.h"
#include "configutil/pages/printers_page.h"
#include "configutil/pages/settings_page.h"

namespace vltr::cfg {

// Each case returns a lambda that builds a new page every time it is called, passing on the
// sheet's services and the parent widget. The switch only picks which page type gets built.
PageFactory pageFactory(int index) {
  switch (index) {
  case kPrintersPageIndex:
    return [](SheetServices &sheet, QWidget *parent) -> SheetPage * {
      return new CMonitorPrintersPage(sheet, parent);
    };
  case kLoggingPageIndex:
    return [](SheetServices &sheet, QWidget *parent) -> SheetPage * {
      return new CMonitorLoggingPage(sheet, parent);
    };
  case kAlertingPageIndex:
    return [](SheetServices &sheet, QWidget *parent) -> SheetPage * {
      return new CMonitorAlertingPage(sheet, parent);
    };
  case kSettingsPageIndex:
    return [](SheetServices &sheet, QWidget *parent) -> SheetPage * {
      return new SettingsPage(sheet, parent);
    };
  // Any other index, such as 4 or -1, gets an empty function, so callers must check the result
  // before calling it.
  default:
    return {};
  }
}

} // namespace vltr::cfg
