// The sheet's tab table: four tabs, and nothing outside them.
#include "configutil/frame/page_table.h"

#include <gtest/gtest.h>

namespace vltr::cfg {
namespace {

TEST(PageTable, NoFactoryOutsideTheFourTabs) {
  EXPECT_FALSE(pageFactory(-1));
  EXPECT_FALSE(pageFactory(kSettingsPageIndex + 1));
}

} // namespace
} // namespace vltr::cfg
