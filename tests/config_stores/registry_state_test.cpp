// Configuration and state apart: the values the programs write while they run
// live in the state file, every reader sees one registry, and the
// administrator's configuration file is not touched by a state write.
#include "config_stores/registry_store.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "tests/support/forked_child.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vltr::test::fileExists;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::writeFile;

// The first line and the blank line that begin every registry text in these tests.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
// The section header of the key the tests pass as VLTR_ROOT_KEY, as the export comparison below
// shows.
const std::string kRootSection =
    "[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion]\n";

// The defaulted == compares bytes, modification time and inode, so a rewrite with identical bytes
// still differs from the earlier file in time or inode.
struct FileIdentity {
  std::string bytes;
  std::int64_t mtimeNs = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity &) const = default;
};

// Folds the modification time into one count of nanoseconds; for example 2 s and 5 ns give
// 2000000005. A failing stat is recorded as a test failure, but a value is still returned.
FileIdentity identityOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {readFile(path),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          info.st_ino};
}

// Runs body in a child process (a program of its own, with its own cache) and
// returns its exit code; -1 on a signal or time-out.
template <typename Body> int inChild(Body body) {
  // The child leaves through _exit with the body's result, skipping exit handlers and the test
  // framework's teardown in the forked copy.
  pid_t pid = fork();
  if (pid == 0)
    _exit(body());
  return vltr::test::waitChild(pid);
}

class RegistryStateTest : public ::testing::Test {
protected:
  // The state file lives under var/lib, which is not created here, so the first state write must
  // create its directories. The configuration holds MaxStoredMsgs = 0x32 = 50, StoredMsgNo = 9 and
  // a DateFormat.
  void SetUp() override {
    setenv("VLTR_REGISTRY", config_.c_str(), 1);
    setenv("VLTR_STATE_REGISTRY", state_.c_str(), 1);
    // vlLog_SetLogFile returns nonzero on success.
    ASSERT_NE(vlLog_SetLogFile(dir_.file("test.log").c_str()), 0);
    std::filesystem::create_directories(dir_.file("etc"));
    writeFile(config_, kHeader + kRootSection +
                           "\"MaxStoredMsgs\"=dword:00000032\n"
                           "\"StoredMsgNo\"=dword:00000009\n"
                           "\"DateFormat\"=\"dd/MM/yyyy\"\n\n");
  }
  // Later tests in the same process must not inherit this fixture's state file.
  void TearDown() override { unsetenv("VLTR_STATE_REGISTRY"); }

  TempDir dir_;
  std::string config_ = dir_.file("etc/registry.reg");
  std::string state_ = dir_.file("var/lib/state.reg");
};

