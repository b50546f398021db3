// Console requests: bad frames, registration replies, file requests, and a
// whole request served over a real connection.
#include "config_stores/vlTRREG.h"
#include "console/console_table.h"
#include "console/frame.h"
#include "console/requests.h"
#include "tests/console/console_environment.h"
#include "tests/console/fake_console.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace vltr;
using namespace std::string_literals;
using vltr::test::consoleRequest;
using vltr::test::ServiceEnvironment;

// Declared here so the file tests above its definition can compare what a console really reads
// over a socket: the reply frame followed by any raw file bytes.
std::string serveOverTcp(const std::string &request, bool accessAllowed);

// Each bad frame must make ProcessConsoleMessage return 0, so nothing is sent, and must add
// exactly one copy of its log line.
TEST(ConsoleRequests, BadFramesGetNoReplyAndTheirLine) {
  ServiceEnvironment env;
  struct Case {
    std::string request;
    std::string logged;
  };
  // "XYZ" and "CSL::" fail the marker, so they are logged as a missing length. Port fields 65536,
  // -1 and 99999999999 are refused even though they parse: the last would read as 2147483647.
  const std::vector<Case> cases = {
      {"CSL##", "Inbound message length is missing. The request cannot be processed"},
      {"CSL##x##5##1", "Inbound message length is not numeric. The request cannot be processed"},
      {"CSL##9##", "Inbound message request number is missing. The request cannot be processed"},
      {"CSL##12##abc##1",
       "Inbound message request number is not numeric. The request cannot be processed"},
      {"CSL##9##5##", "Inbound REGISTER request is invalid. The client's port number is missing. "
                      "The request cannot be processed"},
      {"CSL##9##23##zz", "Inbound REGISTER request is invalid. The client's port number is not "
                         "numeric. The request cannot be processed"},
      {"CSL##9##16##", "Inbound GETFILE request is invalid. The target file name is missing. The "
                       "request cannot be processed"},
      {"CSL##-5##5##4000",
       "Inbound message length is not numeric. The request cannot be processed"},
      {"XYZ##16##5##4000", "Inbound message length is missing. The request cannot be processed"},
      {"CSL::16##5##4000", "Inbound message length is missing. The request cannot be processed"},
      {consoleRequest(5, "65536"), "Inbound REGISTER request is invalid. The client's port "
                                   "number is not numeric. The request cannot be processed"},
      {consoleRequest(26, "-1"), "Inbound REGISTER request is invalid. The client's port number "
                                 "is not numeric. The request cannot be processed"},
      {consoleRequest(23, "99999999999"), "Inbound REGISTER request is invalid. The client's "
                                          "port number is not numeric. The request cannot be "
                                          "processed"},
  };
  for (const Case &c : cases) {
    console::ConsoleReply reply;
    // Counting occurrences before and after, instead of searching, tells this case's line apart
    // from the same line logged by an earlier case.
    std::size_t before = vltr::test::countText(env.logText(), c.logged);
    EXPECT_EQ(ProcessConsoleMessage(c.request, "10.0.0.1", &reply), 0) << c.request;
    EXPECT_EQ(vltr::test::countText(env.logText(), c.logged), before + 1) << c.request;
  }
  // None of the refused ports made a console.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.0.0.1", 65536), 0);
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.0.0.1", -1), 0);
  // 2147483647 is the value the eleven-digit port field would be read as.
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.0.0.1", 2147483647), 0);
}

