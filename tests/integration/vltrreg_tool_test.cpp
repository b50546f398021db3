// The vlTRReg tool as scripts use it: its verbs, its output forms, one clear
// line on stderr for every failure, and several tool processes writing at once.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vltr::test::builtProgram;
using vltr::test::ChildProcess;
using vltr::test::ProcessResult;
using vltr::test::readFile;
using vltr::test::runProcess;
using vltr::test::TempDir;
using vltr::test::writeFile;

const std::string kKey = "Software\\Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion";

// The bytes of a text in UTF-16 with its byte order mark, as Registry Editor
// writes an export (little-endian) or another program might (big-endian).
std::string utf16File(const std::u16string &text, bool littleEndian) {
  // The byte order mark comes first and tells the reader which order follows: FF FE for
  // little-endian, FE FF for big-endian.
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  // Each UTF-16 unit is written as two bytes. A character outside the basic plane already sits in
  // the u16string as two surrogate units, so it comes out as four bytes with no special handling.
  for (char16_t unit : text) {
    char low = static_cast<char>(unit & 0xFF);
    char high = static_cast<char>(unit >> 8);
    // Low byte first for little-endian, high byte first for big-endian. For example, 'W' (0x0057)
    // becomes 57 00 in little-endian and 00 57 in big-endian.
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

// Each test gets its own temporary directory, and the registry file inside it starts out absent.
// Tests therefore never see one another's values.
class VlTRRegToolTest : public ::testing::Test {
protected:
  // args is taken by value so the tool's path can be put in front as argv[0]. Every run gets the
  // fixture's environment and a 60-second limit, and input is passed as the process's standard
  // input for "import -".
  ProcessResult reg(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), tool_);
    return runProcess(args, env_, std::chrono::seconds(60), input);
  }

  // Runs the tool and expects success.
  std::string ok(const std::vector<std::string> &args) {
    // EXPECT rather than ASSERT, so a failing step is reported but the test goes on and still
    // returns whatever the tool printed.
    ProcessResult result = reg(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  // The member order matters: registry_ and env_ are initialised from dir_ and registry_, so they
  // must be declared after them.
  TempDir dir_;
  std::string registry_ = dir_.file("registry.reg");
  std::string tool_ = builtProgram("tools/vlTRReg");
  // VLTR_REGISTRY points the tool at the temporary registry file, and the log directory is kept
  // inside the same temporary directory.
  vltr::test::EnvAdditions env_ = {{"VLTR_REGISTRY", registry_}, {"VLTR_LOG_DIR", dir_.path()}};
};

// Every case overwrites one value named "Value" and reads it back as "value", so each round also
// checks that value names ignore case.
TEST_F(VlTRRegToolTest, SetThenGetPrintsEachKind) {
  struct Case {
    std::vector<std::string> set; // kind and data
    std::string printed;
  };
  // 4294967295 is the largest 32-bit number. "0x1F" shows hex input is accepted and printed in
  // decimal (31). Binary input "00FFa0" comes back in lowercase, and empty text or empty binary
  // prints only a newline.
  const std::vector<Case> cases = {
      {{"--string", "C:\\dir \"quoted\""}, "C:\\dir \"quoted\"\n"},
      {{"--string", ""}, "\n"},
      {{"--string", "two\nlines"}, "two\nlines\n"},
      {{"--number", "4294967295"}, "4294967295\n"},
      {{"--number", "0x1F"}, "31\n"},
      {{"--flag", "1"}, "1\n"},
      {{"--flag", "0"}, "0\n"},
      {{"--binary", "00FFa0"}, "00ffa0\n"},
      {{"--binary", ""}, "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set[0] + " " + c.set[1]);
    ok({"set", kKey, "Value", c.set[0], c.set[1]});
    EXPECT_EQ(ok({"get", kKey, "value"}), c.printed);
  }
}

TEST_F(VlTRRegToolTest, FailuresAreOneLineOnStderr) {
  // A value is written first so the registry file exists. The snapshot below can then show that no
  // failing command touched it.
  ok({"set", kKey, "Present", "--number", "5"});
  struct Case {
    std::vector<std::string> args;
    std::string message; // part of the line
  };
  // 4294967296 is one past the 32-bit maximum and must be refused, as must -1. "abc" has an odd
  // number of hex digits, and "zz" has no hex digits at all.
  const std::vector<Case> cases = {
      {{}, "verb"},
      {{"frobnicate"}, "unknown verb \"frobnicate\""},
      {{"get", kKey}, "get needs KEY NAME"},
      {{"get", "Software\\Missing", "X"}, "no key Software\\Missing"},
      {{"get", kKey, "Absent"}, "no value \"Absent\" in " + kKey},
      {{"get", "Software\\\\Bad", "X"}, "bad key path"},
      {{"set", kKey, "N", "--number", "12x"}, "bad number \"12x\""},
      {{"set", kKey, "N", "--number", "4294967296"}, "bad number"},
      {{"set", kKey, "N", "--number", "-1"}, "bad number"},
      {{"set", kKey, "N", "--flag", "yes"}, "bad flag \"yes\""},
      {{"set", kKey, "N", "--binary", "abc"}, "bad hex \"abc\""},
      {{"set", kKey, "N", "--binary", "zz"}, "bad hex"},
      {{"set", kKey, "N", "--text", "x"}, "unknown value kind"},
      {{"delete", kKey, "Absent"}, "no value \"Absent\""},
      {{"delete", "Software\\Missing"}, "no key Software\\Missing"},
      {{"export", "Software\\Missing"}, "no key Software\\Missing"},
      {{"import", "/nonexistent/file.reg"}, "cannot read /nonexistent/file.reg"},
  };
  std::string before = readFile(registry_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    ProcessResult result = reg(c.args);
    // A failure must give a nonzero exit, no standard output, and one line prefixed "vlTRReg: "
    // that contains the expected message.
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("vlTRReg: ")) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The first newline must be the last character, so there is exactly one line. An empty stderr
    // would also pass this check (npos equals 0 - 1), which is why starts_with above is checked as
    // well.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
  EXPECT_EQ(readFile(registry_), before) << "no failed command changed the registry";
}

TEST_F(VlTRRegToolTest, HelpDescribesEveryVerb) {
  // Each verb must appear in the help together with its argument pattern, not just as a bare word.
  std::string help = ok({"--help"});
  for (const char *verb :
       {"get KEY NAME", "set KEY NAME", "delete KEY [NAME]", "export [KEY]", "import FILE"})
    EXPECT_NE(help.find(verb), std::string::npos) << verb;
}

TEST_F(VlTRRegToolTest, DeleteRemovesAValueOrAWholeKey) {
  ok({"set", kKey + "\\Printers\\P1", "Name", "--string", "one"});
  ok({"set", kKey + "\\Printers\\P1\\Check Printer Paused", "Enabled", "--flag", "1"});
  ok({"set", kKey, "Kept", "--number", "3"});
  // The value is deleted by the name "name" but was set as "Name", so deletion ignores case too.
  ok({"delete", kKey + "\\Printers\\P1", "name"});
  EXPECT_NE(reg({"get", kKey + "\\Printers\\P1", "Name"}).exitCode, 0);
  // Deleting "PRINTERS" with no value name removes the whole Printers subtree, including the
  // nested check key below P1. The unrelated value in the parent key survives.
  ok({"delete", kKey + "\\PRINTERS"});
  ProcessResult result = reg({"get", kKey + "\\Printers\\P1\\Check Printer Paused", "Enabled"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err.find("no key"), std::string::npos);
  EXPECT_EQ(ok({"get", kKey, "Kept"}), "3\n");
}

TEST_F(VlTRRegToolTest, ExportAndImportCarryABranch) {
  ok({"set", kKey, "Text", "--string", "tab\there"});
  // 300 hex digits make a 150-byte binary value, so the export and import carry a long hex line.
  ok({"set", kKey + "\\Sub", "Bin", "--binary", std::string(300, 'a')});
  ok({"set", "Software\\Other", "X", "--number", "1"});
  // Exporting a key gives only that branch, so Software\Other must not appear in it. A bare export
  // gives everything.
  std::string branch = ok({"export", kKey});
  EXPECT_TRUE(branch.starts_with("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" +
                                 kKey + "]\n"))
      << branch;
  EXPECT_EQ(branch.find("Other"), std::string::npos);
  std::string all = ok({"export"});
  EXPECT_NE(all.find("[HKEY_LOCAL_MACHINE\\Software\\Other]"), std::string::npos);

  writeFile(dir_.file("branch.reg"), branch);
  // The copy environment has its own, initially absent, registry file. The import therefore builds
  // the branch from nothing, and exporting it again must reproduce the first export byte for byte.
  vltr::test::EnvAdditions copyEnv = env_;
  copyEnv["VLTR_REGISTRY"] = dir_.file("copy.reg");
  ProcessResult imported = runProcess({tool_, "import", dir_.file("branch.reg")}, copyEnv);
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  ProcessResult copied = runProcess({tool_, "export", kKey}, copyEnv);
  EXPECT_EQ(copied.out, branch);
  ProcessResult text = runProcess({tool_, "get", kKey, "Text"}, copyEnv);
  EXPECT_EQ(text.out, "tab\there\n");

  // A bad file is refused whole and named by file and line.
  writeFile(dir_.file("bad.reg"), "Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
                                  "\"A\"=\"fine\"\n"
                                  "\"B\"=dword:nothex\n");
  std::string before = readFile(registry_);
  ProcessResult bad = reg({"import", dir_.file("bad.reg")});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_EQ(bad.err,
            "vlTRReg: " + dir_.file("bad.reg") + ": line 5: dword: needs 1 to 8 hex digits\n");
  EXPECT_EQ(readFile(registry_), before);

  // Import from stdin, with deletions.
  std::string deletion = "Windows Registry Editor Version 5.00\n\n"
                         "[-HKEY_LOCAL_MACHINE\\Software\\Other]\n";
  // "-" makes import read standard input, and a "[-KEY]" section deletes that key.
  ProcessResult fromStdin = reg({"import", "-"}, deletion);
  EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  EXPECT_NE(reg({"get", "Software\\Other", "X"}).exitCode, 0);
}

TEST_F(VlTRRegToolTest, StateValuesLiveInTheStateFileAndShowInEveryVerb) {
  // MaxStoredMsgs stays in the configuration file, while StoredMsgNo, set next, is a state value.
  // Its write must leave the configuration file byte-for-byte unchanged.
  ok({"set", kKey, "MaxStoredMsgs", "--number", "50"});
  std::string configuration = readFile(registry_);
  std::string state = dir_.file("state.reg"); // beside $VLTR_REGISTRY when not named
  ok({"set", kKey, "StoredMsgNo", "--number", "7"});
  EXPECT_EQ(readFile(registry_), configuration);
  EXPECT_NE(readFile(state).find("\"StoredMsgNo\"=dword:00000007"), std::string::npos);
  EXPECT_EQ(ok({"get", kKey, "StoredMsgNo"}), "7\n");
  std::string exported = ok({"export", kKey});
  // The export merges both files into one key: 0x32 is the 50 set above, and the state value
  // follows directly after it.
  EXPECT_NE(exported.find("\"MaxStoredMsgs\"=dword:00000032\n\"StoredMsgNo\"=dword:00000007\n"),
            std::string::npos)
      << exported;

  // Named state file: import sends the state value there, not to the configuration.
  vltr::test::EnvAdditions namedEnv = env_;
  // The named state file sits in a subdirectory that does not exist yet. The check below needs the
  // import to write it there.
  namedEnv["VLTR_STATE_REGISTRY"] = dir_.file("elsewhere/state.reg");
  writeFile(dir_.file("port.reg"), "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" +
                                       kKey + "]\n\"HTTPListenPortNo\"=dword:00000050\n");
  ProcessResult imported = runProcess({tool_, "import", dir_.file("port.reg")}, namedEnv);
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(readFile(registry_), configuration);
  EXPECT_NE(readFile(dir_.file("elsewhere/state.reg")).find("HTTPListenPortNo"), std::string::npos);
  // dword 0x50 is printed as 80. Under the default environment the state file beside the registry
  // lacks this value, so the same get fails.
  EXPECT_EQ(runProcess({tool_, "get", kKey, "HTTPListenPortNo"}, namedEnv).out, "80\n");
  EXPECT_NE(reg({"get", kKey, "HTTPListenPortNo"}).exitCode, 0) << "another state file";
}

TEST_F(VlTRRegToolTest, DamagedRegistryIsNamedWithItsLine) {
  writeFile(registry_, "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software]\n"
                       "\"A\"=\"unterminated\n");
  std::string damaged = readFile(registry_);
  const std::string line = "vlTRReg: registry file " + registry_ +
                           " is damaged at line 4: text: closing quote missing\n";
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"get", "Software", "A"},
                                             {"set", "Software", "A", "--string", "x"},
                                             {"delete", "Software", "A"},
                                             {"export"}}) {
    ProcessResult result = reg(args);
    EXPECT_NE(result.exitCode, 0) << args[0];
    EXPECT_EQ(result.err, line) << args[0];
  }
  EXPECT_EQ(readFile(registry_), damaged);
}

// A file the tools wrote is read along one key's path without checking the
// rest again; an edit after that is checked whole, even one that keeps the
// file's size and modification time.
TEST_F(VlTRRegToolTest, EditAfterTheLastWriteIsCheckedWhole) {
  ok({"set", kKey + "\\Printers\\Printer1", "Printer", "--string", "Queue1"});
  ok({"set", kKey, "PrinterInterval", "--number", "5"});
  // Setting the same value twice makes the tools write the file again, so the later read follows a
  // file that the tools themselves produced.
  ok({"set", kKey, "PrinterInterval", "--number", "6"});
  EXPECT_EQ(ok({"get", kKey, "PrinterInterval"}), "6\n");

  std::string text = readFile(registry_);
  const std::string good = "\"Printer\"=\"Queue1\"";
  // The bad text is as long as the good one, with the closing quote replaced by a space. Writing
  // it in place at the same offset keeps the file's size.
  const std::string bad = "\"Printer\"=\"Queue1 ";
  std::size_t at = text.find(good);
  ASSERT_NE(at, std::string::npos) << text;
  struct stat before {};
  ASSERT_EQ(stat(registry_.c_str(), &before), 0);
  int fd = open(registry_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bad.data(), bad.size(), static_cast<off_t>(at)),
            static_cast<ssize_t>(bad.size()));
  close(fd);
  // Restoring the old access and modification times leaves only the contents showing the edit.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, registry_.c_str(), times, 0), 0);
  std::string damaged = readFile(registry_);

  // The damaged line number is the count of newlines before the edit's offset, plus one.
  std::string lineNo = std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
  const std::string line = "vlTRReg: registry file " + registry_ + " is damaged at line " + lineNo +
                           ": text: closing quote missing\n";
  // Both commands touch kKey, not the Printers key that holds the edit. They still fail because
  // the edited file is checked whole.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"get", kKey, "PrinterInterval"}, {"set", kKey, "PrinterInterval", "--number", "7"}}) {
    ProcessResult result = reg(args);
    EXPECT_NE(result.exitCode, 0) << args[0];
    EXPECT_EQ(result.err, line) << args[0] << "\n" << damaged;
  }
  EXPECT_EQ(readFile(registry_), damaged);
}

