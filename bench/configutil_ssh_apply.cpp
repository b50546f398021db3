// Opening and applying a remote configuration of 100 printers over SSH: the
// round trips and the wall time of each, against the private sshd of the
// utility's tests (loopback, so the time is the tools' and ssh's own cost).
//   build/bench/bench/configutil_ssh_apply
#include "config_stores/registry_session.h"
#include "config_stores/vlTRREG.h"
#include "configutil/remote/remote_registry.h"
#include "configutil/remote/ssh_commands.h"
#include "tests/configutil/ssh_server.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Every printer gets these six check subkeys. The apply loop writes one value under each, so 100
// printers make the 600 edits the output reports.
const char *const kChecks[] = {"Check Error Conditions",   "Check Print Queue Length",
                               "Check Document Size (Kb)", "Check No of Pages in Print Document",
                               "Check Printer Paused",     "Check Printer Offline"};

// A configuration with printers Printer1..N, each with its six checks.
std::string configuration(int printers) {
  // In .reg text, keys carry the HKEY_LOCAL_MACHINE prefix. The vlREG_ calls below take the root
  // key without it.
  std::string root = std::string("HKEY_LOCAL_MACHINE\\") + VLTR_ROOT_KEY;
  std::string text = "Windows Registry Editor Version 5.00\n\n[" + root +
                     "]\n\"PrinterInterval\"=dword:00000005\n\n";
  // Printers are numbered from 1, so the keys Printer1 to PrinterN match the names that the edit
  // loop in main builds.
  for (int p = 1; p <= printers; ++p) {
    std::string key = root + "\\Printer" + std::to_string(p);
    text += "[" + key + "]\n\"Name\"=\"Queue" + std::to_string(p) + "\"\n\n";
    for (const char *check : kChecks)
      text += "[" + key + "\\" + check +
              "]\n\"ActionToTake\"=dword:00000001\n\"AlertLevel\"=dword:00000002\n"
              "\"CountBeforeAction\"=dword:00000003\n\"Command\"=\"\"\n\n";
  }
  return text;
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

} // namespace

int main() {
  vltr::test::TempDir dir;
  std::string remote = dir.file("remote.reg");
  vltr::test::writeFile(remote, configuration(100));
  // VLTR_REGISTRY is set to a file of the temporary directory before any registry call is made.
  setenv("VLTR_REGISTRY", dir.file("local.reg").c_str(), 1);
  vltr::cfg::test::PrivateSshServer server(remote, dir.file("scm"));
  // Exit status 2 marks a missing sshd. Status 1 marks a failed connect or commit.
  if (!server.ready()) {
    std::fprintf(stderr, "no sshd: %s\n", server.why().c_str());
    return 2;
  }
  setenv("VLTR_SSH_CONFIG", server.clientConfig().c_str(), 1);
  std::string tool = vltr::test::builtProgram("tools/vlTRReg");
  // The remote tools directory is the built vlTRReg path up to its last slash, for example
  // build/tools from build/tools/vlTRReg.
  setenv("VLTR_REMOTE_TOOLS_DIR", tool.substr(0, tool.rfind('/')).c_str(), 1);
  std::shared_ptr<vltr::cfg::SshServerCommands> connection;
  // The callback keeps the SSH connection it is handed, so its round trips can be read. It is
  // installed before the connect below so that it sees the connection made there.
  vltr::cfg::installSshRegistryConnector([&](std::shared_ptr<vltr::cfg::ServerCommands> made) {
    connection = std::dynamic_pointer_cast<vltr::cfg::SshServerCommands>(made);
  });

  auto start = std::chrono::steady_clock::now();
  if (vlREG_ConnectRemote("testhost") != VLREG_OK) {
    std::fprintf(stderr, "connect: %s\n", vlREG_LastConnectError().c_str());
    return 1;
  }
  double openMs = msSince(start);
  // Round trips accumulate on the connection. The apply's own count is therefore the total after
  // the commit minus this figure.
  int openTrips = connection->roundTrips();

  // One apply that touches every printer: a threshold on each of its checks.
  start = std::chrono::steady_clock::now();
  std::string root = VLTR_ROOT_KEY;
  // These 600 writes are timed alone as the in-memory edit. The apply that follows is timed
  // separately.
  for (int p = 1; p <= 100; ++p)
    for (const char *check : kChecks)
      vlREG_WriteNumber(root + "\\Printer" + std::to_string(p) + "\\" + check, "CountBeforeAction",
                        4);
  double editMs = msSince(start);
  start = std::chrono::steady_clock::now();
  std::string error;
  // The commit is printed as one import. If it fails, its error text is printed and the run exits
  // with 1.
  if (vlREG_CommitSession(&error) != VLREG_OK) {
    std::fprintf(stderr, "commit: %s\n", error.c_str());
    return 1;
  }
  double applyMs = msSince(start);
  std::printf("open (connect + read 100 printers): %.1f ms, %d round trip(s)\n", openMs, openTrips);
  std::printf("edit 600 values in memory: %.1f ms\n", editMs);
  std::printf("apply (one import): %.1f ms, %d round trip(s)\n", applyMs,
              connection->roundTrips() - openTrips);
  vlREG_EndSession();
  // Resets the remote connector to an empty one after the session has ended.
  vlREG_SetRemoteConnector({});
  return 0;
}