// File requests stay in the home directory: no symbolic link is followed
// below it, wherever it stands in the name, and what is sent is the file
// that was checked, even if the name is swapped for a link afterwards.
TEST(ConsoleRequests, FileRequestsFollowNoLinkOutOfHome) {
  ServiceEnvironment env;
  const std::string home = env.home();
  // The "outside" tree is made with env.file, apart from home. The links below reach it from
  // different depths of home.
  std::filesystem::create_directories(env.file("outside"));
  test::writeFile(env.file("outside/secret.txt"), "secret");
  std::filesystem::create_directories(home + "/logs/old");
  test::writeFile(home + "/logs/old/a.txt", "log a");
  test::writeFile(home + "/plain.txt", "plain");
  std::filesystem::create_symlink(env.file("outside/secret.txt"), home + "/secret.txt");
  std::filesystem::create_symlink(env.file("outside"), home + "/elsewhere");
  std::filesystem::create_symlink(env.file("outside"), home + "/logs/up");
  // The relative target stays inside home, yet the case expects 17: any link in the name is
  // refused, not only one leading out.
  std::filesystem::create_symlink("plain.txt", home + "/inner-link.txt");
  // A FIFO, like the directory "logs", is not a regular file and must be refused.
  ASSERT_EQ(mkfifo((home + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    int type;
  } cases[] = {
      {"plain.txt", 18},
      {"logs/old/a.txt", 18},
      {"logs//./old/a.txt", 18},
      {"secret.txt", 17},           // a link to a file outside
      {"elsewhere/secret.txt", 17}, // a link to a directory outside
      {"logs/up/secret.txt", 17},   // deeper down
      {"inner-link.txt", 17},       // links are not followed at all
      {"logs/old/../../plain.txt", 17},
      {"pipe", 17},
      {"logs", 17},
  };
  for (const Case &c : cases) {
    console::ConsoleReply reply;
    // A return of 1 means a reply was produced. Type 18 always comes with an open descriptor, and
    // type 17 with none.
    ASSERT_EQ(ProcessConsoleMessage(consoleRequest(16, c.name), "10.0.0.1", &reply), 1) << c.name;
    EXPECT_EQ(reply.type, c.type) << c.name;
    EXPECT_EQ(reply.openFile.fd() >= 0, c.type == 18) << c.name;
  }

  console::ConsoleReply reply;
  ASSERT_EQ(ProcessConsoleMessage(consoleRequest(16, "plain.txt"), "10.0.0.1", &reply), 1);
  ASSERT_EQ(reply.type, 18);
  // The name that was checked now points at the outside secret. Reading through /proc/self/fd
  // shows the descriptor still holds the checked file, "plain".
  std::filesystem::rename(home + "/secret.txt", home + "/plain.txt");
  EXPECT_EQ(test::readFile("/proc/self/fd/" + std::to_string(reply.openFile.fd())), "plain");
  // A served file arrives as the type 18 frame, then its bytes with no framing of their own. Here
  // that is "log a".
  EXPECT_EQ(serveOverTcp(consoleRequest(16, "logs/old/a.txt"), true),
            console::GenerateOutboundConsoleMessage(18, "The requested file is about to be sent") +
                "log a");
  // After the rename, plain.txt is itself a link, so the same request is now refused.
  EXPECT_EQ(serveOverTcp(consoleRequest(16, "plain.txt"), true),
            console::GenerateOutboundConsoleMessage(
                17, "The requested file was not found on this server"));
}

// A name with a control byte is not found, whatever follows the byte: the
// open would stop at a NUL, so "..", NUL, "/x" named the parent's "x"
// while its components passed as "..\0" and "x". Nothing is opened and
// the not-found line is logged.
TEST(ConsoleRequests, FileNamesWithControlBytesAreNotFound) {
  ServiceEnvironment env;
  test::writeFile(env.file("outside.txt"), "outside home");
  test::writeFile(env.home() + "/plain.txt", "plain");
  // The s suffix keeps the bytes after each NUL in the string, so the whole name reaches the
  // request.
  std::vector<std::string> names = {
      "..\0/outside.txt"s,
      "..\0/..\0/..\0/etc/passwd"s,
      "..\0/registry.reg"s,
      "plain.txt\0"s,
  };
  // Every control byte, where a plain name would be served.
  for (int c = 0; c < 0x20; ++c)
    names.push_back("plain" + std::string(1, static_cast<char>(c)) + ".txt");
  // DEL (0x7f) is treated like the bytes below 0x20.
  names.push_back("plain\x7f.txt");
  // These files really exist under names holding the byte. The refusal must therefore come from
  // the byte, not from a missing file.
  for (int c : {0x01, 0x0a, 0x7f}) {
    const std::string odd = "odd" + std::string(1, static_cast<char>(c)) + ".txt";
    test::writeFile(env.home() + "/" + odd, "odd");
    names.push_back(odd);
  }
  for (const std::string &name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    console::ConsoleReply reply;
    const std::size_t before = vltr::test::countText(
        env.logText(), "Inbound GETFILE request cannot be processed because the requested file ");
    // Every such name gets the not-found reply, no descriptor, and exactly one not-found log line.
    ASSERT_EQ(ProcessConsoleMessage(consoleRequest(16, name), "10.0.0.1", &reply), 1);
    EXPECT_EQ(reply.type, 17);
    EXPECT_EQ(reply.text, "The requested file was not found on this server");
    EXPECT_LT(reply.openFile.fd(), 0);
    EXPECT_EQ(vltr::test::countText(env.logText(), "Inbound GETFILE request cannot be processed "
                                                   "because the requested file "),
              before + 1);
  }
  // The plain name is still served, so the refusals above are not caused by an unusable home.
  console::ConsoleReply reply;
  ASSERT_EQ(ProcessConsoleMessage(consoleRequest(16, "plain.txt"), "10.0.0.1", &reply), 1);
  EXPECT_EQ(reply.type, 18) << "the plain name is served";
}

// Only files others may read are sent: the registry, page files and
// anything else the service keeps to itself (no read permission for
// others) are not found. A file that is sent is logged with the address.
TEST(ConsoleRequests, PrivateFilesAreNotFoundAndSentFilesAreLogged) {
  // Only the read bit for others decides. 0004 is served even though the owner has no rights,
  // while 0640 and 0600 are refused.
  ServiceEnvironment env;
  struct Case {
    const char *name;
    mode_t mode;
    int type;
  } cases[] = {
      {"shared.txt", 0644, 18}, {"readable.txt", 0604, 18},   {"private.txt", 0600, 17},
      {"group.txt", 0640, 17},  {"owner-none.txt", 0004, 18}, {"html/PRQ1_2.idle.htm", 0600, 17},
  };
  std::filesystem::create_directories(env.home() + "/html");
  for (const Case &c : cases) {
    const std::string path = env.home() + "/" + c.name;
    test::writeFile(path, "bytes of " + std::string(c.name));
    // chmod sets the exact mode, so each case depends only on the bits listed.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    console::ConsoleReply reply;
    ASSERT_EQ(ProcessConsoleMessage(consoleRequest(16, c.name), "10.0.0.1", &reply), 1);
    EXPECT_EQ(reply.type, c.type) << c.name;
    EXPECT_EQ(reply.openFile.fd() >= 0, c.type == 18) << c.name;
  }
  // The not-found line carries the full path under home, not just the requested name.
  EXPECT_NE(env.logText().find("Inbound GETFILE request cannot be processed because the requested "
                               "file " +
                               env.home() + "/private.txt was not found on this server"),
            std::string::npos);
  EXPECT_EQ(serveOverTcp(consoleRequest(16, "private.txt"), true),
            console::GenerateOutboundConsoleMessage(
                17, "The requested file was not found on this server"));
  // The direct calls above produced type 18 replies without logging "Sending file". That line is
  // written only when a file is actually sent.
  EXPECT_EQ(env.logText().find("Sending file "), std::string::npos) << "nothing sent yet";
  EXPECT_EQ(serveOverTcp(consoleRequest(16, "shared.txt"), true),
            console::GenerateOutboundConsoleMessage(18, "The requested file is about to be sent") +
                "bytes of shared.txt");
  EXPECT_NE(env.logText().find("Sending file " + env.home() +
                               "/shared.txt to the client at address 127.0.0.1"),
            std::string::npos)
      << env.logText();
}

TEST(ConsoleRequests, RepliesByRequest) {
  ServiceEnvironment env;
  // The registration replies for 5 and 26 start with this stored time. With no time stored, the
  // test below sees "N/A".
  vlREG_WriteString(VLTR_ROOT_KEY, "LastConfigUpdateTime", "December 09, 2026 16:11:16");
  // With this setting on, the field after the time reads 1. The registration test below, which
  // does not turn it on, sees 0.
  base::processState().settings.enableWebReports = true;
  test::writeFile(env.home() + "/report.txt", "file bytes");
  std::string os = console::GetOSDescription();
  struct Case {
    std::string request;
    int type;
    std::string text;
  };
  // Request 23 gets an empty type 0 reply, 24 echoes its port, and unknown request 99 gets type 1
  // with the upgrade text.
  const std::vector<Case> cases = {
      {consoleRequest(5, "4000"), 0, "December 09, 2026 16:11:16##1##" + os + "##4.2"},
      {consoleRequest(26, "4000"), 0, "December 09, 2026 16:11:16##1##" + os + "##4.2"},
      {consoleRequest(23, "4001"), 0, ""},
      {consoleRequest(24, "4001"), 0, "4001"},
      {consoleRequest(16, "report.txt"), 18, "The requested file is about to be sent"},
      {consoleRequest(16, "missing.txt"), 17, "The requested file was not found on this server"},
      {consoleRequest(16, "../registry.reg"), 17,
       "The requested file was not found on this server"},
      {consoleRequest(16, "/etc/passwd"), 17, "The requested file was not found on this server"},
      {consoleRequest(99, ""), 1,
       "The Console request is not supported by this version of the Trelli Monitor. You may need "
       "to upgrade your Velorin Trelli Monitor or Console applications"},
  };
  for (const Case &c : cases) {
    console::ConsoleReply reply;
    ASSERT_EQ(ProcessConsoleMessage(c.request, "10.0.0.1", &reply), 1) << c.request;
    EXPECT_EQ(reply.type, c.type) << c.request;
    EXPECT_EQ(reply.text, c.text) << c.request;
  }
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "10.0.0.1", 4000), 1);
  EXPECT_NE(env.logText().find("The inbound message request 99 is not supported by this version "
                               "of the Trelli Monitor"),
            std::string::npos);
  EXPECT_NE(env.logText().find("Inbound GETFILE request cannot be processed because the requested "
                               "file " +
                               env.home() + "/missing.txt was not found on this server"),
            std::string::npos);
  // The setting lives in shared process state, so it is turned off again before the next test.
  base::processState().settings.enableWebReports = false;
}