TEST_F(VlTRRegToolTest, ToolsWritingAtOnceLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 15;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    // In sh -c, "$0" is the first argument after the script, here tool_. "|| exit 1" stops a
    // writer at its first failed set, so wait reports nonzero.
    std::string script = "i=1; while [ $i -le " + std::to_string(kValuesEach) +
                         " ]; do \"$0\" set 'Software\\Load' W" + std::to_string(w) +
                         "_$i --number $i || exit 1; i=$((i+1)); done";
    writers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", script, tool_}, env_));
  }
  // Each writer sets kValuesEach values named W<writer>_<i> under one key; 4 writers times 15
  // values make 60 values in all.
  for (auto &writer : writers)
    EXPECT_EQ(writer->wait(std::chrono::seconds(120)), 0) << writer->err();
  std::string exported = ok({"export", "Software\\Load"});
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 1; i <= kValuesEach; ++i) {
      char expected[64];
      // Export writes numbers as eight lowercase hex digits. For example, writer 2's value 15 must
      // appear as "W2_15"=dword:0000000f.
      std::snprintf(expected, sizeof expected, "\"W%d_%d\"=dword:%08x\n", w, i, i);
      EXPECT_NE(exported.find(expected), std::string::npos) << expected;
    }
  }
}

TEST_F(VlTRRegToolTest, KeyPathsAsRegistryEditorWritesThem) {
  // These are five spellings of the same key: the full root name, the short root in either case,
  // with a trailing backslash, with a leading backslash, and with no root at all.
  const std::vector<std::string> typed = {"HKEY_LOCAL_MACHINE\\Software\\Typed",
                                          "HKLM\\Software\\Typed", "hklm\\Software\\Typed\\",
                                          "\\Software\\Typed", "Software\\Typed"};
  int number = 0;
  for (const std::string &key : typed) {
    SCOPED_TRACE(key);
    // Each spelling sets a new number, so a get that found a value left by an earlier spelling
    // would fail.
    ok({"set", key, "N", "--number", std::to_string(++number)});
    EXPECT_EQ(ok({"get", "Software\\Typed", "N"}), std::to_string(number) + "\n");
    EXPECT_EQ(ok({"get", key, "N"}), std::to_string(number) + "\n");
    EXPECT_EQ(ok({"export", key}), ok({"export", "Software\\Typed"}));
  }
  // The root alone means the whole registry. The export must spell the root in full and must not
  // repeat it.
  EXPECT_EQ(ok({"export", "HKLM"}), ok({"export"}));
  std::string all = ok({"export"});
  EXPECT_EQ(all.find("HKLM"), std::string::npos) << all;
  EXPECT_EQ(all.find("MACHINE\\HKEY"), std::string::npos) << all;
  ok({"delete", "HKLM\\Software\\Typed", "N"});
  ok({"delete", "HKEY_LOCAL_MACHINE\\Software\\Typed"});
  EXPECT_EQ(ok({"export"}).find("Typed"), std::string::npos);
}

