// The automatic responses on the simulated spooler and with real commands:
// what each action code changes, the result text it hands the check, the
// alert it raises when it fails, the owner's message, the command time
// limit and the guard against rebooting again for the same fault.
#include "config_stores/vlTRREG.h"
#include "monitor/action_codes.h"
#include "monitor/automatic_responses.h"
#include "monitor/checks.h"
#include "monitor/printer_actions.h"
#include "runtime/process_state.h"
#include "tests/monitor/monitor_environment.h"
#include "tests/support/terminal.h"

#include <csignal>
#include <fstream>

using namespace vltr;
using namespace vltr::monitor;
using namespace vltr::test;
using spooler::sim::Operation;
using spooler::sim::SimJob;

namespace {

// The check type names passed to makeCheck.
const char *kErrors = "Check Error Conditions";
const char *kQueue = "Check Print Queue Length";
const char *kSize = "Check Document Size (Kb)";
// The finding passed as the original error. It shows up in every result text, alert and owner
// message below.
const char *kFinding = "The printer has a paper jam";

// Holds the outcome together with the result text that the response writes through its
// out-parameter. The outcome defaults to NothingDone.
struct Response {
  ResponseOutcome outcome = ResponseOutcome::NothingDone;
  std::string result;
};

// Opens the printer through the current spooler with full access and runs the check's action on it
// with kFinding. A jobId of 0 with no document or owner gives the action no job. The response's
// alerts then say "No details are available for the job".
Response respond(const std::string &printerName, CheckRecord check, std::uint32_t jobId = 0,
                 const std::optional<std::string> &document = std::nullopt,
                 const std::optional<std::string> &owner = std::nullopt) {
  std::unique_ptr<spooler::Printer> printer;
  EXPECT_EQ(
      0, spooler::currentSpooler().openPrinter(printerName, spooler::PRINTER_ALL_ACCESS, &printer));
  Response response;
  response.outcome = RunSpecifiedPrinterActions(printer.get(), kFinding, jobId, document, owner,
                                                printerName, check, &response.result);
  return response;
}

// rebootResponse is true only for the reboot code, so the flag and the code always agree in these
// tests.
CheckRecord checkWith(const char *type, int actionCode, const std::string &command = "") {
  CheckRecord check = makeCheck(type);
  check.actionCode = actionCode;
  check.command = command;
  check.rebootResponse = actionCode == kActionReboot;
  return check;
}

// The failure alert every response raises the same way.
void expectConfigurationAlert(const AlertSeen &alert, const std::string &check,
                              const std::string &message, const std::string &secondDetail = "N/A") {
  // Every response failure alert has this title, and the check name as both its source and its
  // first detail. The second detail stays "N/A" except for command failures, where it holds the
  // return code or "Timed Out".
  EXPECT_EQ(alert.title, "Monitor/Configuration Error");
  EXPECT_EQ(alert.source, check);
  EXPECT_EQ(alert.info1, check);
  EXPECT_EQ(alert.info2, secondDetail);
  EXPECT_EQ(alert.message, MonitorEnvironment::cleaned(message));
}

// Only the first VERB is replaced. A pattern without VERB makes find return npos, and replace then
// throws std::out_of_range.
std::string withVerb(const std::string &pattern, const std::string &verb) {
  std::string text = pattern;
  text.replace(text.find("VERB"), 4, verb);
  return text;
}

} // namespace

