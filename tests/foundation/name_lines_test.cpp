// Names one per line: whatever a name holds, the reader gets back exactly the
// names the writer wrote, one each.
#include "foundation/name_lines.h"

#include <gtest/gtest.h>

namespace vltr {
namespace {

TEST(NameLines, EveryNameSurvivesTheRoundTrip) {
  const std::vector<std::string> names = {"LaserJet 5", "R&D \\\\server\\queue", "two\nlines",
                                          "cr\rhere",   "ends with \\",          "",
                                          "ü-Drucker"};
  std::string output;
  for (const std::string &name : names)
    output += EscapeNameLine(name) + "\n";
  EXPECT_EQ(SplitNameLines(output), names);
}

TEST(NameLines, ALastLineWithoutItsEndCounts) {
  EXPECT_EQ(SplitNameLines("a\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitNameLines("").empty());
}

} // namespace
} // namespace vltr
