// Choosing the server: the host names read from the SSH files, the server
// list and server name dialogs, and the command line.
#include "config_stores/registry_session.h"
#include "configutil/frame/program_start.h"
#include "configutil/frame/server_dialogs.h"
#include "configutil/frame/ssh_hosts.h"
#include "tests/configutil/fakes.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <unistd.h>

namespace vltr::cfg::test {
namespace {

using Names = std::vector<std::string>;

// Host lines match whatever the case of the keyword, with "=" or white space, tabs and CRLF.
// Patterns containing *, ? or ! are dropped, as are names beginning with a dash and text after #.
// HostName, HostKeyAlgorithms and Match lines are not Host lines, and a bare "Host" gives no name.
TEST(SshHosts, ConfigHostLines) {
  struct Case {
    const char *text;
    Names names;
  };
  const std::vector<Case> cases = {
      {"Host alpha beta\n  HostName 10.0.0.1\n", {"alpha", "beta"}},
      {"host=gamma\nHOST = delta # comment\n", {"gamma", "delta"}},
      {"Host *\nHost web-* !bad ?x db1\n", {"db1"}},
      {"Hostname notahost\nHostKeyAlgorithms x\nMatch host foo\n", {}},
      {"Host -oProxyCommand=evil ok\n", {"ok"}},
      {"\tHost\tprint01\r\n", {"print01"}},
      {"Host", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hostsFromSshConfig(c.text), c.names) << c.text;
}

// Comma-separated names are all kept. Hashed entries, @ marker lines, comments, blank lines and
// wildcard patterns give no names. A bracketed [host]:port is kept only when the port is 22.
TEST(SshHosts, KnownHostsLines) {
  struct Case {
    const char *text;
    Names names;
  };
  const std::vector<Case> cases = {
      {"alpha,10.0.0.2 ssh-ed25519 AAAA\n", {"alpha", "10.0.0.2"}},
      {"|1|abc=|def= ssh-rsa AAAA\n", {}},
      {"[beta]:22 ssh-ed25519 AAAA\n[gamma]:2222 ssh-ed25519 AAAA\n", {"beta"}},
      {"@cert-authority *.example.com ssh-rsa AAAA\n# comment\n\n", {}},
      {"@revoked delta ssh-rsa AAAA\n*.example.org ssh-rsa AAAA\n", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hostsFromKnownHosts(c.text), c.names) << c.text;
}

// The names are sorted ignoring case, and of Alpha and alpha only Alpha remains. This computer's
// name is dropped whether it is given short or fully qualified and in any case, and so are
// localhost and 127.0.0.1.
TEST(SshHosts, ListEntriesAreSortedOnceAndWithoutThisComputer) {
  Names names = {"zulu",  "Alpha",     "myhost",    "MYHOST.example.com",
                 "alpha", "localhost", "127.0.0.1", "bravo"};
  EXPECT_EQ(serverListEntries(names, "myhost.example.com"), (Names{"Alpha", "bravo", "zulu"}));
}

// 20000 Host lines are capped at kMaxHostNames names, and a 300-character name is rejected
// outright.
TEST(SshHosts, InputIsBounded) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "Host h" + std::to_string(i) + "\n";
  EXPECT_EQ(hostsFromSshConfig(text).size(), kMaxHostNames);
  std::string longName = "Host " + std::string(300, 'a') + "\n";
  EXPECT_TRUE(hostsFromSshConfig(longName).empty());
}

// The local entry is listed first, ahead of the given names.
TEST(ServerListDialog, OffersTheLocalEntryFirstAndInsistsOnAChoice) {
  FakeSeams seams;
  CServerListDlg dialog(nullptr, {"alpha", "bravo"});
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Please select the Server you wish to Configure");
  ASSERT_EQ(dialog.list()->count(), 3);
  EXPECT_EQ(dialog.list()->item(0)->text(), kLocalServerEntry);
  EXPECT_EQ(dialog.list()->item(2)->text(), "bravo");
  saveScreenshot(dialog, "server-list-dialog");

  // OK with no item chosen shows a prompt and leaves the dialog open.
  dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  ASSERT_EQ(seams.prompter.shown.size(), 1u);
  EXPECT_EQ(seams.prompter.shown[0].caption, "Trelli Monitor Configuration Utility");
  EXPECT_EQ(seams.prompter.shown[0].text, "Please select the server you wish to connect to  ...");
  EXPECT_TRUE(dialog.isVisible());

  // A double click is OK.
  QListWidgetItem *bravo = dialog.list()->item(2);
  dialog.list()->setCurrentItem(bravo);
  emit dialog.list()->itemDoubleClicked(bravo);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selected(), "bravo");
}

// Only the tester's return value decides a failure: 53 is refused and 0 is accepted. The initial
// text and "abc" are accepted without the tester being called, and the initial text yields an
// empty server.
TEST(ServerNameDialog, WhatOKDoesWithTheText) {
  struct Case {
    const char *what;
    QString typed; // null: the initial text unchanged
    bool fails;
    bool tested;
    QString server;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"initial text: the local computer, no test", QString(), false, false, "", true},
      {"short name: taken without a test", "abc", false, false, "abc", true},
      {"a name that connects", "printhost", false, true, "printhost", true},
      {"a name that does not connect", "nohost", true, true, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeSeams seams;
    std::vector<std::string> tried;
    // The tester records each name it is asked to try. Its reason text is what the failure case
    // expects on the status line.
    CServerConnectDlg dialog([&](const std::string &server, std::string *reason) {
      tried.push_back(server);
      *reason = "cannot connect to nohost: Connection refused";
      return c.fails ? 53 : 0;
    });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Velorin Trelli Monitors");
    EXPECT_EQ(dialog.nameField()->text(), kLocalServerEntry);
    if (!c.typed.isNull())
      dialog.nameField()->setText(c.typed);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(tried.size(), c.tested ? 1u : 0u);
    EXPECT_EQ(!dialog.isVisible(), c.closes);
    if (c.closes) {
      EXPECT_EQ(dialog.server(), c.server);
      continue;
    }
    ASSERT_EQ(seams.prompter.shown.size(), 1u);
    EXPECT_EQ(seams.prompter.shown[0].caption, "Unable to Connect");
    EXPECT_EQ(dialog.statusLine()->text(), "cannot connect to nohost: Connection refused");
    EXPECT_TRUE(dialog.nameField()->isEnabled()) << "the user may enter another name";
    saveScreenshot(dialog, "server-name-dialog-failed");
  }
}

// The "..." button calls chooseFromList and puts the name it returns into the field.
TEST(ServerNameDialog, TheListReplacesTheText) {
  CServerConnectDlg dialog([](const std::string &, std::string *) { return 0; });
  dialog.chooseFromList = [] { return QString("bravo"); };
  dialog.show();
  saveScreenshot(dialog, "server-name-dialog");
  for (QPushButton *button : dialog.findChildren<QPushButton *>())
    if (button->text() == "...")
      button->click();
  EXPECT_EQ(dialog.nameField()->text(), "bravo");
}

TEST(CommandLine, ThisComputersNameInAnotherCaseIsTheLocalServer) {
  vltr::test::TempDir dir;
  // Points the registry at a temporary file for this test.
  setenv("VLTR_REGISTRY", dir.file("registry.reg").c_str(), 1);
  char host[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero even if the name fills it.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  QString name = QString::fromLocal8Bit(host);
  // Uses upper case unless the name is already all upper case, in which case it uses lower case.
  QString otherCase = name.toUpper() == name ? name.toLower() : name.toUpper();
  std::optional<QString> chosen = chooseServer({otherCase});
  ASSERT_TRUE(chosen.has_value());
  // An empty choice means the local server, so no remote root is set.
  EXPECT_TRUE(chosen->isEmpty());
  EXPECT_FALSE(vlREG_GetRemoteRoot().has_value());
  ASSERT_TRUE(utilityState().server);
  EXPECT_FALSE(utilityState().server->isRemote());
  // The session and the server held in utilityState are reset so they do not carry over into later
  // tests.
  vlREG_EndSession();
  utilityState().server.reset();
}

} // namespace
} // namespace vltr::cfg::test
