// Buffered registry sessions: reads come from the copy read once, writes
// stay in memory until one commit sends their difference, and that
// difference, applied where the registry lives, gives exactly the edited tree.
#include "config_stores/registry_session.h"
#include "config_stores/vlTRREG.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using vltr::test::readFile;
using vltr::test::TempDir;

// The root key as a std::string, so the tests can build subkey paths such as kKey + "\\Printer1"
// with +.
const std::string kKey = VLTR_ROOT_KEY;

// A remote registry kept in a second registry file, counting round trips.
class FileBackend : public vltr::reg::SessionBackend {
public:
  // The counters belong to the fixture and are held by pointer, so every backend the connector
  // makes, and the reader in remoteText, adds to the same loads_ and commits_.
  FileBackend(std::string file, int *loads, int *commits)
      : file_(std::move(file)), loads_(loads), commits_(commits) {}
  // Each call counts one round trip and exports the subtree at keyPath from the backing file as
  // registry text; the error output is not used.
  int load(const std::string &keyPath, std::string *text, std::string *) override {
    ++*loads_;
    return inFile([&] { return vlREG_ExportText(keyPath, text); });
  }
  // Each call counts one round trip and imports the session's difference text into the backing
  // file; the count lets the tests require one commit per change set and none when nothing
  // changed.
  int commit(const std::string &text, std::string *error) override {
    ++*commits_;
    return inFile([&] { return vlREG_ImportText(text, error); });
  }

private:
  // Runs the operation against the backing file by pointing VLTR_REGISTRY at it and then restoring
  // the old path. The SessionBypass lives for the whole call, so the export or import reaches a
  // registry file instead of going back into the open session, as writes under a bypass do in the
  // local-session test.
  template <typename F> int inFile(F &&operation) {
    vltr::reg::SessionBypass bypass;
    // The value is copied into a string because the pointer getenv returned may not survive the
    // setenv below.
    std::string saved = std::getenv("VLTR_REGISTRY");
    setenv("VLTR_REGISTRY", file_.c_str(), 1);
    int code = operation();
    setenv("VLTR_REGISTRY", saved.c_str(), 1);
    return code;
  }
  std::string file_;
  int *loads_;
  int *commits_;
};

// local_ plays the machine running the tests (VLTR_REGISTRY) and remote_ plays the registry on the
// remote computer; only the remote file is written at set-up.
class RegistrySessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VLTR_REGISTRY", local_.c_str(), 1);
    // The start of every section header below: the root key and the subkeys Printer1 and Gone
    // follow it.
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + kKey;
    // The remote registry starts with Kept="same" and Old=1 on the root key, Printer1 with
    // Name="lp1", and Gone with X="y". Later checks compare against these values, and deleting
    // Gone and Old must show up as deletions in the difference.
    vltr::test::writeFile(remote_, "Windows Registry Editor Version 5.00\n\n" + key +
                                       "]\n\"Kept\"=\"same\"\n\"Old\"=dword:00000001\n\n" + key +
                                       "\\Printer1]\n\"Name\"=\"lp1\"\n\n" + key +
                                       "\\Gone]\n\"X\"=\"y\"\n\n");
    // Only the computer name "printhost" connects. Any other name fails with an ssh-style message,
    // which vlREG_LastConnectError must hand back word for word.
    vlREG_SetRemoteConnector(
        [this](const std::string &computer,
               std::string *error) -> std::unique_ptr<vltr::reg::SessionBackend> {
          if (computer != "printhost") {
            *error = "ssh: Could not resolve hostname " + computer;
            return nullptr;
          }
          return std::make_unique<FileBackend>(remote_, &loads_, &commits_);
        });
  }
  // The session is ended and the connector cleared, so no session or lambda holding this fixture
  // lives on into the next test.
  void TearDown() override {
    vlREG_EndSession();
    vlREG_SetRemoteConnector({});
  }

  // Reads the remote file's value outside the session.
  std::string remoteText(const std::string &key, const std::string &name) {
    // Reads the remote file through its own backend, so the session's buffer is not consulted. The
    // load is then taken back off loads_, so these checks do not count as session round trips.
    FileBackend reader(remote_, &loads_, &commits_);
    std::string text;
    reader.load(key, &text, nullptr);
    --loads_;
    // Returns the whole line `"name"=...` up to its line end, or "<missing>" when that name does
    // not appear in the exported text.
    std::string::size_type at = text.find("\"" + name + "\"=");
    return at == std::string::npos ? "<missing>" : text.substr(at, text.find('\n', at) - at);
  }

  // dir_ is declared before local_ and remote_ because members are initialised in declaration
  // order, and both file paths are made by dir_.file.
  TempDir dir_;
  std::string local_ = dir_.file("local.reg");
  std::string remote_ = dir_.file("remote.reg");
  int loads_ = 0;
  int commits_ = 0;
};