// Each printer action code runs twice against a fresh spooler: first it succeeds and must change
// only the expected status or attribute bits, then a forced Control failure must give an empty
// result and exactly one alert.
TEST(PrinterActions, PrinterCodesChangeTheSpoolerOrRaiseTheirFailureAlert) {
  struct Case {
    int code;
    std::uint32_t statusBefore, attributesBefore;
    std::uint32_t statusAfter, attributesAfter;
    const char *done, *failed;
  };
  const std::uint32_t local = spooler::PRINTER_ATTRIBUTE_LOCAL;
  const std::uint32_t offline = spooler::PRINTER_ATTRIBUTE_WORK_OFFLINE;
  const std::uint32_t paused = spooler::PRINTER_STATUS_PAUSED;
  // This is added after each row's failure text. It names the check and the finding.
  const std::string tail = " in response to the failure of check Check Error Conditions. The "
                           "original error was The printer has a paper jam ...";
  // A purge leaves status and attributes as they were, so it is checked only by the job count
  // falling from 2 to 0.
  const Case cases[] = {
      {kActionPausePrinter, 0, local, paused, local,
       "The Velorin/Trelli Monitor has automatically paused the printer in response to the error",
       "The Velorin/Trelli Monitor was unable to automatically pause the printer P"},
      {kActionResumePrinter, paused, local, 0, local,
       "The Velorin/Trelli Monitor has automatically resumed the printer in response to the error",
       "The Velorin/Trelli Monitor was unable to automatically resume the printer P"},
      {kActionPrinterOffline, 0, local, 0, local | offline,
       "The Velorin/Trelli Monitor has automatically taken the printer off-line in response to "
       "the error",
       "The Velorin/Trelli Monitor was unable to automatically take the printer P off-line"},
      {kActionPrinterOnline, 0, local | offline, 0, local,
       "The Velorin/Trelli Monitor has automatically brought the printer on-line in response to "
       "the error",
       "The Velorin/Trelli Monitor was unable to automatically bring the printer P on-line"},
      {kActionPurgePrinter, 0, local, 0, local,
       "The Velorin/Trelli Monitor has automatically purged all jobs from the printers print "
       "queue in response to the error",
       "The Velorin/Trelli Monitor was unable to automatically purge queued jobs from the printer "
       "P"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(ActionDisplayName(c.code));
    // Each case gets a fresh environment, so the alert list starts empty and a row's failure alert
    // is always at index 0.
    MonitorEnvironment env;
    // Two jobs, one of them paused, give the purge something to remove. Every other code must
    // leave both jobs in place.
    env.setPrinter("P", c.statusBefore, {makeJob("a", 0), makeJob("b", spooler::JOB_STATUS_PAUSED)},
                   c.attributesBefore);
    Response done = respond("P", checkWith(kErrors, c.code));
    EXPECT_EQ(done.outcome, ResponseOutcome::Done);
    EXPECT_EQ(done.result, c.done);
    spooler::sim::SimState state = env.spoolerState();
    EXPECT_EQ(state.printers[0].status, c.statusAfter);
    EXPECT_EQ(state.printers[0].attributes, c.attributesAfter);
    EXPECT_EQ(state.jobs.size(), c.code == kActionPurgePrinter ? 0u : 2u);
    EXPECT_TRUE(env.alerts().empty());

    // The next Control operation on P fails exactly once, so only the second respond call sees the
    // refusal.
    env.failNext("P", Operation::Control, 1);
    Response failed = respond("P", checkWith(kErrors, c.code));
    EXPECT_EQ(failed.outcome, ResponseOutcome::FailedReported);
    EXPECT_EQ(failed.result, "");
    ASSERT_EQ(env.alerts().size(), 1u);
    expectConfigurationAlert(env.alerts()[0], kErrors, c.failed + tail);
  }
}

TEST(PrinterActions, RedirectNeedsAPortAndMovesTheQueue) {
  MonitorEnvironment env;
  env.setPrinter("P", 0);
  const std::string failed = "The Velorin/Trelli Monitor was unable to automatically requeue jobs "
                             "for the printer P in response to the failure of check Check Error "
                             "Conditions. The original error was The printer has a paper jam ...";

  // With an empty command there is no target port. The attempt is logged, and the same failure
  // alert as a spooler refusal is raised.
  Response noPort = respond("P", checkWith(kErrors, kActionRedirectQueue, ""));
  EXPECT_EQ(noPort.outcome, ResponseOutcome::FailedReported);
  EXPECT_NE(env.service().logText().find("Cannot redirect the print queue for printer "
                                         "Pbecause no port was specified"),
            std::string::npos);
  ASSERT_EQ(env.alerts().size(), 1u);
  expectConfigurationAlert(env.alerts()[0], kErrors, failed);

  // The check's command becomes the printer's new port, exactly as written.
  Response moved = respond("P", checkWith(kErrors, kActionRedirectQueue, "socket://backup:9100"));
  EXPECT_EQ(moved.outcome, ResponseOutcome::Done);
  EXPECT_EQ(moved.result, "The Velorin/Trelli Monitor has automatically redirected the queue to "
                          "socket://backup:9100 in response to the error");
  EXPECT_EQ(env.spoolerState().printers[0].port, "socket://backup:9100");

  // The injected failure comes after a success, so its alert is the second one.
  env.failNext("P", Operation::Control, 1);
  EXPECT_EQ(respond("P", checkWith(kErrors, kActionRedirectQueue, "socket://x")).outcome,
            ResponseOutcome::FailedReported);
  ASSERT_EQ(env.alerts().size(), 2u);
  expectConfigurationAlert(env.alerts()[1], kErrors, failed);
}

class JobActions : public ::testing::Test {
protected:
  // VLTR_UTMP points the owner lookup at a login-record file placed in the service directory, and
  // ann is logged on annTerminal_. Owner messages for ann therefore reach that terminal. TearDown
  // unsets the variable, so later tests don't read it.
  void SetUp() override {
    setenv("VLTR_UTMP", env_.service().file("utmp").c_str(), 1);
    writeLoginRecords(env_.service().file("utmp"), {{"ann", annTerminal_.line()}});
  }
  void TearDown() override { unsetenv("VLTR_UTMP"); }
  MonitorEnvironment env_;
  Terminal annTerminal_, bobTerminal_;
};

TEST_F(JobActions, DocumentCodesChangeTheJobAndTellItsOwner) {
  struct Case {
    int code;
    const char *verb, *verbed, *ownerVerb;
  } cases[] = {
      {kActionPauseDocument, "pause", "paused", "has been paused"},
      {kActionResumeDocument, "resume", "resumed", "has been resumed (continued)"},
      {kActionRestartDocument, "restart", "restarted", "has been restarted"},
      {kActionDeleteDocument, "delete", "deleted", "has been deleted"},
  };
  // Each document code acts on a single job with notifyOwner set. The job's spooler status has to
  // change, and ann has to be told which action was taken.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.verb);
    // A resume only means something on a paused job, so that case starts paused and the others
    // start printing.
    env_.setPrinter("P", 0,
                    {makeJob("report.pdf", c.code == kActionResumeDocument
                                               ? std::uint32_t(spooler::JOB_STATUS_PAUSED)
                                               : std::uint32_t(spooler::JOB_STATUS_PRINTING))});
    // The job id is read back from the spooler state, because setPrinter assigns it.
    const std::uint32_t id = env_.spoolerState().jobs.at(0).id;
    CheckRecord check = checkWith(kSize, c.code);
    check.notifyOwner = true;
    Response done = respond("P", check, id, "report.pdf", "ann");
    EXPECT_EQ(done.outcome, ResponseOutcome::Done);
    EXPECT_EQ(done.result, std::string("The Velorin/Trelli Monitor has automatically ") + c.verbed +
                               " the print job(s) in response to the error");
    std::vector<SimJob> jobs = env_.spoolerState().jobs;
    switch (c.code) {
    case kActionPauseDocument:
      EXPECT_EQ(jobs.at(0).status & spooler::JOB_STATUS_PAUSED, spooler::JOB_STATUS_PAUSED);
      break;
    case kActionResumeDocument:
      EXPECT_EQ(jobs.at(0).status & spooler::JOB_STATUS_PAUSED, 0u);
      break;
    case kActionRestartDocument:
      EXPECT_EQ(jobs.at(0).status & spooler::JOB_STATUS_RESTART, spooler::JOB_STATUS_RESTART);
      break;
    case kActionDeleteDocument:
      EXPECT_TRUE(jobs.empty());
      break;
    }
    const std::string told =
        std::string("Your document report.pdf, which was queued to be printed ") + c.ownerVerb +
        " in response to an error detected on printer P (The printer has a "
        "paper jam). Please contact your System Administrator for further "
        "information ...";
    // readUntil waits for the text to show up on ann's terminal. The alert list must stay empty,
    // because success raises nothing.
    EXPECT_NE(annTerminal_.readUntil(told).find(told), std::string::npos);
    EXPECT_TRUE(env_.alerts().empty());
  }
}

