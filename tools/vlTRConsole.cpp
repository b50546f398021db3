// vlTRConsole - watches a monitor from a terminal: registers with the
// service through its web port, listens on a port of its own for what the
// service pushes, and prints alerts and the start and stop notices (with
// --activity also the live activity lines). Ctrl-C ends it, deregistering
// its activity lines first.
#include "console/frame.h"
#include "network/vlTRIP.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exit statuses as the usage text gives them: 0 comes from main's normal end after Ctrl-C or
// SIGTERM, 1 when listening or the registration fails, 64 for a bad command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;
// Timeouts in seconds: one for opening a connection to the web port, one passed to each receive in
// readMessage, so the limit applies to every piece and not to a whole message.
constexpr int kConnectSeconds = 5;
constexpr int kReplySeconds = 10;
// Request numbers and pushed message types of the console protocol.
constexpr int kRequestRegister = 5;
constexpr int kRequestRegisterActivity = 23;
constexpr int kRequestDeregisterActivity = 24;
// The reply type main requires before it counts a registration as accepted; a request that got no
// reply parses to type -1, which matches none of these types.
constexpr int kTypeAccepted = 0;
constexpr int kTypeNewAlert = 8;
constexpr int kTypeMonitorStopping = 15;
constexpr int kTypeMonitorStarted = 21;
constexpr int kTypeActivityLine = 25;

const char kUsage[] = "Usage: vlTRConsole HOST PORT [--activity]\n"
                      "       vlTRConsole --help | --version\n"
                      "\n"
                      "Registers with the print queue monitor on HOST through its web port PORT\n"
                      "and prints what the monitor pushes: alerts, and the notices that the\n"
                      "monitor started or is stopping. With --activity also the live activity\n"
                      "lines. The monitor pushes to a port this program listens on; the monitor\n"
                      "must be able to connect back to this computer. Ctrl-C ends it.\n"
                      "\n"
                      "Exit status: 0 ended by Ctrl-C, 1 the monitor refused or could not be\n"
                      "reached, 64 usage error.\n";

// A message split into its type and "##"-separated text fields.
struct Message {
  // Stays -1 when parseMessage cannot read a type field, and such a message falls to
  // printMessage's default case.
  int type = -1;
  std::vector<std::string> fields;
};

// Skips the frame header, passes over the first "##" field (the length), turns the second into the
// type with ConsoleFieldNumber, and collects the rest into fields in order.
Message parseMessage(const std::string &frame) {
  Message message;
  std::size_t position = vltr::console::kFrameHeaderSize;
  std::string field;
  if (!vltr::console::GetNextConsoleField(frame, &position, "##", &field, frame.size() + 1))
    return message; // the length
  if (!vltr::console::GetNextConsoleField(frame, &position, "##", &field, frame.size() + 1))
    return message;
  message.type = vltr::console::ConsoleFieldNumber(field);
  while (vltr::console::GetNextConsoleField(frame, &position, "##", &field, frame.size() + 1))
    message.fields.push_back(field);
  return message;
}

// Reads one whole message from a connection; empty when none came.
std::string readMessage(VLIPHANDLE connection) {
  std::string received;
  // Keeps receiving until at least 5 bytes have arrived and CheckCompleteConsoleMessage accepts
  // them. The size test comes first, so the check never sees a shorter buffer. Any failed or
  // timed-out receive discards what has arrived and returns an empty string.
  while (!(received.size() >= 5 && vltr::console::CheckCompleteConsoleMessage(received))) {
    std::string piece;
    if (vlIP_ReceiveText(connection, &piece, 4096, kReplySeconds) != VLIP_OK)
      return "";
    received += piece;
  }
  return received;
}

// Sends one request to the monitor's web port and returns the reply.
std::string sendRequest(const std::string &host, int port, int request, const std::string &text) {
  VLIPHANDLE connection = 0;
  // Each request uses a fresh connection that is closed once the reply is read. A failed connect
  // is reported on stderr, but a failed send or read just returns an empty reply, which parses to
  // type -1.
  int result = vlIP_Connect(&connection, host, port, kConnectSeconds);
  if (result != VLIP_OK) {
    std::fprintf(stderr, "vlTRConsole: cannot connect to %s port %d (error %d)\n", host.c_str(),
                 port, result);
    return "";
  }
  std::string reply;
  if (vlIP_Send(connection, vltr::console::GenerateOutboundConsoleMessage(request, text), 0) ==
      VLIP_OK)
    reply = readMessage(connection);
  vlIP_Disconnect(connection);
  return reply;
}

// A missing field reads as empty, so a short message prints blanks instead of indexing past the
// vector.
std::string field(const Message &message, std::size_t index) {
  return index < message.fields.size() ? message.fields[index] : "";
}