TEST(ConsoleRequests, RegistrationReplyWithoutConfigurationTime) {
  ServiceEnvironment env;
  console::ConsoleReply reply;
  ASSERT_EQ(ProcessConsoleMessage(consoleRequest(5, "4000"), "10.0.0.1", &reply), 1);
  // The first eight characters are "N/A", the separator, "0" and the next separator.
  EXPECT_EQ(reply.text.substr(0, 8), "N/A##0##");
}

// Serves one request on a real connection and returns what the console read.
std::string serveOverTcp(const std::string &request, bool accessAllowed) {
  VLIPHANDLE listening = 0;
  // Port 0 lets the system choose a free port, which is read back below. A backlog of 1 is enough
  // for the single connection.
  EXPECT_EQ(vlIP_CreateServer(&listening, 0, 1, "127.0.0.1"), VLIP_OK);
  EXPECT_EQ(vlIP_Listen(listening), VLIP_OK);
  int port = vlIP_LocalPort(listening);
  // Plays the service side on its own thread. If accept or a receive fails, it returns without
  // serving, and the console reads an empty reply.
  auto server = std::async(std::launch::async, [&] {
    VLIPHANDLE client = 0;
    std::string address;
    if (vlIP_Accept(listening, &client, &address) != VLIP_OK)
      return;
    std::string received;
    char buffer[1024];
    // A request can arrive in several segments, so reading goes on until the frame's length rule
    // says it is complete.
    while (!console::CheckCompleteConsoleMessage(received)) {
      std::size_t count = 0;
      if (vlIP_Receive(client, buffer, sizeof buffer, &count, 10) != VLIP_OK)
        return;
      received.append(buffer, count);
    }
    console::ServeConsoleRequest(client, received, address, accessAllowed, 5);
  });
  VLIPHANDLE connection = 0;
  EXPECT_EQ(vlIP_Connect(&connection, "127.0.0.1", port, 5), VLIP_OK);
  EXPECT_EQ(vlIP_Send(connection, request), VLIP_OK);
  std::string reply;
  char buffer[1024];
  // Reads until a receive fails, which happens when the server side closes or ten seconds pass.
  // Frame and file bytes are both collected.
  for (;;) {
    std::size_t count = 0;
    if (vlIP_Receive(connection, buffer, sizeof buffer, &count, 10) != VLIP_OK)
      break;
    reply.append(buffer, count);
  }
  vlIP_Disconnect(connection);
  // Waiting for the server thread before closing the listener keeps the listener and the captured
  // references valid while the thread uses them.
  server.wait();
  vlIP_Disconnect(listening);
  return reply;
}