// Each verb fails in two ways. The queue-length check passes no job at all, and the size check
// names a job that the spooler then refuses to change. Each failure adds exactly one alert, and no
// owner is told.
TEST_F(JobActions, FailuresRaiseTheirAlertAndTellNobody) {
  const std::string tail =
      " in response to the failure of check Check Print Queue Length. No details are available "
      "for the job. The original error was The printer has a paper jam ...";
  env_.setPrinter("P", 0, {makeJob("report.pdf", 0)});
  const std::uint32_t id = env_.spoolerState().jobs.at(0).id;
  int alerts = 0;
  for (const char *verb : {"pause", "resume", "restart", "delete"}) {
    SCOPED_TRACE(verb);
    const int code = std::string(verb) == "pause"     ? kActionPauseDocument
                     : std::string(verb) == "resume"  ? kActionResumeDocument
                     : std::string(verb) == "restart" ? kActionRestartDocument
                                                      : kActionDeleteDocument;
    // The queue length check has no job to act on.
    CheckRecord check = checkWith(kQueue, code);
    check.notifyOwner = true;
    // With no job id the action fails without touching the spooler, and the alert says no job
    // details are available.
    EXPECT_EQ(respond("P", check).outcome, ResponseOutcome::FailedReported);
    ASSERT_EQ(env_.alerts().size(), static_cast<std::size_t>(++alerts));
    expectConfigurationAlert(
        env_.alerts().back(), kQueue,
        withVerb("The Velorin/Trelli Monitor was unable to automatically VERB the print job on "
                 "printer P",
                 verb) +
            tail);

    // The spooler refuses the change.
    env_.failNext("P", Operation::Control, 1);
    EXPECT_EQ(respond("P", checkWith(kSize, code), id, "report.pdf", "ann").outcome,
              ResponseOutcome::FailedReported);
    ASSERT_EQ(env_.alerts().size(), static_cast<std::size_t>(++alerts));
    expectConfigurationAlert(
        env_.alerts().back(), kSize,
        withVerb("The Velorin/Trelli Monitor was unable to automatically VERB the print job "
                 "report.pdf on printer P in response to the failure of check Check Document Size "
                 "(Kb). The original error was The printer has a paper jam ...",
                 verb));
  }
  // All four refused actions, including the delete, left the job in the queue.
  EXPECT_EQ(env_.spoolerState().jobs.size(), 1u);
  // After a 300 ms wait nothing has reached ann's terminal, even though notifyOwner was set on the
  // first route.
  EXPECT_EQ(annTerminal_.readUntil("Your document", 300).find("Your document"), std::string::npos);
}