TEST_F(VlTRRegToolTest, BadKeyPathsAreRefusedWithTheReason) {
  ok({"set", kKey, "Present", "--number", "5"});
  struct Case {
    std::string key;
    std::string reason;
  };
  // Each bad path is tried with all five key verbs below, 25 runs in all, and none may change the
  // file.
  const std::vector<Case> cases = {
      {"Software/Oskarn", "separated by backslashes"},
      {"HKLM\\\\Software", "empty key name between two backslashes"},
      {"Software\\..\\Oskarn", "\"..\" is not a key name"},
      {"Software\\.", "\".\" is not a key name"},
      {"HKEY_CURRENT_USER\\Software", "only HKEY_LOCAL_MACHINE"},
  };
  std::string before = readFile(registry_);
  for (const Case &c : cases) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"get", c.key, "X"},
                                               {"set", c.key, "X", "--number", "1"},
                                               {"delete", c.key},
                                               {"delete", c.key, "X"},
                                               {"export", c.key}}) {
      SCOPED_TRACE(args[0] + " " + c.key);
      ProcessResult result = reg(args);
      EXPECT_NE(result.exitCode, 0);
      EXPECT_EQ(result.out, "");
      // The message quotes the key path exactly as typed, then gives the reason after a colon.
      EXPECT_TRUE(result.err.starts_with("vlTRReg: bad key path \"" + c.key + "\": "))
          << result.err;
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    }
  }
  EXPECT_EQ(readFile(registry_), before);
}