TEST_F(RegistryStateTest, StateWritesGoToTheStateFileAndWinInEveryRead) {
  FileIdentity before = identityOf(config_);
  std::uint32_t number = 0;
  // A missing state file reads as empty: the configuration's old value shows.
  ASSERT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number), VLREG_OK);
  // With no state file, StoredMsgNo comes from the configuration: 9.
  EXPECT_EQ(number, 9u);
  bool flag = false;
  EXPECT_EQ(vlREG_ReadFlag(VLTR_ROOT_KEY, "RunBefore", &flag), VLREG_NOT_FOUND);
  EXPECT_FALSE(fileExists(state_)) << "reading must not create the state file";

  // StoredMsgNo, RunBefore and LastRebootedFor are state values, so all three writes go to the
  // state file and leave the configuration's bytes, time and inode as they were.
  ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", 10), VLREG_OK);
  ASSERT_EQ(vlREG_WriteFlag(VLTR_ROOT_KEY, "RunBefore", true), VLREG_OK);
  ASSERT_EQ(vlREG_WriteString(VLTR_ROOT_KEY, "LastRebootedFor", "Check Printer Offline"), VLREG_OK);
  EXPECT_EQ(identityOf(config_), before) << "a state write rewrote the configuration";
  // The new state file holds an empty section for each ancestor key, then the values in write
  // order; 10 is written as dword 0000000a.
  EXPECT_EQ(readFile(state_), kHeader +
                                  "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Oskarn]\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli "
                                  "Print Queue Monitor]\n\n" +
                                  kRootSection +
                                  "\"StoredMsgNo\"=dword:0000000a\n"
                                  "\"RunBefore\"=dword:00000001\n"
                                  "\"LastRebootedFor\"=\"Check Printer Offline\"\n\n");

  // Every way of reading sees the state file's value.
  ASSERT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number), VLREG_OK);
  EXPECT_EQ(number, 10u);
  VLREGKEY key = 0;
  ASSERT_EQ(vlREG_OpenKey(VLTR_ROOT_KEY, VLREG_KEY_ALL_ACCESS, &key), VLREG_OK);
  // The value name matches regardless of case.
  ASSERT_EQ(vlREG_ReadKeyNumber(key, "storedmsgno", &number), VLREG_OK);
  EXPECT_EQ(number, 10u);
  std::vector<std::string> names;
  ASSERT_EQ(vlREG_EnumValues(key, &names), VLREG_OK);
  // The enumeration lists the configuration's values in file order, then the values found only in
  // the state file. StoredMsgNo appears once, at its configuration position.
  EXPECT_EQ(names, (std::vector<std::string>{"MaxStoredMsgs", "StoredMsgNo", "DateFormat",
                                             "RunBefore", "LastRebootedFor"}));
  std::string exported;
  ASSERT_EQ(vlREG_ExportText(VLTR_ROOT_KEY, &exported), VLREG_OK);
  // The export shows the merged view: StoredMsgNo has the state's 0000000a in the configuration's
  // place, and the state-only values follow.
  EXPECT_EQ(exported, kHeader + kRootSection +
                          "\"MaxStoredMsgs\"=dword:00000032\n"
                          "\"StoredMsgNo\"=dword:0000000a\n"
                          "\"DateFormat\"=\"dd/MM/yyyy\"\n"
                          "\"RunBefore\"=dword:00000001\n"
                          "\"LastRebootedFor\"=\"Check Printer Offline\"\n\n");

  // A configuration write leaves the state alone and keeps the old value in
  // the configuration, where the state file hides it.
  ASSERT_EQ(vlREG_WriteKeyString(key, "DateFormat", "yyyy-MM-dd"), VLREG_OK);
  // Writing DateFormat rewrites the configuration, which still holds the old StoredMsgNo 9 and
  // gains no state value.
  EXPECT_NE(readFile(config_).find("\"StoredMsgNo\"=dword:00000009"), std::string::npos);
  EXPECT_EQ(readFile(config_).find("RunBefore"), std::string::npos);

  // A deleted state value is gone from the view, also where the configuration held it.
  EXPECT_NE(vlREG_DeleteValue(key, "StoredMsgNo"), 0);
  EXPECT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number), VLREG_NOT_FOUND);
  EXPECT_EQ(readFile(config_).find("StoredMsgNo"), std::string::npos);
  vlREG_CloseKey(key);
}

// The import splits by value name. StoredMsgNo (0x11 = 17) and HTTPListenPortNo (0x1f90 = 8080) go
// to the state file, DateFormat goes to the configuration, and the configuration keeps its
// StoredMsgNo 9.
TEST_F(RegistryStateTest, ImportSendsStateValuesToTheStateFile) {
  std::string error;
  ASSERT_EQ(vlREG_ImportText(kHeader + kRootSection +
                                 "\"StoredMsgNo\"=dword:00000011\n"
                                 "\"HTTPListenPortNo\"=dword:00001f90\n"
                                 "\"DateFormat\"=\"d.M.yyyy\"\n\n",
                             &error),
            VLREG_OK)
      << error;
  std::string config = readFile(config_);
  EXPECT_NE(config.find("\"DateFormat\"=\"d.M.yyyy\""), std::string::npos);
  EXPECT_NE(config.find("\"StoredMsgNo\"=dword:00000009"), std::string::npos);
  EXPECT_EQ(config.find("HTTPListenPortNo"), std::string::npos);
  std::string state = readFile(state_);
  EXPECT_NE(state.find("\"StoredMsgNo\"=dword:00000011"), std::string::npos);
  EXPECT_NE(state.find("\"HTTPListenPortNo\"=dword:00001f90"), std::string::npos);
  EXPECT_EQ(state.find("DateFormat"), std::string::npos);

  // Deleting the key removes it from both files.
  ASSERT_EQ(vlREG_DeleteKey("Software\\Oskarn", "Velorin Trelli Print Queue Monitor"), VLREG_OK);
  VLREGKEY key = 0;
  // Deleting the parent key removes VLTR_ROOT_KEY from both files, so it can no longer be opened.
  EXPECT_EQ(vlREG_OpenKey(VLTR_ROOT_KEY, VLREG_QUERY_VALUE, &key), VLREG_NOT_FOUND);
  EXPECT_EQ(readFile(state_).find("StoredMsgNo"), std::string::npos);
}

