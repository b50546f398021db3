// Loading the monitored printers from the registry: numbered printer keys up
// to the first gap, the six checks in their fixed order, Enabled exactly 1,
// and the defaults of missing values.
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "monitor/monitor_state.h"
#include "monitor/printer_config.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vltr::monitor;
using vltr::test::TempDir;

namespace {

// Writes .reg files into temporary directories, points VLTR_REGISTRY at each one and calls
// PrintServer_Config, then compares the interval and a compact text of the loaded printer list
// with the expected values. registryText lays out the root key's values and then each PrinterN key
// with its Printer value and its check sub-keys. describe turns a PrinterList back into "Name:
// Type," text so a whole list fits in one string compare. The fixture also sends the log to its
// own file at level 5, so a test can read just the lines one load added. kRoot is the full key
// path that every key in the generated text starts with.
const std::string kRoot = std::string("HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY;

// .reg text: the root key's values, then each printer key with its Printer
// value and the check sub-keys given as "Type name" -> value lines.
struct CheckValues {
  // Sub-key name placed under the printer key; an unknown or mis-spelled name is written just the
  // same.
  std::string typeName;
  // Raw .reg value lines, each ending in a newline, pasted unchanged under the sub-key.
  std::string lines;
};
struct PrinterKey {
  // Becomes the N in PrinterN; cases skip a number to make a gap in the list.
  int number;
  std::string name; // "" = no Printer value
  std::vector<CheckValues> checks;
};

// For {1, "A", {{"Check Error Conditions", kOn}}} the text is the header, the root key with
// rootValues, then [root\Printers\Printer1] with "Printer"="A", a blank line, and
// [root\Printers\Printer1\Check Error Conditions] holding the Enabled line.
std::string registryText(const std::string &rootValues, const std::vector<PrinterKey> &printers) {
  std::string text =
      "Windows Registry Editor Version 5.00\n\n[" + kRoot + "]\n" + rootValues + "\n";
  for (const auto &printer : printers) {
    std::string key = kRoot + "\\Printers\\Printer" + std::to_string(printer.number);
    text += "[" + key + "]\n";
    // An empty name leaves the Printer value out entirely; that is how the key without a Printer
    // value is built.
    if (!printer.name.empty())
      text += "\"Printer\"=\"" + printer.name + "\"\n";
    text += "\n";
    for (const auto &check : printer.checks)
      text += "[" + key + "\\" + check.typeName + "]\n" + check.lines + "\n";
  }
  return text;
}

// The one line that turns a check on; the cases below show that Enabled counts only as dword 1.
const std::string kOn = "\"Enabled\"=dword:00000001\n";

// What a loaded list looks like, compactly: "Name: Type name, Type name; ...".
std::string describe(const PrinterList &list) {
  std::string text;
  for (const auto &printer : list) {
    // "; " goes before every printer but the first, and each type name is followed by a comma, so
    // a printer P with two checks reads "P: X, Y,".
    text += (text.empty() ? "" : "; ") + printer.name + ":";
    for (const auto &check : printer.checks)
      text += " " + std::string(check.typeName()) + ",";
  }
  return text;
}

class PrinterConfig : public testing::Test {
protected:
  PrinterConfig() {
    // The log file lives in log_ for the whole test; logText returns the full file, so callers cut
    // it at the size it had before a load.
    vlLog_SetLogFile(log_.file("test.log").c_str());
    vlLog_SetLogLevel(5);
  }
  std::string logText() const { return vltr::test::readFile(log_.file("test.log")); }

  // Each load gets a registry file of its own.
  int load(const std::string &text, std::int32_t *interval, PrinterList *list) {
    // Each TempDir is kept in files_ until the fixture ends, so the file VLTR_REGISTRY names stays
    // on disk for the rest of the test.
    files_.push_back(std::make_unique<TempDir>());
    std::string path = files_.back()->file("registry.reg");
    vltr::test::writeFile(path, text);
    // The last argument 1 overwrites any earlier value, so each load reads only the file just
    // written.
    setenv("VLTR_REGISTRY", path.c_str(), 1);
    // The returned count is compared with list.size() by the callers.
    return PrintServer_Config(interval, list);
  }
  std::vector<std::unique_ptr<TempDir>> files_;
  TempDir log_;
};

} // namespace

TEST_F(PrinterConfig, ListsAndOrders) {
  const std::string error = "Check Error Conditions";
  const std::string queue = "Check Print Queue Length";
  const std::string size = "Check Document Size (Kb)";
  const std::string pages = "Check No of Pages in Print Document";
  const std::string paused = "Check Printer Paused";
  const std::string offline = "Check Printer Offline";
  struct Case {
    const char *what;
    std::string rootValues;
    std::vector<PrinterKey> printers;
    std::int32_t interval;
    std::string loaded;
  };
  // With no PrinterInterval the interval is 5, and dword 0x1e gives 30. The list stops at the
  // first missing number or at a key with no Printer value. A printer with no enabled check is
  // dropped without ending the list. Checks always come out in one fixed order, whatever order
  // their keys were written in.
  const std::vector<Case> cases = {
      {"no printers, no interval", "", {}, 5, ""},
      {"interval 0 still loads",
       "\"PrinterInterval\"=dword:00000000\n",
       {{1, "A", {{error, kOn}}}},
       0,
       "A: Check Error Conditions,"},
      {"interval read", "\"PrinterInterval\"=dword:0000001e\n", {}, 30, ""},
      {"the list ends at the first gap",
       "",
       {{1, "One", {{error, kOn}}}, {2, "Two", {{error, kOn}}}, {4, "Four", {{error, kOn}}}},
       5,
       "One: Check Error Conditions,; Two: Check Error Conditions,"},
      {"a key without a Printer value ends the list",
       "",
       {{1, "", {{error, kOn}}}, {2, "Two", {{error, kOn}}}},
       5,
       ""},
      {"a printer with no check enabled is skipped, the next keeps its place",
       "",
       {{1, "Off", {{error, "\"Enabled\"=dword:00000000\n"}, {queue, ""}}},
        {2, "On", {{paused, kOn}}}},
       5,
       "On: Check Printer Paused,"},
      {"Enabled 2 is disabled",
       "",
       {{1, "Two", {{error, "\"Enabled\"=dword:00000002\n"}, {offline, kOn}}}},
       5,
       "Two: Check Printer Offline,"},
      {"Enabled as text is disabled",
       "",
       {{1, "Text", {{error, "\"Enabled\"=\"1\"\n"}, {offline, kOn}}}},
       5,
       "Text: Check Printer Offline,"},
      {"checks in the fixed order, whatever the key order",
       "",
       {{1,
         "P",
         {{offline, kOn}, {pages, kOn}, {error, kOn}, {size, kOn}, {queue, kOn}, {paused, kOn}}}},
       5,
       "P: Check Error Conditions, Check Print Queue Length, Check Document Size (Kb), Check No of "
       "Pages in Print Document, Check Printer Paused, Check Printer Offline,"},
      {"off-line and error conditions only",
       "",
       {{1, "P", {{offline, kOn}, {error, kOn}}}},
       5,
       "P: Check Error Conditions, Check Printer Offline,"},
      {"an unknown sub-key is no check",
       "",
       {{1, "P", {{"Check Toner Level", kOn}, {queue, kOn}}}},
       5,
       "P: Check Print Queue Length,"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // -1 is no expected interval, so a load that never writes the interval fails the compare.
    std::int32_t interval = -1;
    PrinterList list;
    int count = load(registryText(c.rootValues, c.printers), &interval, &list);
    // The returned count must equal the number of printers loaded, including 0 when Printer1
    // itself ends the list.
    EXPECT_EQ(static_cast<int>(list.size()), count);
    EXPECT_EQ(c.interval, interval);
    EXPECT_EQ(c.loaded, describe(list));
  }
}

TEST_F(PrinterConfig, ValuesAndDefaults) {
  // 300-character values come back cut to 255 characters, as the name and command checks below
  // expect.
  const std::string longCommand(300, 'c');
  const std::string longName(300, 'n');
  // The first check sets every value; the second only enables itself and gives Threshold as text
  // that is not a number.
  std::string text = registryText(
      "", {{1,
            longName,
            {{"Check Error Conditions", kOn +
                                            "\"AlertLevel\"=dword:00000004\n"
                                            "\"ActionToTake\"=dword:00000002\n"
                                            "\"Threshold\"=dword:ffffffff\n"
                                            "\"CountBeforeAction\"=dword:00000003\n"
                                            "\"NonNotificationPeriod\"=dword:0000000f\n"
                                            "\"IncludePaused\"=dword:00000001\n"
                                            "\"NotifyOwner\"=dword:00000001\n"
                                            "\"Command\"=\"" +
                                            longCommand + "\"\n"},
             {"Check Print Queue Length", kOn + "\"Threshold\"=\"not a number\"\n"}}}});
  std::int32_t interval = 0;
  PrinterList list;
  ASSERT_EQ(1, load(text, &interval, &list));
  ASSERT_EQ(2u, list[0].checks.size());
  EXPECT_EQ(std::string(255, 'n'), list[0].name);

  const CheckRecord &full = list[0].checks[0];
  EXPECT_EQ(4, full.alertLevel);
  EXPECT_EQ(2, full.actionCode);
  // The test expects ActionToTake 2 to also set rebootResponse.
  EXPECT_TRUE(full.rebootResponse);
  // dword ffffffff is read into a signed 32-bit field as -1.
  EXPECT_EQ(-1, full.threshold);
  EXPECT_EQ(3, full.countBeforeAction);
  EXPECT_EQ(15, full.nonNotificationPeriod);
  EXPECT_TRUE(full.includePaused);
  EXPECT_TRUE(full.notifyOwner);
  EXPECT_EQ(std::string(255, 'c'), full.command);

  const CheckRecord &bare = list[0].checks[1];
  EXPECT_EQ(0, bare.alertLevel);
  EXPECT_EQ(0, bare.actionCode);
  EXPECT_FALSE(bare.rebootResponse);
  EXPECT_EQ(0, bare.threshold); // unreadable keeps the default
  EXPECT_EQ(0, bare.countBeforeAction);
  EXPECT_EQ(0, bare.nonNotificationPeriod);
  EXPECT_FALSE(bare.includePaused);
  EXPECT_FALSE(bare.notifyOwner);
  EXPECT_EQ("", bare.command);
  // The run-time fields start the same for every check, whatever the registry holds: value -1,
  // empty status, tick 0 and count 0.
  for (const auto &check : list[0].checks) {
    EXPECT_EQ(-1, check.currentValue);
    EXPECT_EQ("", check.statusText);
    EXPECT_EQ(0u, check.lastReportTick);
    EXPECT_EQ(0, check.consecutiveCount);
  }
}

TEST_F(PrinterConfig, MonitoredNamesIgnoreCase) {
  std::int32_t interval = 0;
  PrinterList list;
  // Printer2 "Idle" has no check sub-keys, so it is not loaded and the count is 1.
  ASSERT_EQ(1, load(registryText(
                        "", {{1, "Lab Printer", {{"Check Printer Paused", kOn}}}, {2, "Idle", {}}}),
                    &interval, &list));
  // The one-argument form uses the list from the latest load; both forms compare whole names
  // regardless of case, so "Lab" does not match "Lab Printer".
  EXPECT_TRUE(IsPrinterMonitored("LAB PRINTER"));
  EXPECT_TRUE(IsPrinterMonitored(list, "lab printer"));
  EXPECT_FALSE(IsPrinterMonitored("Idle"));
  EXPECT_FALSE(IsPrinterMonitored("Lab"));
  // A later load replaces what is monitored.
  ASSERT_EQ(
      1, load(registryText("", {{1, "Idle", {{"Check Printer Paused", kOn}}}}), &interval, &list));
  // The second load's list has replaced the first one's, so only "Idle" is found now.
  EXPECT_TRUE(IsPrinterMonitored("idle"));
  EXPECT_FALSE(IsPrinterMonitored("Lab Printer"));
}

// Each type is found by its own name, and only by it.
TEST_F(PrinterConfig, TypeNamesRoundTrip) {
  // For each type in kCheckTypes, CheckTypeFromName(CheckTypeName(type)) must give that same type
  // back.
  for (CheckType type : kCheckTypes) {
    SCOPED_TRACE(CheckTypeName(type));
    EXPECT_EQ(type, CheckTypeFromName(CheckTypeName(type)));
  }
}

// A sub-key that names no check is reported with the printer and the
// sub-key, and never runs as some other check.
TEST_F(PrinterConfig, UnknownCheckSubKeysAreReportedAndNotRun) {
  // The sub-key name and " which names no check. It is ignored" follow this prefix in the expected
  // line.
  const std::string unknownLine =
      "vlTRPrintQMonitor PrintServer_Config: The monitored printer P has the sub-key ";
  struct Case {
    const char *what;
    std::string subKey;
    std::string lines;
    std::string loaded;
    bool reported;
  };
  // An unknown sub-key is reported whether it is enabled or not, and one with a trailing blank
  // counts as unknown. A known name in another letter case loads as that check, in its fixed place
  // after the other two, and is not reported.
  const std::vector<Case> cases = {
      {"unknown and enabled, beside a known check", "Check Toner Level", kOn,
       "P: Check Print Queue Length, Check No of Pages in Print Document,", true},
      {"unknown and disabled", "Check Toner Level", "\"Enabled\"=dword:00000000\n",
       "P: Check Print Queue Length, Check No of Pages in Print Document,", true},
      {"a known name with a trailing blank", "Check Printer Offline ", kOn,
       "P: Check Print Queue Length, Check No of Pages in Print Document,", true},
      {"a known name in another case is that check", "check printer offline", kOn,
       "P: Check Print Queue Length, Check No of Pages in Print Document, Check Printer Offline,",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t interval = 0;
    PrinterList list;
    // The log keeps growing across cases, so only the part added after this point is searched.
    const std::string logBefore = logText();
    load(registryText("", {{1,
                            "P",
                            {{"Check Print Queue Length", kOn},
                             {"Check No of Pages in Print Document", kOn},
                             {c.subKey, c.lines}}}}),
         &interval, &list);
    EXPECT_EQ(c.loaded, describe(list));
    const std::string logged = logText().substr(logBefore.size());
    EXPECT_EQ(c.reported, logged.find(unknownLine + c.subKey +
                                      " which names no check. It is ignored") != std::string::npos)
        << logged;
  }

  // A printer whose only enabled sub-key is unknown is not monitored at all.
  std::int32_t interval = 0;
  PrinterList list;
  // A printer whose only enabled sub-key is unknown has no checks to run, so nothing loads, yet
  // the sub-key is still reported.
  EXPECT_EQ(0, load(registryText("", {{1, "P", {{"Check Toner Level", kOn}}}}), &interval, &list));
  EXPECT_NE(logText().find(unknownLine + "Check Toner Level"), std::string::npos);
}

// The subsystem's root values: read with the configuration at thread start,
// except ActionTimeout, which every command run reads afresh.
TEST_F(PrinterConfig, SettingsAndTheirDefaults) {
  struct Case {
    const char *what;
    std::string rootValues;
    std::int32_t interval;
    std::uint32_t waitTime;
    std::uint32_t actionTimeout;
  };
  // Missing values give interval 5, wait time 0 and action timeout 120; dwords 0x0a, 3 and 0x2d
  // give 10, 3 and 45. ActionTimeout 0 reads as 120, and string values leave every default in
  // place.
  const std::vector<Case> cases = {
      {"all missing", "", 5, 0, 120},
      {"all set",
       "\"PrinterInterval\"=dword:0000000a\n\"PrintActionWaitTime\"=dword:00000003\n"
       "\"ActionTimeout\"=dword:0000002d\n",
       10, 3, 45},
      {"ActionTimeout 0 is the default", "\"ActionTimeout\"=dword:00000000\n", 5, 0, 120},
      {"values of another kind keep the defaults",
       "\"PrinterInterval\"=\"7\"\n\"PrintActionWaitTime\"=\"9\"\n\"ActionTimeout\"=\"30\"\n", 5, 0,
       120},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The wait time is set to -1 first, so a match with 0 shows that the load wrote the default
    // itself.
    monitorState().printActionWaitTime = -1;
    std::int32_t interval = -1;
    PrinterList list;
    load(registryText(c.rootValues, {}), &interval, &list);
    EXPECT_EQ(c.interval, interval);
    EXPECT_EQ(c.interval, monitorState().settings.printerInterval);
    EXPECT_EQ(c.waitTime, PrintActionWaitTime());
    // Read from the registry at call time, so it sees the file of this case.
    EXPECT_EQ(c.actionTimeout, ReadActionTimeout());
  }
  // Clears the global monitor state these loads filled, so other tests start without it.
  ResetMonitorState();
}
