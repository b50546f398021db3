// The manual that the Help buttons open holds an anchor for every help topic
// a page or dialog asks for.
#include "configutil/frame/launchers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(HelpManual, EveryTopicHasItsAnchor) {
  std::string manual =
      vltr::test::readFile(vltr::test::sourceFile("configutil/help/") + vltr::cfg::kHelpFileName);
  ASSERT_FALSE(manual.empty());
  for (const char *topic :
       {"MonitoringPrintersQueues", "LoggingPerformanceDataFile", "Alerting", "TRSettings",
        "AddingaNewAdministrator", "AddingIPAddress", "AddingaNewAlertEngineFile"})
    EXPECT_NE(manual.find(std::string("id=\"") + topic + "\""), std::string::npos) << topic;
}

} // namespace