TEST_F(RegistryStateTest, StateWrittenByOneProcessIsReadByTheNext) {
  FileIdentity before = identityOf(config_);
  // The first process reads 9 from the configuration and writes 10 into the state file; the
  // second, with nothing cached, must read 10.
  ASSERT_EQ(inChild([] {
              std::uint32_t number = 0;
              vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number);
              return vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", number + 1) == VLREG_OK ? 0
                                                                                             : 1;
            }),
            0);
  // The next process starts with nothing cached, as a restarted service does.
  EXPECT_EQ(inChild([] {
              std::uint32_t number = 0;
              return vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number) == VLREG_OK &&
                             number == 10
                         ? 0
                         : 1;
            }),
            0);
  // Neither process touched the configuration file.
  EXPECT_EQ(identityOf(config_), before);
}

TEST_F(RegistryStateTest, DamagedStateFileIsReportedAndNeverOverwritten) {
  std::filesystem::create_directories(dir_.file("var/lib"));
  const std::string damaged = kHeader + kRootSection + "\"StoredMsgNo\"=dword:zz\n";
  writeFile(state_, damaged);
  std::uint32_t number = 0;
  EXPECT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number), VLREG_BAD_FILE);
  EXPECT_NE(vlREG_LastErrorText().find(state_ + " is damaged at line 4"), std::string::npos)
      << vlREG_LastErrorText();
  // Writes are refused as well, so the damaged file is left byte for byte as it was.
  EXPECT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", 1), VLREG_BAD_FILE);
  std::string exported;
  EXPECT_EQ(vlREG_ExportText("", &exported), VLREG_BAD_FILE)
      << "an export without the state would be imported back as a reset";
  EXPECT_EQ(readFile(state_), damaged);

  // The configuration stays usable.
  ASSERT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", &number), VLREG_OK);
  // 0x32 from SetUp reads as 50, and the configuration still accepts writes while the state file
  // is damaged.
  EXPECT_EQ(number, 50u);
  EXPECT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 60), VLREG_OK);
}

