// The print pages refuse an action that does not carry its session's
// token, and each refusal leaves a line in the log for the administrator,
// naming what was refused and from where; nothing changes in the spooler.
#include "monitor/printer_config.h"
#include "spooler/sim_state.h"
#include "tests/web/web_server.h"
#include "web/logon.h"
#include "web/page_builders.h"
#include "web/sessions.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr;
using namespace std::chrono_literals;

// Fixture for calling the print page builders directly: env is declared first, so its registry and
// log are in place before SetUp writes printers and before the session is made, and it is
// destroyed last.
class TokenRefusals : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(store.create(), 0);
    spooler::selectSpooler(spooler::makeSpooler("sim:" + spool.path()));
    // The callback returns true here, while state() returns false because it only copies.
    ASSERT_EQ(0, store.update([](spooler::sim::SimState &state) {
      for (const char *name : {"Plain", "Other"}) {
        spooler::sim::SimPrinter printer;
        printer.name = name;
        printer.port = std::string("socket://") + name;
        state.printers.push_back(printer);
      }
      spooler::sim::SimJob job;
      job.printer = "Plain";
      job.id = state.nextJob++;
      job.document = "report.pdf";
      state.jobs.push_back(job);
      return true;
    }));
    // Registers Printer1 as Plain and Printer2 as Other, each with error checking enabled, so that
    // the configuration read below finds both printers.
    for (int n : {1, 2}) {
      const std::string key =
          std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer" + std::to_string(n);
      vlREG_CreateKey(key);
      vlREG_WriteString(key, "Printer", n == 1 ? "Plain" : "Other");
      vlREG_CreateKey(key + "\\Check Error Conditions");
      vlREG_WriteNumber(key + "\\Check Error Conditions", "Enabled", 1);
    }
    std::int32_t interval = 0;
    monitor::PrinterList list;
    ASSERT_EQ(monitor::PrintServer_Config(&interval, &list), 2);
    std::string id;
    ASSERT_TRUE(ManageWebSessions(web::kSessionCreate, &id, "127.0.0.1", nullptr, 0, 1));
    cookie = web::SessionCookie(id);
  }
  void TearDown() override {
    // Clearing the table keeps this session from counting against the next test's bound.
    ManageWebSessions(web::kSessionClear, nullptr, "");
    spooler::selectSpooler(nullptr);
  }
  spooler::sim::SimState state() {
    spooler::sim::SimState copy;
    store.update([&](spooler::sim::SimState &current) {
      copy = current;
      return false;
    });
    return copy;
  }

  test::WebServerFixture env;
  test::TempDir spool;
  spooler::sim::SimStore store{spool.path()};
  std::string cookie;
};

// The first and third cases carry no token and the second carries a forged one; each must name its
// own kind of refusal.
TEST_F(TokenRefusals, PrintPageActionsWithoutTheTokenAreLogged) {
  struct Case {
    int (*builder)(web::PageRequest &);
    const char *parameters;
    const char *line;
  } cases[] = {
      {web::BuildHTMLPrintQFile, "Action=PausePrint&JobID=1&Printer=Plain",
       "A job action without the session's token was refused from 127.0.0.1"},
      {web::BuildHTMLPrintersFile, "Action=PausePrinter&Printer=Plain&Token=forged",
       "A printer or job action without the session's token was refused from 127.0.0.1"},
      {web::BuildHTMLPrinterRedirectFile, "Printer=Plain&Port=socket://Other",
       "A printer redirect without the session's token was refused from 127.0.0.1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameters);
    web::PageRequest request{std::string(c.parameters), "127.0.0.1", &cookie, false, {}};
    c.builder(request);
    EXPECT_TRUE(env.waitForLog(c.line, 5s)) << env.logText();
  }
  // Plain's status and port and the job's status are still what SetUp left, so no refused action
  // reached the spooler.
  spooler::sim::SimState after = state();
  EXPECT_EQ(after.findPrinter("Plain")->status, 0u);
  EXPECT_EQ(after.findPrinter("Plain")->port, "socket://Plain");
  EXPECT_EQ(after.jobs.front().status, 0u);
}

} // namespace