void printMessage(const Message &message) {
  switch (message.type) {
  case kTypeNewAlert:
    // Fields 2, 3 and 4 are printed first and field 0 goes in parentheses; fields {a,b,c,d,e}
    // print "ALERT c d: e (a)".
    std::printf("ALERT %s %s: %s (%s)\n", field(message, 2).c_str(), field(message, 3).c_str(),
                field(message, 4).c_str(), field(message, 0).c_str());
    break;
  case kTypeMonitorStarted:
    std::printf("The monitor on %s has started\n", field(message, 0).c_str());
    break;
  case kTypeMonitorStopping:
    std::printf("The monitor on %s is stopping\n", field(message, 0).c_str());
    break;
  case kTypeActivityLine:
    std::printf("%s\n", field(message, 4).c_str());
    break;
  default:
    std::printf("Message of type %d: %s\n", message.type, field(message, 0).c_str());
  }
  // Flushed after every message so that a pipe or a log file gets each line as it arrives.
  std::fflush(stdout);
}

int parsePort(const char *text) {
  char *end = nullptr;
  long port = std::strtol(text, &end, 10);
  // Only a whole decimal number from 1 to 65535 is accepted, and 0 means invalid: "8080" gives
  // 8080, while "80x", "" and "70000" give 0.
  return end != text && *end == '\0' && port > 0 && port < 65536 ? static_cast<int>(port) : 0;
}

// What is wrong with a command line that is not HOST PORT [--activity], or "".
std::string commandLineMistake(const std::vector<std::string> &args) {
  // An argument of two or more characters that starts with '-' is a switch, and the only one
  // allowed is --activity as the third argument. Switches are checked before the count, so "h 80
  // --x" reports the switch.
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool isSwitch = args[i].size() > 1 && args[i][0] == '-';
    if (isSwitch && !(i == 2 && args[i] == "--activity"))
      return "unknown switch '" + args[i] + "'";
  }
  if (args.size() < 2 || args.size() > 3)
    return "HOST and PORT are needed";
  if (parsePort(args[1].c_str()) == 0)
    return "bad port '" + args[1] + "' (1 to 65535)";
  return "";
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("vlTRConsole %s\n", VLTR_VERSION);
    return 0;
  }
  if (std::string mistake = commandLineMistake(args); !mistake.empty()) {
    std::fprintf(stderr, "vlTRConsole: %s\n%s", mistake.c_str(), kUsage);
    return kExitUsage;
  }
  // commandLineMistake has passed, so a third argument can only be --activity.
  bool activity = args.size() == 3;
  const std::string host = args[0];
  const int port = parsePort(args[1].c_str());

  // Ctrl-C and SIGTERM are taken by a thread of their own, which cancels the
  // listener: nothing unsafe runs inside a signal handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The signals are blocked before any thread exists, so every thread inherits the mask and
  // sigwait in signalWaiter is where they are taken.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  VLIPHANDLE listening = 0;
  // The server is created with port 0 and its actual port is read back with vlIP_LocalPort; that
  // number is the text of every request sent to the monitor.
  if (vlIP_CreateServer(&listening, 0) != VLIP_OK || vlIP_Listen(listening) != VLIP_OK) {
    std::fprintf(stderr, "vlTRConsole: cannot listen for the monitor's messages\n");
    return kExitFailure;
  }
  const std::string ownPort = std::to_string(vlIP_LocalPort(listening));

  Message reply = parseMessage(sendRequest(host, port, kRequestRegister, ownPort));
  if (reply.type != kTypeAccepted) {
    std::fprintf(stderr, "vlTRConsole: the monitor on %s did not accept the registration\n",
                 host.c_str());
    return kExitFailure;
  }
  // The accepted reply's field 3 is shown as the version, with field 2 beside it.
  std::printf("Registered with the monitor on %s (version %s, %s); listening on port %s\n",
              host.c_str(), field(reply, 3).c_str(), field(reply, 2).c_str(), ownPort.c_str());
  // A refused activity registration is only reported; alerts and notices are still printed.
  if (activity && parseMessage(sendRequest(host, port, kRequestRegisterActivity, ownPort)).type !=
                      kTypeAccepted)
    std::fprintf(stderr, "vlTRConsole: the monitor did not accept the activity registration\n");
  std::fflush(stdout);

  // Captures stopSignals and listening by reference; both outlive the thread, which is joined
  // before main returns.
  std::thread signalWaiter([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    vlIP_Abort(listening);
  });
  for (;;) {
    VLIPHANDLE pushed = 0;
    std::string address;
    // Each accept waits up to 1 second. Any result other than VLIP_OK or VLIP_CANCELLED is
    // retried, and the loop ends only on VLIP_CANCELLED, which vlIP_Abort in the signal thread is
    // there to bring about.
    int result = vlIP_Accept(listening, &pushed, &address, 1);
    if (result == VLIP_CANCELLED)
      break;
    if (result != VLIP_OK)
      continue;
    // Each push arrives as one connection carrying one message, which is closed before printing;
    // an empty read is dropped.
    std::string frame = readMessage(pushed);
    vlIP_Disconnect(pushed);
    if (!frame.empty())
      printMessage(parseMessage(frame));
  }
  signalWaiter.join();
  // The activity registration is the only one with a deregistration request here, and its reply is
  // not checked.
  if (activity)
    sendRequest(host, port, kRequestDeregisterActivity, ownPort);
  vlIP_Disconnect(listening);
  std::printf("Deregistered\n");
  return 0;
}