TEST_F(RegistryStateTest, ConfigurationAndStateWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kWrites = 25;
  // Each writer owns one state value; writer 3 writes its value as a string and the others write
  // numbers.
  const char *stateNames[kWriters] = {"StoredMsgNo", "RunBefore", "HTTPListenPortNo",
                                      "LastRebootedFor"};
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) {
      children.push_back(pid);
      continue;
    }
    int failures = 0;
    // Each writer alternates a configuration value W<writer>_<i> with a write to its state value,
    // so both files are written concurrently by four processes.
    for (int i = 1; i <= kWrites; ++i) {
      std::string name = "W" + std::to_string(writer) + "_" + std::to_string(i);
      failures += vlREG_WriteNumber(VLTR_ROOT_KEY, name, i) != VLREG_OK;
      if (writer == 3)
        failures +=
            vlREG_WriteString(VLTR_ROOT_KEY, stateNames[writer], std::to_string(i)) != VLREG_OK;
      else
        failures += vlREG_WriteNumber(VLTR_ROOT_KEY, stateNames[writer], i) != VLREG_OK;
    }
    _exit(failures == 0 ? 0 : 1);
  }
  for (pid_t pid : children)
    EXPECT_EQ(vltr::test::waitChild(pid), 0);
  // All 4 × 25 configuration values must be present with their own numbers.
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 1; i <= kWrites; ++i) {
      std::uint32_t number = 0;
      std::string name = "W" + std::to_string(writer) + "_" + std::to_string(i);
      ASSERT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, name, &number), VLREG_OK) << name;
      EXPECT_EQ(number, static_cast<std::uint32_t>(i));
    }
  }
  std::uint32_t number = 0;
  ASSERT_EQ(vlREG_ReadNumber(VLTR_ROOT_KEY, "HTTPListenPortNo", &number), VLREG_OK);
  // Each state value holds its writer's last write, 25.
  EXPECT_EQ(number, static_cast<std::uint32_t>(kWrites));
  std::string text;
  ASSERT_EQ(vlREG_ReadString(VLTR_ROOT_KEY, "LastRebootedFor", &text, 260), VLREG_OK);
  EXPECT_EQ(text, std::to_string(kWrites));
  // The state name stayed out of the configuration, and the configuration names stayed out of the
  // state file.
  EXPECT_EQ(readFile(config_).find("HTTPListenPortNo"), std::string::npos);
  EXPECT_EQ(readFile(state_).find("W0_"), std::string::npos);
}

// The state file's inodes are reused by its writes: a reader in another
// process, reading while the numbers are taken as fast as they go, reads
// every generation whole and never sees the number go back.
TEST_F(RegistryStateTest, ReadersDuringRapidStateWritesSeeEveryGenerationWhole) {
  constexpr std::uint32_t kWrites = 400;
  // The writer's counting starts from a known 0 in the state file.
  ASSERT_EQ(vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", 0), VLREG_OK);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int failures = 0;
    for (std::uint32_t i = 1; i <= kWrites; ++i) {
      // The guard is created anew for each write and ends before the next iteration.
      vltr::reg::StateWritesMayRollBack mayRollBack;
      failures += vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", i) != VLREG_OK;
    }
    _exit(failures == 0 ? 0 : 1);
  }
  std::uint32_t last = 0;
  int badReads = 0;
  int backwards = 0;
  // The reader runs until it has seen the last number, 400, or until a read fails.
  while (last < kWrites && badReads == 0) {
    std::uint32_t number = 0;
    if (vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &number) != VLREG_OK) {
      ++badReads;
      ADD_FAILURE() << vlREG_LastErrorText();
    }
    // backwards counts every read smaller than the largest number seen so far; last keeps that
    // largest number.
    backwards += number < last;
    last = std::max(last, number);
  }
  EXPECT_EQ(vltr::test::waitChild(writer), 0);
  EXPECT_EQ(badReads, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(last, kWrites);
}

TEST(RegistryStatePath, FollowsTheEnvironment) {
  struct Case {
    const char *registry;      // nullptr: unset
    const char *stateRegistry; // nullptr: unset
    const char *expected;
  } cases[] = {
      {nullptr, nullptr, "/var/lib/vltrprintq/state.reg"},
      {"/tmp/t1/registry.reg", nullptr, "/tmp/t1/state.reg"},
      {"/tmp/t1/registry.reg", "/srv/s.reg", "/srv/s.reg"},
      {nullptr, "/srv/s.reg", "/srv/s.reg"},
      {"/tmp/t1/state.reg", nullptr, "/tmp/t1/state.reg.state"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.registry ? c.registry : "-") + " " +
                 (c.stateRegistry ? c.stateRegistry : "-"));
    if (c.registry)
      setenv("VLTR_REGISTRY", c.registry, 1);
    else
      unsetenv("VLTR_REGISTRY");
    if (c.stateRegistry)
      setenv("VLTR_STATE_REGISTRY", c.stateRegistry, 1);
    else
      unsetenv("VLTR_STATE_REGISTRY");
    EXPECT_EQ(vltr::reg::stateFilePath(), c.expected);
  }
  // Neither variable is left set for later tests.
  unsetenv("VLTR_REGISTRY");
  unsetenv("VLTR_STATE_REGISTRY");
}

} // namespace