// All five reads are answered from one load of the remote key. Later reads of values written in
// the session are answered from the buffer.
TEST_F(RegistrySessionTest, RemoteReadsComeFromOneLoadAndWritesFromOneCommit) {
  ASSERT_EQ(vlREG_ConnectRemote("printhost"), VLREG_OK);
  ASSERT_TRUE(vlREG_GetRemoteRoot().has_value());
  std::string text;
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(vlREG_ReadString(kKey + "\\Printer1", "Name", &text, 260), VLREG_OK);
  EXPECT_EQ(text, "lp1");
  EXPECT_EQ(loads_, 1);

  // The printer list is deleted and written again, as the printers page does.
  ASSERT_EQ(vlREG_DeleteKey(kKey, "Printer1"), VLREG_OK);
  // Printer1 is deleted and then written again with its old value, so the difference must hold
  // nothing for it. Gone stays deleted and must appear as a key deletion.
  ASSERT_EQ(vlREG_DeleteKey(kKey, "Gone"), VLREG_OK);
  ASSERT_EQ(vlREG_WriteString(kKey + "\\Printer1", "Name", "lp1"), VLREG_OK);
  ASSERT_EQ(vlREG_WriteString(kKey + "\\Printer2", "Name", "lp2"), VLREG_OK);
  ASSERT_EQ(vlREG_WriteString(kKey, "Kept", "same"), VLREG_OK);
  // Old is deleted through a handle. vlREG_DeleteValue reports success with a nonzero result,
  // unlike the VLREG_OK codes of the other calls.
  VLREGKEY handle = 0;
  ASSERT_EQ(vlREG_OpenKey(kKey, VLREG_KEY_ALL_ACCESS, &handle), VLREG_OK);
  EXPECT_NE(vlREG_DeleteValue(handle, "Old"), 0);
  vlREG_CloseKey(handle);
  // The buffered write is already visible to reads in the same session, while the remote file
  // still lacks it.
  ASSERT_EQ(vlREG_ReadString(kKey + "\\Printer2", "Name", &text, 260), VLREG_OK);
  EXPECT_EQ(text, "lp2");
  EXPECT_EQ(remoteText(kKey + "\\Printer2", "Name"), "<missing>") << "written before the commit";
  // A remote session never creates the local registry file, even though VLTR_REGISTRY points at
  // it.
  EXPECT_FALSE(vltr::test::fileExists(local_)) << "the local registry was written";

  // Only what differs travels: no unchanged value, no rewritten unchanged printer.
  std::string changes = vlREG_SessionChanges();
  EXPECT_EQ(changes.find("Kept"), std::string::npos) << changes;
  EXPECT_EQ(changes.find("lp1"), std::string::npos) << changes;
  // Deletions use the .reg forms: `"name"=-` for a value and `[-path]` for a whole key.
  EXPECT_NE(changes.find("\"Old\"=-"), std::string::npos) << changes;
  EXPECT_NE(changes.find("[-HKEY_LOCAL_MACHINE\\" + kKey + "\\Gone]"), std::string::npos)
      << changes;

  std::string error;
  // The single commit sends the difference through FileBackend::commit. Afterwards the remote file
  // holds Printer2, and Old and Gone's X are gone.
  ASSERT_EQ(vlREG_CommitSession(&error), VLREG_OK) << error;
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(remoteText(kKey + "\\Printer2", "Name"), "\"Name\"=\"lp2\"");
  EXPECT_EQ(remoteText(kKey, "Old"), "<missing>");
  EXPECT_EQ(remoteText(kKey + "\\Gone", "X"), "<missing>");

  // Nothing changed since: no round trip.
  ASSERT_EQ(vlREG_CommitSession(&error), VLREG_OK);
  EXPECT_EQ(commits_, 1);
}

