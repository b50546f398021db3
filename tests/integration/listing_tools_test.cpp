// The two listing tools the configuration utility runs on the server it
// configures: vlTRPrinters on both spooler back ends, vlTRDataSources on
// unixODBC's user and system files. One name a line, escaped so that every
// line is one whole name; one clear line on stderr when nothing can be listed.
#include "tests/integration/cups_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace vltr::test;

namespace {

// A registry with only the PrintSpooler value.
EnvAdditions registryNaming(const TempDir &dir, const std::string &spooler) {
  writeFile(
      dir.file("registry.reg"),
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin "
      "Trelli Print Queue Monitor\\CurrentVersion]\n\"PrintSpooler\"=\"" +
          spooler + "\"\n");
  return {{"VLTR_REGISTRY", dir.file("registry.reg")}, {"VLTR_LOG_DIR", dir.path()}};
}

ProcessResult printers(const EnvAdditions &env) {
  return runProcess({builtProgram("tools/vlTRPrinters")}, env);
}

TEST(ListingTools, PrintersOfTheSimulatedSpoolerOneALine) {
  TempDir dir;
  const std::string spool = dir.file("spool");
  for (const char *name : {"Lab One", "Back\\Office", "Annex"})
    ASSERT_EQ(
        0, runProcess({builtProgram("tools/vlTRSimSpool"), spool, "add-printer", name}).exitCode);
  // The registry keeps backslashes doubled in its text form.
  ProcessResult listed = printers(registryNaming(dir, "sim:" + spool));
  EXPECT_EQ(0, listed.exitCode) << listed.err;
  EXPECT_EQ("Lab One\nBack\\\\Office\nAnnex\n", listed.out);
}

TEST(ListingTools, PrintersOfACupsServer) {
  if (!CupsServer::installed())
    GTEST_SKIP() << "cupsd is not installed";
  CupsServer server;
  ASSERT_TRUE(server.started()) << server.error();
  ASSERT_TRUE(server.addQueue("lab_one"));
  ASSERT_TRUE(server.addQueue("annex"));
  TempDir dir;
  ProcessResult listed = printers(registryNaming(dir, server.spoolerSetting()));
  EXPECT_EQ(0, listed.exitCode) << listed.err;
  EXPECT_NE(std::string::npos, ("\n" + listed.out).find("\nlab_one\n")) << listed.out;
  EXPECT_NE(std::string::npos, ("\n" + listed.out).find("\nannex\n")) << listed.out;
}

// Spoolers that cannot list: exit 1 and one line saying why.
struct UnlistableCase {
  const char *name;
  const char *spooler;
  const char *reason;
};
void PrintTo(const UnlistableCase &c, std::ostream *os) {
  *os << c.name;
}

class UnlistableSpooler : public testing::TestWithParam<UnlistableCase> {};

TEST_P(UnlistableSpooler, OneLineOnStderr) {
  TempDir dir;
  ProcessResult listed = printers(registryNaming(dir, GetParam().spooler));
  EXPECT_EQ(1, listed.exitCode);
  EXPECT_TRUE(listed.out.empty());
  EXPECT_NE(std::string::npos, listed.err.find(GetParam().reason)) << listed.err;
  EXPECT_EQ(1, std::count(listed.err.begin(), listed.err.end(), '\n')) << listed.err;
}

INSTANTIATE_TEST_SUITE_P(
    Spoolers, UnlistableSpooler,
    testing::Values(UnlistableCase{"UnknownBackEnd", "lpd:host", "is not a spooler"},
                    UnlistableCase{"UnreachableCups", "cups:/nonexistent/cups.sock",
                                   "cannot list its printers"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ListingTools, DataSourcesOfUserThenSystemOnce) {
  TempDir dir;
  writeFile(dir.file("odbcinst.ini"),
            "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
  writeFile(dir.file("odbc.ini"), "[Shared]\nDriver=SQLite3\n\n[SystemOnly]\nDriver=SQLite3\n");
  writeFile(dir.file("user.ini"), "[Mine]\nDriver=SQLite3\n\n[Shared]\nDriver=SQLite3\n");
  ProcessResult listed =
      runProcess({builtProgram("tools/vlTRDataSources")},
                 {{"ODBCSYSINI", dir.path()}, {"ODBCINI", dir.file("user.ini")}});
  EXPECT_EQ(0, listed.exitCode) << listed.err;
  EXPECT_EQ("Mine\nShared\nSystemOnly\n", listed.out);
}

TEST(ListingTools, ArgumentsAreRefused) {
  for (const char *tool : {"tools/vlTRPrinters", "tools/vlTRDataSources"}) {
    EXPECT_EQ(0, runProcess({builtProgram(tool), "--help"}).exitCode) << tool;
    ProcessResult refused = runProcess({builtProgram(tool), "extra"});
    EXPECT_EQ(2, refused.exitCode) << tool;
    EXPECT_NE(std::string::npos, refused.err.find("extra")) << tool;
  }
}

} // namespace