// The sizes are 40 KiB, 512 bytes and 50 KiB, against a threshold of 10 on the Kb check. 40 and 50
// are over the limit, while 0.5 is under it. So the check deletes both big jobs, keeps small.txt,
// and tells each owner on that owner's own terminal.
TEST_F(JobActions, DeleteOnTheSizeCheckRemovesEveryJobOverTheLimit) {
  writeLoginRecords(env_.service().file("utmp"),
                    {{"ann", annTerminal_.line()}, {"bob", bobTerminal_.line()}});
  SimJob bobs = makeJob("big-two.ps", 0, 1, 50 * 1024);
  bobs.owner = "bob";
  env_.setPrinter("P", 0,
                  {makeJob("big-one.ps", 0, 1, 40 * 1024), makeJob("small.txt", 0, 1, 512), bobs});
  CheckRecord check = checkWith(kSize, kActionDeleteDocument);
  check.threshold = 10;
  check.notifyOwner = true;
  std::unique_ptr<spooler::Printer> printer;
  ASSERT_EQ(0, spooler::currentSpooler().openPrinter("P", spooler::PRINTER_ALL_ACCESS, &printer));
  // The size check itself drives the delete response for every job over the threshold, instead of
  // respond acting on a single job.
  CheckPrinterQueueJobSize(kSizeMode, printer.get(), "P", check, 1000);

  std::vector<SimJob> left = env_.spoolerState().jobs;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].document, "small.txt");
  EXPECT_NE(annTerminal_.readUntil("big-one.ps, which").find("has been deleted"),
            std::string::npos);
  EXPECT_NE(bobTerminal_.readUntil("big-two.ps, which").find("has been deleted"),
            std::string::npos);
}