// The values hold quotes, backslashes, shell syntax, line breaks, an embedded NUL (given its
// length of 10 explicitly), non-UTF-8 bytes and text shaped like a section header. Each must pass
// through the difference text and the import unchanged.
TEST_F(RegistrySessionTest, HostileValuesArriveExactly) {
  ASSERT_EQ(vlREG_ConnectRemote("printhost"), VLREG_OK);
  const std::vector<std::string> values = {
      "it's \"quoted\" \\ back", "$(touch /tmp/x) `id`; rm -rf ~",
      "line one\nline two\r\n",  std::string("nul\0inside", 10),
      "Grüße ☃ \xff\xfe",        "[HKEY_LOCAL_MACHINE\\Evil]\n\"A\"=\"b\"",
  };
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(vlREG_WriteString(kKey, "Value" + std::to_string(i), values[i]), VLREG_OK);
  // A value name with quotes and brackets must survive the same way.
  ASSERT_EQ(vlREG_WriteString(kKey, "name \"with\" ]quotes[", "x"), VLREG_OK);
  std::string error;
  ASSERT_EQ(vlREG_CommitSession(&error), VLREG_OK) << error;
  // The session is ended so that the reads below go to a file, not to the session's buffer.
  vlREG_EndSession();

  // The remote file is read back as if it were the local registry.
  setenv("VLTR_REGISTRY", remote_.c_str(), 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string read;
    ASSERT_EQ(vlREG_ReadString(kKey, "Value" + std::to_string(i), &read, 1000), VLREG_OK);
    EXPECT_EQ(read, values[i]) << i;
  }
  std::string read;
  EXPECT_EQ(vlREG_ReadString(kKey, "name \"with\" ]quotes[", &read, 10), VLREG_OK);
  EXPECT_EQ(vlREG_ReadString("Software\\Oskarn\\Evil", "A", &read, 10), VLREG_NOT_FOUND);
}

// A failed connect gives VLREG_NO_REMOTE, keeps the connector's message and leaves no remote root
// set.
TEST_F(RegistrySessionTest, DiscardForgetsAndAFailedConnectSaysWhy) {
  EXPECT_EQ(vlREG_ConnectRemote("elsewhere"), VLREG_NO_REMOTE);
  EXPECT_EQ(vlREG_LastConnectError(), "ssh: Could not resolve hostname elsewhere");
  EXPECT_FALSE(vlREG_GetRemoteRoot().has_value());

  ASSERT_EQ(vlREG_ConnectRemote("printhost"), VLREG_OK);
  ASSERT_EQ(vlREG_WriteString(kKey, "Kept", "changed"), VLREG_OK);
  // Discarding drops the buffered write. The read gets the loaded value "same", and the session
  // has no changes left.
  vlREG_DiscardSession();
  std::string text;
  ASSERT_EQ(vlREG_ReadString(kKey, "Kept", &text, 260), VLREG_OK);
  EXPECT_EQ(text, "same");
  EXPECT_TRUE(vlREG_SessionChanges().empty());
}

TEST_F(RegistrySessionTest, KeysOpenedBelowTheRemoteRootReachTheSession) {
  ASSERT_EQ(vlREG_ConnectRemote("printhost"), VLREG_OK);
  // A path made of the remote root, a backslash and kKey names the same key in the session as kKey
  // alone, so the binary written through the handle reads back through kKey.
  std::string below = *vlREG_GetRemoteRoot() + "\\" + kKey;
  VLREGKEY handle = 0;
  ASSERT_EQ(vlREG_OpenKey(below, VLREG_SET_VALUE | VLREG_QUERY_VALUE, &handle), VLREG_OK);
  EXPECT_EQ(vlREG_WriteKeyBinary(handle, "Secret", {1, 2, 3}), VLREG_OK);
  vlREG_CloseKey(handle);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(vlREG_ReadBinary(kKey, "Secret", &bytes), VLREG_OK);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A local session buffers writes to the local file until the commit, without any remote root.
TEST_F(RegistrySessionTest, ALocalSessionWritesTheFileOnlyAtTheCommit) {
  ASSERT_EQ(vlREG_WriteString(kKey, "A", "before"), VLREG_OK);
  std::string error;
  ASSERT_EQ(vlREG_BeginLocalSession(kKey, &error), VLREG_OK) << error;
  EXPECT_FALSE(vlREG_GetRemoteRoot().has_value());
  ASSERT_EQ(vlREG_WriteString(kKey, "A", "after"), VLREG_OK);
  // The file still holds "before" while "after" waits in the session.
  EXPECT_NE(readFile(local_).find("before"), std::string::npos);
  // A value the service writes meanwhile survives the commit.
  {
    // The bypass writes B straight to the file while the session is open, as the service would.
    vltr::reg::SessionBypass bypass;
    ASSERT_EQ(vlREG_WriteString(kKey, "B", "service"), VLREG_OK);
  }
  // The commit applies only the session's difference (A), so B, written to the file meanwhile, is
  // kept.
  ASSERT_EQ(vlREG_CommitSession(&error), VLREG_OK) << error;
  vlREG_EndSession();
  std::string text;
  ASSERT_EQ(vlREG_ReadString(kKey, "A", &text, 260), VLREG_OK);
  EXPECT_EQ(text, "after");
  ASSERT_EQ(vlREG_ReadString(kKey, "B", &text, 260), VLREG_OK);
  EXPECT_EQ(text, "service");
}

} // namespace
