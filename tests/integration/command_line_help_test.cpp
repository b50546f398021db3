// What every program says to someone trying it for the first time: --help
// (and its other spellings) prints the usage on stdout and succeeds,
// --version names the program and its version, and a switch it does not
// know fails with one line naming it followed by the same usage on stderr.
#include "tests/integration/service_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace vltr::test;

// One row of the table that the three loop tests walk: each argument vector in helpSwitches must
// print a usage starting with usageStart on stdout, and each vector in badSwitches must fail with
// badExitCode.
struct Program {
  const char *name;
  const char *builtPath;
  std::vector<std::vector<std::string>> helpSwitches;
  const char *usageStart;
  std::vector<std::vector<std::string>> badSwitches; // each names "--frob"
  // Exit status expected for every entry of badSwitches; the table uses 1 for the service, 64 for
  // vlTRsc and vlTRConsole, and 2 for the rest.
  int badExitCode;
};

// The function-local static is built once, on the first call, so every test sees the same rows in
// the same order; ServiceUsageSaysWhereTheConfigurationAndTheLogAre relies on vlTRPrintQ being row
// 0.
const std::vector<Program> &programs() {
  // A help switch placed after a verb, as in query x --help, or followed by an extra word, as in
  // /? ignored, must still win over the rest of the line.
  static const std::vector<Program> table = {
      {"vlTRPrintQ",
       "service/vlTRPrintQ",
       {{"--help"}, {"-h"}, {"/?"}, {"/?", "ignored"}},
       "Usage: vlTRPrintQ [SWITCH]\n",
       {{"--frob"}, {"--frob", "/TRACE"}},
       1},
      {"vlTRReg",
       "tools/vlTRReg",
       {{"--help"}, {"-h"}},
       "Usage: vlTRReg VERB ARGUMENTS\n",
       {{"--frob"}, {"--frob", "Software", "X"}},
       2},
      {"vlTRsc",
       "tools/vlTRsc",
       {{"--help"}, {"-h"}, {"query", "x", "--help"}},
       "Usage: vlTRsc query|start|stop|delete NAME",
       {{"--frob"}, {"query", "x", "--frob"}},
       64},
      {"vlTRSimSpool",
       "tools/vlTRSimSpool",
       {{"--help"}, {"-h"}, {"DIR", "show", "--help"}},
       "usage: vlTRSimSpool DIR VERB ...\n",
       {{"--frob"}, {"--frob", "DIR", "show"}},
       2},
      {"vlTRConsole",
       "tools/vlTRConsole",
       {{"--help"}, {"-h"}},
       "Usage: vlTRConsole HOST PORT [--activity]\n",
       {{"--frob"}, {"127.0.0.1", "8280", "--frob"}, {"--frob", "127.0.0.1", "8280"}},
       64},
      {"vlTRPrinters",
       "tools/vlTRPrinters",
       {{"--help"}, {"-h"}},
       "Usage: vlTRPrinters\n",
       {{"--frob"}},
       2},
      {"vlTRDataSources",
       "tools/vlTRDataSources",
       {{"--help"}, {"-h"}},
       "Usage: vlTRDataSources\n",
       {{"--frob"}},
       2},
      {"vlTRAlertFile",
       "tools/vlTRAlertFile",
       {{"--help"}, {"-h"}},
       "Usage: vlTRAlertFile read|write\n",
       {{"--frob"}},
       2},
      {"vlTRAlertTest",
       "tools/vlTRAlertTest",
       {{"--help"}, {"-h"}},
       "Usage: vlTRAlertTest notify|engine\n",
       {{"--frob"}},
       2},
  };
  return table;
}

class ProgramCommandLine : public ::testing::Test {
protected:
  // Runs the built program with the fixture installation's environment, so every program reads
  // this test's registry and log, and allows each run at most 60 seconds.
  ProcessResult run(const Program &program, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {builtProgram(program.builtPath)};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, install_.env(), std::chrono::seconds(60));
  }

  ServiceInstallation install_;
};

TEST_F(ProgramCommandLine, HelpPrintsTheUsageOnStdout) {
  // The registry is written before any run; VersionNamesTheProgram writes none, so --version is
  // expected to succeed even without one.
  install_.writeRegistry();
  for (const Program &program : programs()) {
    for (const auto &args : program.helpSwitches) {
      // Only the first argument is traced, so a failure in query x --help is labelled vlTRsc
      // query.
      SCOPED_TRACE(std::string(program.name) + " " + args[0]);
      ProcessResult result = run(program, args);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.starts_with(program.usageStart)) << result.out;
      EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
    }
  }
}

TEST_F(ProgramCommandLine, VersionNamesTheProgram) {
  for (const Program &program : programs()) {
    SCOPED_TRACE(program.name);
    ProcessResult result = run(program, {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(program.name) + " " + VLTR_VERSION + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(ProgramCommandLine, UnknownSwitchGivesOneLineThenTheUsageOnStderr) {
  install_.writeRegistry();
  for (const Program &program : programs()) {
    // The usage is taken from the program's own --help output, so the stderr text after the first
    // line must match it byte for byte.
    std::string usage = run(program, {"--help"}).out;
    for (const auto &args : program.badSwitches) {
      SCOPED_TRACE(std::string(program.name) + " " + args[0]);
      ProcessResult result = run(program, args);
      EXPECT_EQ(result.exitCode, program.badExitCode);
      EXPECT_EQ(result.out, "");
      std::size_t lineEnd = result.err.find('\n');
      // An ASSERT here ends the whole test, not only this row, when stderr has no line break.
      ASSERT_NE(lineEnd, std::string::npos) << result.err;
      std::string line = result.err.substr(0, lineEnd);
      EXPECT_TRUE(line.starts_with(std::string(program.name) + ": ")) << line;
      EXPECT_NE(line.find("--frob"), std::string::npos) << line;
      EXPECT_EQ(result.err.substr(lineEnd + 1), usage);
    }
  }
  // The service still records the refusal where the Windows service did.
  EXPECT_NE(install_.logText().find("The Trelli Monitor was started with an unrecognised "
                                    "parameter - --frob"),
            std::string::npos);
}

TEST_F(ProgramCommandLine, ServiceUsageSaysWhereTheConfigurationAndTheLogAre) {
  // Row 0 of the table is vlTRPrintQ. The list checks /TRACE with a trailing space so that
  // /TRACEFULL and /TRACENOMSG cannot satisfy it. The paths come from install_, so the usage must
  // print this installation's registry file and log directory.
  ProcessResult result = run(programs()[0], {"--help"});
  for (const std::string &part :
       {std::string("/TRACE "), std::string("/TRACEFULL"), std::string("/TRACENOMSG"),
        std::string("/register"), std::string("/unregister"),
        "the registry file " + install_.path("registry.reg"),
        "a name\n  without a directory is in " + install_.path("log"), std::string("LogFile")})
    EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
}

} // namespace