// The generic responses: commands, scripts and the reboot.
class ServerResponses : public ::testing::Test {
protected:
  // A zero reboot delay and a reboot command that appends "restart" to a file mean each real
  // reboot shows up as one line in that file.
  void SetUp() override {
    responseState().rebootDelay = std::chrono::milliseconds(0);
    setenv("VLTR_REBOOT_COMMAND", ("echo restart >> '" + rebootLog() + "'").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VLTR_REBOOT_COMMAND");
    // The stop event is process-wide and some tests set it, so it is reset here or later tests
    // would see a stop.
    base::processState().stopEvent.reset();
  }
  std::string rebootLog() const { return env_.service().file("rebooted"); }
  std::string home() const { return env_.service().home(); }
  // Calls RunSpecifiedActions directly with the check's level, code, type and command, the
  // document doc.txt and no owner, so these responses don't go through a spooler printer.
  Response run(const CheckRecord &check, const std::string &printer = "P") {
    Response response;
    response.outcome = RunSpecifiedActions(2, check.alertLevel, check.actionCode, check.typeName(),
                                           kFinding, check.rebootResponse, check.command, printer,
                                           std::string("doc.txt"), std::nullopt, &response.result);
    return response;
  }
  MonitorEnvironment env_;
};

TEST_F(ServerResponses, NothingToRunIsNothingDone) {
  // Any of these codes with an empty command, including code 15, does nothing and raises no alert.
  for (int code : std::initializer_list<int>{kActionAlertOnly, kActionLogOnly, kActionRunCommand,
                                             kActionRunScript, 15}) {
    Response response = run(checkWith(kErrors, code, ""));
    EXPECT_EQ(response.outcome, ResponseOutcome::NothingDone) << code;
    EXPECT_EQ(response.result, "");
  }
  EXPECT_TRUE(env_.alerts().empty());
}

TEST_F(ServerResponses, CommandRunsInHomeWithThePlacemarkersFilledIn) {
  env_.setPrinter("LaserJet 4", 0);
  // Codes other than the reboot and the spooler actions run their command too.
  for (int code : std::initializer_list<int>{kActionRunCommand, kActionAlertOnly, 15}) {
    // For each code the out file is removed first, so a stale file from the previous code can't
    // pass. The relative "out" lands in home, which shows that the command runs there.
    SCOPED_TRACE(code);
    std::filesystem::remove(home() + "/out");
    const std::string command = "printf '%s|%s|%s|%s' <$$PRINTER> <$$DOCUMENT> \"<$$TEST>\" "
                                "'<$$ERROR>' > out";
    Response response = respond("LaserJet 4", checkWith(kErrors, code, command), 0, "doc.txt");
    EXPECT_EQ(response.outcome, ResponseOutcome::Done);
    EXPECT_EQ(response.result, "The Velorin/Trelli Monitor automatically initiated the command " +
                                   command + " in response to the error");
    // printf gets four %s, and the output shows "LaserJet 4" as a single value even though
    // <$$PRINTER> is unquoted in the command. So the substituted value stays one shell word. Each
    // of the four placemarkers is replaced.
    EXPECT_EQ(readFile(home() + "/out"),
              "LaserJet 4|doc.txt|Check Error Conditions|The printer has a paper jam");
  }
  EXPECT_TRUE(env_.alerts().empty());
}

// A document named to close the script's quoted argument gains no argument
// of its own: the script sees exactly two, the second the whole name.
TEST_F(ServerResponses, ScriptArgumentFromAHostileDocumentNameStaysOneArgument) {
  // The script writes its argument count, then each argument on its own line.
  writeFile(home() + "/args.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > script-args\n");
  const std::string hostile = "x\" \"--injected";
  Response response;
  // The command line puts "first" and <$$DOCUMENT> in quotes. The expected output, a count of 2
  // with "x --injected" as the second argument, shows that the name's own quote marks don't split
  // it into two arguments.
  response.outcome = RunSpecifiedActions(2, 1, kActionRunScript, "Check Error Conditions", kFinding,
                                         false, home() + "/args.sh\" \"first\" \"<$$DOCUMENT>", "P",
                                         hostile, std::nullopt, &response.result);
  EXPECT_EQ(response.outcome, ResponseOutcome::Done);
  EXPECT_EQ(readFile(home() + "/script-args"), "2\nfirst\nx --injected\n");
}

TEST_F(ServerResponses, ScriptPathWithBlanksRunsThroughItsInterpreter) {
  std::filesystem::create_directories(home() + "/my scripts");
  writeFile(home() + "/my scripts/note.sh", "#!/bin/sh\necho \"ran for $0\" > script-out\n");
  Response response = run(checkWith(kErrors, kActionRunScript, home() + "/my scripts/note.sh"));
  EXPECT_EQ(response.outcome, ResponseOutcome::Done);
  // $0 holds the full path with its blanks, which shows the script got that path as one argument.
  EXPECT_EQ(readFile(home() + "/script-out"), "ran for " + home() + "/my scripts/note.sh\n");

  // A missing script fails with ENOENT. That code appears in the alert text and as its second
  // detail.
  const std::string missing = home() + "/no such script.vbs";
  EXPECT_EQ(run(checkWith(kErrors, kActionRunScript, missing)).outcome,
            ResponseOutcome::FailedReported);
  ASSERT_EQ(env_.alerts().size(), 1u);
  expectConfigurationAlert(env_.alerts()[0], kErrors,
                           "Trelli Configuration Error. The Velorin/Trelli Monitor was unable to "
                           "take automatic action for the check Check Error Conditions because "
                           "the command or script " +
                               missing + " could not be run. The return code was " +
                               std::to_string(ENOENT),
                           std::to_string(ENOENT));
}

TEST_F(ServerResponses, CommandPastTheTimeLimitIsReportedAndLeftRunning) {
  // The command writes its shell's pid and then execs sleep, so the recorded pid is the sleeping
  // process. With ActionTimeout at 1 the wait has to end well inside 10 seconds with a time-out
  // alert, while the process keeps running until the test kills it.
  ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "ActionTimeout", 1), 0);
  const std::string command = "echo $$ > pid; exec sleep 60";
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(run(checkWith(kErrors, kActionRunCommand, command)).outcome,
            ResponseOutcome::FailedReported);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  ASSERT_EQ(env_.alerts().size(), 1u);
  expectConfigurationAlert(env_.alerts()[0], kErrors,
                           "Trelli Configuration Error. The Velorin/Trelli Monitor was unable to "
                           "take automatic action for the check Check Error Conditions because "
                           "the command " +
                               command + " timed out",
                           "Timed Out");
  const pid_t pid = std::stoi(readFile(home() + "/pid"));
  // kill with signal 0 only checks that the process exists. A result of 0 means the time-out did
  // not end the command.
  EXPECT_EQ(kill(pid, 0), 0) << "the command was ended";
  kill(pid, SIGKILL);
  EXPECT_TRUE(waitFor([&] { return kill(pid, 0) != 0; }));
}