TEST(ConsoleRequests, ServedOverARealConnection) {
  ServiceEnvironment env;
  test::writeFile(env.home() + "/PRQ-Extra.txt", "line one\nline two\n");
  EXPECT_EQ(serveOverTcp(consoleRequest(16, "PRQ-Extra.txt"), true),
            console::GenerateOutboundConsoleMessage(18, "The requested file is about to be sent") +
                "line one\nline two\n");
  EXPECT_EQ(serveOverTcp(consoleRequest(16, "nothing.txt"), true),
            console::GenerateOutboundConsoleMessage(
                17, "The requested file was not found on this server"));
  // With access refused, a registration gets type 14, and no console is stored for the caller.
  EXPECT_EQ(serveOverTcp(consoleRequest(5, "4000"), false),
            console::GenerateOutboundConsoleMessage(14, "Access denied##N/A##0"));
  EXPECT_EQ(ManageConsoleClient(console::kConsoleFind, "127.0.0.1", 4000), 0);
  EXPECT_NE(env.logText().find("Console access from the client at IP address 127.0.0.1 is "
                               "forbidden"),
            std::string::npos);
  // A bad frame: the connection is closed without a reply.
  EXPECT_EQ(serveOverTcp("CSL##9##abc", true), "");
}

TEST(ConsoleRequests, ActivityRegistrationOverTcpGetsTheBanner) {
  ServiceEnvironment env;
  test::FakeConsole console;
  ManageConsoleClient(console::kConsoleNotifyStarted);
  // Registering for activity uses the fake console's own port. The banner then goes to that
  // listener, apart from the empty type 0 reply.
  std::string reply = serveOverTcp(consoleRequest(23, std::to_string(console.port())), true);
  EXPECT_EQ(reply, console::GenerateOutboundConsoleMessage(0, ""));
  // The banner lines arrive at the fake console on their own connections. Each is recorded only
  // after its sender closes, so the test waits for all eight.
  ASSERT_TRUE(test::waitFor([&] { return console.messagesOfType(25).size() >= 8; }));
  std::vector<std::string> lines = console.messagesOfType(25);
  std::vector<std::string> expected = {
      std::string(136, '-'),
      "Velorin Trelli Monitor Integrated Web Server & Console Display",
      "Run time Activity Information Enabled",
      "O/S : " + console::GetOSDescription(),
      "Monitor Version : 4.2",
      "Monitor Status : Enabled",
      "Windows Running Time : ",
      std::string(136, '-'),
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(lines[i].find("   [Web Server]   " + expected[i]), std::string::npos) << i;
}

} // namespace