TEST_F(VlTRRegToolTest, MissingKeysNameTheRegistryFileRead) {
  const std::string absent = "the registry file " + registry_ + " does not exist";
  const std::string present = "(registry file " + registry_ + ")";
  struct Case {
    bool fileExists;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {false, {"get", kKey, "Home"}, "no key " + kKey + " (" + absent},
      {false, {"export", kKey}, "no key " + kKey + " (" + absent},
      {true, {"get", "Software\\Missing", "X"}, "no key Software\\Missing " + present},
      {true, {"get", kKey, "Absent"}, "no value \"Absent\" in " + kKey + " " + present},
      {true, {"delete", kKey, "Absent"}, "no value \"Absent\" in " + kKey + " " + present},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    // Each case starts without a registry file. When fileExists is true, one value is written so
    // the file exists, and the message then names the file that was read.
    std::filesystem::remove(registry_);
    if (c.fileExists)
      ok({"set", kKey, "Present", "--number", "5"});
    ProcessResult result = reg(c.args);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
}

TEST_F(VlTRRegToolTest, ImportRefusesWhatIsNotARegFile) {
  ok({"set", kKey, "Present", "--number", "5"});
  // A directory, an empty file, a file of only blank lines, a file with no header, an old-style
  // REGEDIT4 header, and a UTF-16 file cut short are each refused. "-" cases read the input field
  // from standard input.
  std::filesystem::create_directories(dir_.file("folder.reg"));
  writeFile(dir_.file("empty.reg"), "");
  writeFile(dir_.file("blank.reg"), "\r\n\n  \n");
  writeFile(dir_.file("headless.reg"), "[HKEY_LOCAL_MACHINE\\Software\\New]\n\"A\"=\"x\"\n");
  // The mark plus "Windows" is 2 + 14 bytes, and the extra "W" makes 17. An odd count cannot be
  // whole UTF-16 units.
  writeFile(dir_.file("cut.reg"), utf16File(u"Windows", true) + "W");
  writeFile(dir_.file("ansi.reg"), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\New]\n");
  struct Case {
    std::string file;
    std::string input; // standard input, for "-"
    std::string says;
  };
  const std::vector<Case> cases = {
      {dir_.file("folder.reg"), "",
       "cannot import " + dir_.file("folder.reg") + ": it is a directory"},
      {dir_.file("empty.reg"), "", "cannot import " + dir_.file("empty.reg") + ": it is empty"},
      {"-", "", "cannot import standard input: it is empty"},
      {dir_.file("blank.reg"), "",
       "only blank lines, no \"Windows Registry Editor Version 5.00\" header"},
      {"-", "\n\n", "only blank lines"},
      {dir_.file("headless.reg"), "",
       dir_.file("headless.reg") +
           ": line 1: expected the header \"Windows Registry Editor Version 5.00\""},
      {dir_.file("ansi.reg"), "", "line 1: expected the header"},
      {dir_.file("cut.reg"), "",
       dir_.file("cut.reg") + ": UTF-16 text with an odd number of bytes"},
  };
  std::string before = readFile(registry_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    ProcessResult result = reg({"import", c.file}, c.input);
    // Import failures must exit with exactly 1, not just any nonzero code.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
  EXPECT_EQ(readFile(registry_), before);
}

TEST_F(VlTRRegToolTest, ImportReadsRegistryEditorsUtf16AndUtf8WithAMark) {
  // The text uses CRLF line ends and a character outside the basic plane, which UTF-16 stores as a
  // surrogate pair.
  const std::u16string windowsExport = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                       u"[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Imported]\r\n"
                                       u"\"Sender\"=\"Caf\u00e9 \u20ac \U0001F5A8\"\r\n"
                                       u"\"Enabled\"=dword:00000001\r\n"
                                       u"\"Secret\"=hex:01,ff\r\n\r\n";
  // This is the same text in UTF-8 with the newline get adds. All three encodings must yield these
  // exact bytes.
  const std::string sender = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8\n";
  struct Case {
    const char *what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"UTF-16 LE, as Registry Editor exports", utf16File(windowsExport, true)},
      {"UTF-16 BE", utf16File(windowsExport, false)},
      {"UTF-8 with a mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Imported]\n"
                            "\"Sender\"=\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8\"\n"
                            "\"Enabled\"=dword:00000001\n\"Secret\"=hex:01,ff\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the registry file makes each encoding import into a fresh file, so a value cannot
    // come from an earlier case.
    std::filesystem::remove(registry_);
    writeFile(dir_.file("import.reg"), c.bytes);
    ok({"import", dir_.file("import.reg")});
    EXPECT_EQ(ok({"get", "Software\\Oskarn\\Imported", "Sender"}), sender);
    EXPECT_EQ(ok({"get", "Software\\Oskarn\\Imported", "Enabled"}), "1\n");
    // The hex:01,ff binary value prints back as the lowercase digits with no commas.
    EXPECT_EQ(ok({"get", "Software\\Oskarn\\Imported", "Secret"}), "01ff\n");
  }
}

} // namespace