TEST_F(ServerResponses, StopEndsTheCommandWaitWithoutAnAlert) {
  // With the stop event already set, the command wait ends at once and is reported as failed, but
  // no alert is raised. The test then waits for the pid file, because the command may not have
  // written it yet, and kills the process.
  base::processState().stopEvent.set();
  EXPECT_EQ(run(checkWith(kErrors, kActionRunCommand, "echo $$ > pid; exec sleep 60")).outcome,
            ResponseOutcome::FailedReported);
  EXPECT_TRUE(env_.alerts().empty());
  ASSERT_TRUE(waitFor([&] { return !readFile(home() + "/pid").empty(); }));
  kill(std::stoi(readFile(home() + "/pid")), SIGKILL);
}

TEST_F(ServerResponses, RebootOnceThenRefuseTheRepeat) {
  // Two printers ask for a reboot in one pass. Only the first runs the reboot command, which gives
  // one "restart" line and one alert, and the second is turned away while that reboot is in
  // progress. Both calls report FailedReported. The check's name is stored as LastRebootedFor.
  const std::string rebooting = "Warning: The Velorin/Trelli Monitor is restarting the local "
                                "server. This is in response to the test Check Error Conditions "
                                "which failed...";
  // Two printers in one pass: the second asks while the first reboots.
  EXPECT_EQ(run(checkWith(kErrors, kActionReboot), "P1").outcome, ResponseOutcome::FailedReported);
  EXPECT_EQ(run(checkWith(kErrors, kActionReboot), "P2").outcome, ResponseOutcome::FailedReported);
  EXPECT_EQ(readFile(rebootLog()), "restart\n");
  ASSERT_EQ(env_.alerts().size(), 1u);
  EXPECT_EQ(env_.alerts()[0].title, "Server is Rebooting");
  EXPECT_EQ(env_.alerts()[0].message, MonitorEnvironment::cleaned(rebooting));
  std::string marker;
  ASSERT_EQ(vlREG_ReadString(VLTR_ROOT_KEY, "LastRebootedFor", &marker, 260), 0);
  EXPECT_EQ(marker, kErrors);
  const std::string log = env_.service().logText();
  EXPECT_NE(log.find("The Trelli Monitor is restarting the Windows installation in response to "
                     "the check: Check Error Conditions"),
            std::string::npos);
  EXPECT_NE(log.find("            in response to the check >>> Check Error Conditions <<<"),
            std::string::npos);

  // After the restart: a fresh process, the marker still set (in any case),
  // the same check fails again.
  responseState().rebootInProgress = false;
  // This stands in for a fresh process after the restart: the in-progress flag is cleared, and the
  // marker is stored in lower case, so the repeat is matched whatever the case.
  ASSERT_EQ(vlREG_WriteString(VLTR_ROOT_KEY, "LastRebootedFor", "check error conditions"), 0);
  CheckRecord again = checkWith(kErrors, kActionReboot);
  EXPECT_EQ(run(again).outcome, ResponseOutcome::FailedReported);
  EXPECT_EQ(readFile(rebootLog()), "restart\n");
  ASSERT_EQ(env_.alerts().size(), 2u);
  EXPECT_EQ(env_.alerts()[1].message,
            MonitorEnvironment::cleaned(
                "Warning: The Velorin/Trelli Monitor was due to restart the local server in "
                "response to the test Check Error Conditions which failed. However, because a "
                "previous reboot did not resolve the problem, the action was cancelled. Further "
                "investigation is now required ..."));
  EXPECT_FALSE(responseState().rebootInProgress);

  // Another check type may still reboot; once the first succeeds, it may again.
  ClearLastRebootedFor("Check Printer Offline");
  // Clearing for another check type leaves the marker as it was. Clearing with the same name in
  // upper case empties it, and after that the same check may reboot again, which adds a second
  // "restart" line.
  ASSERT_EQ(vlREG_ReadString(VLTR_ROOT_KEY, "LastRebootedFor", &marker, 260), 0);
  EXPECT_EQ(marker, "check error conditions");
  ClearLastRebootedFor("CHECK ERROR CONDITIONS");
  ASSERT_EQ(vlREG_ReadString(VLTR_ROOT_KEY, "LastRebootedFor", &marker, 260), 0);
  EXPECT_EQ(marker, "");
  EXPECT_EQ(run(checkWith(kErrors, kActionReboot)).outcome, ResponseOutcome::FailedReported);
  EXPECT_EQ(readFile(rebootLog()), "restart\nrestart\n");
}

