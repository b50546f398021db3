// The sheet's tabs get the pages of this folder: each factory builds the
// page of its own tab, with that tab's caption and help topic.
#include "configutil/frame/page_table.h"
#include "tests/configutil/page_fixture.h"

#include <gtest/gtest.h>

namespace vltr::cfg::test {
namespace {

struct TabCase {
  int index;
  const char *caption;
  const char *helpTopic;
};
void PrintTo(const TabCase &c, std::ostream *os) {
  *os << c.caption;
}

class PageRegistration : public ::testing::TestWithParam<TabCase> {};

TEST_P(PageRegistration, FactoryBuildsThePageOfItsTab) {
  RegistryFixture registry;
  registry.write("\"PrintSpooler\"=\"sim:" + registry.dir().file("spool") + "\"\n");
  MessageAnswerer messages;
  FakeSheet sheet;
  const PageFactory factory = pageFactory(GetParam().index);
  ASSERT_TRUE(factory);
  std::unique_ptr<SheetPage> page(factory(sheet, nullptr));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParam().index, page->index());
  EXPECT_EQ(GetParam().caption, page->caption().toStdString());
  EXPECT_EQ(GetParam().helpTopic, page->helpTopic().toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, PageRegistration,
    ::testing::Values(TabCase{kPrintersPageIndex, "Printer Status", "#MonitoringPrintersQueues"},
                      TabCase{kLoggingPageIndex, "Logging", "#LoggingPerformanceDataFile"},
                      TabCase{kSettingsPageIndex, "Settings", "#TRSettings"}),
    [](const auto &info) { return std::to_string(info.param.index); });

} // namespace
} // namespace vltr::cfg::test
