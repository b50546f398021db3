// The sheet with the pages an administrator gets: each built tab opens inside
// the sheet at no less than the size its page needs, so no control is cut off.
#include "configutil/frame/trelli_sheet.h"
#include "configutil/remote/service_controller.h"
#include "tests/configutil/fakes.h"
#include "tests/configutil/page_fixture.h"

#include <QApplication>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

TEST(SheetWithPages, EveryBuiltTabFitsItsPage) {
  RegistryFixture registry;
  registry.write("\"PrintSpooler\"=\"sim:" + registry.dir().file("spool") + "\"\n");
  MessageAnswerer messages;
  // The simulated spooler with one printer, listed by this build's tool.
  ASSERT_EQ(0, vltr::test::runProcess({vltr::test::builtProgram("tools/vlTRSimSpool"),
                                       registry.dir().file("spool"), "add-printer", "LaserJet 5"})
                   .exitCode);
  LocalServerCommands server;
  FakeSeams seams;
  CServiceController controller{server, seams.prompter};
  CTrelliMonitorSheet sheet("", server, controller);
  sheet.show();

  const struct {
    int index;
    const char *screenshot;
  } tabs[] = {{kPrintersPageIndex, "sheet-printers"},
              {kLoggingPageIndex, "sheet-logging"},
              {kSettingsPageIndex, "sheet-settings"}};
  for (const auto &tab : tabs) {
    SCOPED_TRACE(tab.screenshot);
    sheet.tabs()->setCurrentIndex(tab.index);
    QApplication::processEvents();
    SheetPage *page = sheet.page(tab.index);
    ASSERT_NE(page, nullptr);
    const QSize needed = page->minimumSizeHint();
    EXPECT_GE(page->width(), needed.width());
    EXPECT_GE(page->height(), needed.height());
    saveScreenshot(sheet, tab.screenshot);
  }
}

} // namespace
} // namespace vltr::cfg::test