TEST_F(ServerResponses, FailedRestartIsLogged) {
  setenv("VLTR_REBOOT_COMMAND", "exit 3", 1);
  // The reboot command exits with 3, and that return code must appear at the end of the logged
  // failure.
  RestartWindows();
  EXPECT_NE(env_.service().logText().find("vlTRShared RestartWindows: Unable to restart the "
                                          "Windows installation due to the following error "
                                          "performing the restart: 3"),
            std::string::npos)
      << env_.service().logText();
}

// PrintActionWaitTime is 1, and the successful action takes at least 950 ms, so the unit is
// seconds, with some margin for timing. Setting the cached value to -1 makes the next use read the
// registry again.
TEST(PrintActionWait, SuccessfulActionWaitsUnlessTheServiceStops) {
  MonitorEnvironment env;
  env.setPrinter("P", 0);
  ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "PrintActionWaitTime", 1), 0);
  monitorState().printActionWaitTime = -1;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(respond("P", checkWith(kErrors, kActionPausePrinter)).outcome, ResponseOutcome::Done);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(950));

  // A stop ends even a long wait at once.
  // Read on first use and kept: a later change waits for the next process.
  ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "PrintActionWaitTime", 60), 0);
  // The value is cached, so the 60 just written is not seen and the cached 1 is returned.
  EXPECT_EQ(PrintActionWaitTime(), 1u);
  // The cache is cleared again, so this action would read 60. The stop event set next must still
  // cut the wait to under 5 seconds.
  monitorState().printActionWaitTime = -1;
  base::processState().stopEvent.set();
  began = std::chrono::steady_clock::now();
  EXPECT_EQ(respond("P", checkWith(kErrors, kActionResumePrinter)).outcome, ResponseOutcome::Done);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  base::processState().stopEvent.reset();

  // A failed action does not wait.
  env.failNext("P", Operation::Control, 1);
  // A refused action returns without the one-second wait, so it finishes in under 900 ms.
  began = std::chrono::steady_clock::now();
  EXPECT_EQ(respond("P", checkWith(kErrors, kActionPausePrinter)).outcome,
            ResponseOutcome::FailedReported);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(900));
}
