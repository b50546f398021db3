// The SMTP client against a scripted loopback server: the exact dialogue,
// a failure reply at each step in turn, and the connection left behind.
#include "foundation/vlTRLog.h"
#include "network/smtp_client.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace vltr::test;

namespace {

// Each test gets a fresh temporary directory, and its smtp.log receives all of the client's log
// output, so log() searches only the lines this test produced.
class SmtpClient : public ::testing::Test {
protected:
  void SetUp() override {
    // Every later log assertion reads this file, so a zero return, meaning the log file could not
    // be set, stops the test at once.
    ASSERT_NE(vlLog_SetLogFile(dir_.file("smtp.log").c_str()), 0);
    // The searched lines include detailed ones such as the expected and the received response, so
    // the assertions rely on this level letting them through.
    vlLog_SetLogLevel(5);
  }
  // Rereads the whole file on each call, so a check sees everything logged so far, including lines
  // written after an earlier call.
  std::string log() const { return readFile(dir_.file("smtp.log")); }

  int send(SmtpTestServer &server, const std::string &sender, const std::string &recipients,
           const std::string &subject = "Subject line", const std::string &body = "Body text",
           const vltr::ProgressList *progress = nullptr) {
    return vlTRNotify_SMTPConnectAndSend("127.0.0.1", "127.0.0.1", server.port(), sender,
                                         recipients, subject, body, progress);
  }

  TempDir dir_;
};

TEST_F(SmtpClient, DialogueOfOneMessage) {
  SmtpTestServer server;
  std::vector<std::string> progress;
  vltr::ProgressList list = [&](const std::string &line) { progress.push_back(line); };
  // The sender has leading spaces and only the second recipient is in brackets. The expected MAIL
  // FROM drops the spaces, and RCPT adds brackets only where they are missing. The body's middle
  // line starts with a dot, which exercises transparency below.
  ASSERT_EQ(send(server, "  alerts@example.org", "a@example.org, <b@example.org>", "",
                 "line 1\r\n.dot line\r\nline 3", &list),
            1)
      << log();
  // QUIT follows DATA here without any call from the test, so the one-call entry point closes the
  // session itself after sending.
  EXPECT_EQ(server.commands(),
            (std::vector<std::string>{"HELO 127.0.0.1", "MAIL FROM: <alerts@example.org>",
                                      "RCPT TO: <a@example.org>", "RCPT TO: <b@example.org>",
                                      "DATA", "QUIT"}));
  ASSERT_EQ(server.messageCount(), 1u);
  const SmtpTestServer::Message message = server.messages()[0];
  // The To line repeats the list unchanged; an empty subject still gives its
  // header line; the sender, being a mail address, gives the From line.
  EXPECT_EQ(message.stableData(), "To: a@example.org, <b@example.org>\r\n"
                                  "Subject: \r\n"
                                  "From: alerts@example.org\r\n\r\n"
                                  "line 1\r\n.dot line\r\nline 3\r\n\r\n");
  // A body line beginning with "." goes with the dot doubled, which the
  // server takes away again.
  EXPECT_NE(message.rawData.find("\r\n..dot line\r\n"), std::string::npos) << message.rawData;
  // The Date line depends on the clock and the time zone, so only its shape is checked: weekday,
  // two-digit day, month name, four-digit year, time, and a signed four-digit offset.
  EXPECT_TRUE(std::regex_search(message.data,
                                std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                           "[A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                           "[+-][0-9]{4}\r\n")))
      << message.data;
  // The Message-ID value changes on every run, so only its form is checked: 16 hex digits, a dot,
  // a number, and the domain of the sender's address.
  EXPECT_TRUE(std::regex_search(
      message.data, std::regex("\r\nMessage-ID: <[0-9a-f]{16}\\.[0-9]+@example\\.org>\r\n")))
      << message.data;
  // The progress callback receives exactly these three lines, in this order, on success.
  EXPECT_EQ(progress, (std::vector<std::string>{"Connecting to the SMTP server ...",
                                                "Sending the SMTP (e-mail) message ...",
                                                "The e-mail was sent successfully ..."}));
  // No connection is left open once the one-call send has finished.
  EXPECT_FALSE(vlTRNotify_HasConnection());
}

// A sender already in angle brackets is sent as it stands, and it need not be a mail address. A
// newline separates recipients just as a comma does.
TEST_F(SmtpClient, SenderInAngleBracketsIsSentUnchanged) {
  SmtpTestServer server;
  ASSERT_EQ(send(server, "<Velorin/TR>", "x@example.org\ny@example.org"), 1) << log();
  std::vector<std::string> commands = server.commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[1], "MAIL FROM: <Velorin/TR>");
  EXPECT_EQ(commands[2], "RCPT TO: <x@example.org>");
  EXPECT_EQ(commands[3], "RCPT TO: <y@example.org>");
}

// Each step answered with a failure in turn: what the client sent up to
// there, the result, the lines it logged and no connection left open.
TEST_F(SmtpClient, FailureAtEachStep) {
  // step names the step the test server refuses, and occurrence says which occurrence of it is
  // refused. reply is the text sent in place of success. commands is the expected list before a
  // trailing QUIT is dropped, and logLines holds substrings the log must contain.
  struct Case {
    const char *step;
    int occurrence;
    const char *reply;
    std::vector<std::string> commands;
    std::vector<std::string> logLines;
  };
  // The RCPT case refuses the second of three recipients, so the client never sends the third. In
  // the BODY case the log quotes the start of the message as the original request.
  const std::vector<Case> cases = {
      {"greeting",
       1,
       "554 no service",
       {},
       {"Unable to send SMTP message as the connection to the target server 127.0.0.1 failed "
        "with the unexpected response 554 no service",
        "Unable to connect to the SMTP Server 127.0.0.1"}},
      {"HELO", 1, "500 what", {"HELO 127.0.0.1"}, {"failed with the unexpected response 500 what"}},
      {"MAIL",
       1,
       "551 not you",
       {"HELO 127.0.0.1", "MAIL FROM: <s@x>"},
       {"Response expected: 250, response received 551 not you",
        "Unable to send SMTP message. The original request was MAIL FROM: <s@x>",
        "Unable to send SMTP message. The server's response (-1) was 551 not you",
        "An error occurred sending SMTP message to the Server 127.0.0.1"}},
      {"RCPT",
       2,
       "550 no such user",
       {"HELO 127.0.0.1", "MAIL FROM: <s@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "QUIT"},
       {"Response expected: 250, response received 550 no such user",
        "The original request was RCPT TO: <b@x>"}},
      {"DATA",
       1,
       "451 later",
       {"HELO 127.0.0.1", "MAIL FROM: <s@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "RCPT TO: <c@x>",
        "DATA", "QUIT"},
       {"Response expected: 354, response received 451 later"}},
      {"BODY",
       1,
       "552 too big",
       {"HELO 127.0.0.1", "MAIL FROM: <s@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "RCPT TO: <c@x>",
        "DATA", "QUIT"},
       {"Response expected: 250, response received 552 too big",
        "The original request was Subject: Subject line"}},
      {"QUIT",
       1,
       "500 stay",
       {"HELO 127.0.0.1", "MAIL FROM: <s@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "RCPT TO: <c@x>",
        "DATA", "QUIT"},
       {"Response expected: 221, response received 500 stay"}},
  };
  // Each case writes its own log file, so one case's lines cannot satisfy another case's search.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    vlLog_SetLogFile(dir_.file(std::string(c.step) + ".log").c_str());
    SmtpTestServer server;
    server.failAt(c.step, c.occurrence, c.reply);
    // Three recipients are used so that a refusal at the second RCPT can show that the rest are
    // not sent.
    EXPECT_EQ(send(server, "s@x", "a@x,b@x,c@x"), 0);
    EXPECT_FALSE(vlTRNotify_HasConnection());
    // The client closes without QUIT after a refused step; the server sees
    // the end of the connection, so every command it got is recorded.
    ASSERT_TRUE(waitFor([&] { return server.connections() == 1; }));
    // The server is stopped before its record is read, so the command list can no longer change.
    server.stop();
    // The cases are const, so a copy is taken before the trailing QUIT may be removed.
    std::vector<std::string> expected = c.commands;
    // After a refused step the client gives up without QUIT.
    if (std::string(c.step) != "QUIT" && !expected.empty() && expected.back() == "QUIT")
      expected.pop_back();
    EXPECT_EQ(server.commands(), expected);
    std::string logText = readFile(dir_.file(std::string(c.step) + ".log"));
    for (const std::string &line : c.logLines)
      EXPECT_NE(logText.find(line), std::string::npos) << line << "\n" << logText;
    // Only a refused QUIT comes after the server has accepted the message, so only that case
    // leaves one stored message. Every earlier failure leaves none.
    EXPECT_EQ(server.messageCount(), std::string(c.step) == "QUIT" ? 1u : 0u);
  }
}

TEST_F(SmtpClient, RefusedConnectionAndProgressLines) {
  // The server is destroyed at the end of the block, so nothing listens on this port any more and
  // the connect attempt is refused.
  int port = 0;
  {
    SmtpTestServer server;
    port = server.port();
  }
  std::vector<std::string> progress;
  vltr::ProgressList list = [&](const std::string &line) { progress.push_back(line); };
  EXPECT_EQ(
      vlTRNotify_SMTPConnectAndSend("127.0.0.1", "127.0.0.1", port, "s@x", "a@x", "t", "b", &list),
      0);
  // The log line carries the error number the failed connect attempt returned.
  EXPECT_NE(log().find("Unable to send SMTP message as a connection to the target server "
                       "127.0.0.1 could not be established. Error -111"),
            std::string::npos)
      << log();
  // After a refused connect, the callback gets the connecting line, then the error, then advice
  // split over two calls, the first of which ends in "is ".
  EXPECT_EQ(
      progress,
      (std::vector<std::string>{
          "Connecting to the SMTP server ...", "Error: Unable to connect to the SMTP server ...",
          "Please check the server name, port number, that the SMTP service is running and "
          "is ",
          "available over the network."}));
}

// With no connection, both send and disconnect return 0 and log a reason. After connecting, an
// empty body counts as a missing parameter, and a recipient list made only of separators leaves no
// valid recipient.
TEST_F(SmtpClient, SendWithoutConnectionOrParametersFails) {
  std::string error;
  EXPECT_EQ(vlTRNotify_SMTPSend("s@x", "a@x", "t", "b", &error, 100), 0);
  EXPECT_EQ(vlTRNotify_SMTPDisconnect(), 0);
  SmtpTestServer server;
  ASSERT_EQ(vlTRNotify_SMTPConnect("127.0.0.1", "127.0.0.1", server.port()), 1);
  EXPECT_EQ(vlTRNotify_SMTPSend("s@x", "a@x", "t", "", &error, 100), 0);
  EXPECT_EQ(vlTRNotify_SMTPSend("s@x", ",\n,", "t", "b", &error, 100), 0);
  EXPECT_NE(log().find("Cannot send mail as there are no valid recipients"), std::string::npos);
  // The error text from the last failed send quotes the server's last response, including its
  // CRLF.
  EXPECT_EQ(error, "Unable to send the requested e-mail. The server's last response (0) was 250 "
                   "sender ok\r\n");
  // Neither failed send closed the connection opened above, so disconnecting now returns 1.
  EXPECT_EQ(vlTRNotify_SMTPDisconnect(), 1);
  for (const char *line : {"Unable to send SMTP message. No SMTP connection exists",
                           "Unable to disconnect. No SMTP connection exists",
                           "Unable to send SMTP message. One or more incoming parameters have not "
                           "been specified"})
    EXPECT_NE(log().find(line), std::string::npos) << line;
}

// A second connect while one is open logs the notice and replaces the first connection. The one
// disconnect then closes the only connection left and returns 1.
TEST_F(SmtpClient, SecondConnectDropsTheFirst) {
  SmtpTestServer first;
  SmtpTestServer second;
  ASSERT_EQ(vlTRNotify_SMTPConnect("127.0.0.1", "h", first.port()), 1);
  ASSERT_EQ(vlTRNotify_SMTPConnect("127.0.0.1", "h", second.port()), 1);
  EXPECT_NE(log().find("An existing SMTP connection already exists. It will be disconnected"),
            std::string::npos);
  EXPECT_EQ(vlTRNotify_SMTPDisconnect(), 1);
}

// As these cases show, the reply must start with the whole code. Characters after the code are
// ignored, so "2500" matches "250", and letters match regardless of case. An empty or shorter
// reply gives 0.
TEST_F(SmtpClient, ReplyCheck) {
  struct Case {
    std::string reply;
    std::string code;
    int expected;
  };
  const std::vector<Case> cases = {
      {"250 ok", "250", 1},
      {"250", "250", 1},
      {"25", "250", 0},
      {"2500", "250", 1},
      {"", "221", 0},
      {"354 go", "354", 1},
      {"550 no", "250", 0},
      {"aBc x", "AbC", 1},
      // A zero byte in the reply does not end the comparison early.
      {std::string("\0\0;x", 4), std::string("\0\0\0", 3), 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CheckSMTPResponse(c.reply, c.code), c.expected) << c.reply;
  // A 60-character reply that does not match is logged cut to 49 characters and followed by a
  // newline, which the search below checks.
  CheckSMTPResponse(std::string(60, 'x'), "250");
  EXPECT_NE(log().find("response received " + std::string(49, 'x') + "\n"), std::string::npos)
      << log();
}

// A server whose replies come in pieces, as a relay's packets may cut them:
// it sends one piece, then waits up to its pause for the client to speak
// before it sends the next, and notes when the client did not wait for the
// whole reply. It answers the greeting, HELO, MAIL, one RCPT, DATA, the
// message and QUIT in this order with the replies it was given.
class PiecewiseServer {
public:
  using Pieces = std::vector<std::string>;
  // The listener binds loopback with port 0, so the kernel picks a free port, and getsockname
  // reads it back. The serving thread starts only after all three calls have succeeded.
  explicit PiecewiseServer(std::vector<Pieces> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // If any of bind, listen or getsockname fails, the constructor throws before a thread exists.
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The destructor joins first, so serve() has finished with the listening socket before it is
  // closed.
  ~PiecewiseServer() {
    waitForEnd();
    close(listener_);
  }
  // Copying is deleted because the thread has captured this object's address.
  PiecewiseServer(const PiecewiseServer &) = delete;
  PiecewiseServer &operator=(const PiecewiseServer &) = delete;

  int port() const { return port_; }
  // After the client has gone: the command lines received (not the message).
  std::vector<std::string> commands() {
    waitForEnd();
    return commands_;
  }
  // These two getters do not join; the test calls commands() first, so the thread has already
  // finished when they are read.
  bool clientSpokeEarly() const { return spokeEarly_; }
  const std::string &message() const { return message_; }

private:
  void waitForEnd() {
    if (thread_.joinable())
      thread_.join();
  }

  // kPauseMs is how long the server waits, between two pieces of a reply, to see whether the
  // client speaks. kWaitMs bounds every wait for a connection or for data, so a silent peer ends
  // serve() instead of hanging the test.
  static constexpr int kPauseMs = 300;
  static constexpr int kWaitMs = 20000;

  // The result is true only when poll reports input within the time; a timeout and a poll error
  // both give false.
  bool readable(int client, int milliseconds) {
    pollfd wait{client, POLLIN, 0};
    return poll(&wait, 1, milliseconds) > 0;
  }
  // Reads up to and with the end mark; false when the client left.
  bool readUntil(int client, const std::string &mark, std::string *text) {
    for (;;) {
      if (std::size_t end = buffer_.find(mark); end != std::string::npos) {
        *text = buffer_.substr(0, end);
        buffer_.erase(0, end + mark.size());
        return true;
      }
      char chunk[4096];
      if (!readable(client, kWaitMs))
        return false;
      ssize_t got = recv(client, chunk, sizeof chunk, 0);
      // A result of zero (the client closed) or of a negative value (an error) both end the read.
      if (got <= 0)
        return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Accepts one client and answers step by step. Step 0 is the greeting, sent without waiting for
  // input; every later step first reads the client's line and then sends that step's pieces.
  void serve() {
    if (!readable(listener_, kWaitMs))
      return;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      return;
    const int noDelay = 1;
    // Nagle's algorithm is turned off so that each piece goes out on its own instead of being
    // merged with the next one.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    for (std::size_t step = 0; step < replies_.size(); ++step) {
      std::string received;
      // Step 5 is the message, which ends with a line of one dot.
      if (step > 0 && !readUntil(client, step == 5 ? "\r\n.\r\n" : "\r\n", &received))
        break;
      // Step 5 stores the message text; every other step after the greeting records a command
      // line.
      if (step == 5)
        message_ = received;
      else if (step > 0)
        commands_.push_back(received);
      for (std::size_t piece = 0; piece < replies_[step].size(); ++piece) {
        // Before every piece after the first, a byte already buffered, or one arriving within the
        // pause, means the client answered before the reply was complete.
        if (piece > 0 && (!buffer_.empty() || readable(client, kPauseMs)))
          spokeEarly_ = true;
        const std::string &text = replies_[step][piece];
        // A short or failed send skips only the rest of this reply's pieces; the loop still goes
        // on to the next step.
        if (send(client, text.data(), text.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(text.size()))
          break;
      }
    }
    // Whatever else comes until the client closes.
    std::string rest;
    // Anything the client sends after the last reply is also recorded, until it closes or the wait
    // runs out.
    while (readUntil(client, "\r\n", &rest))
      commands_.push_back(rest);
    close(client);
  }

  std::vector<Pieces> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Holds received bytes not yet consumed. It is shared by readUntil() and the check for early
  // speech, and only the serving thread touches it.
  std::string buffer_;
  std::vector<std::string> commands_;
  std::string message_;
  bool spokeEarly_ = false;
};

// A reply in several packets is read whole before the client goes on: a
// greeting of several lines, a reply to HELO of several lines, a reply cut
// in its code. A server that sends each reply in one piece sees the same
// dialogue.
TEST_F(SmtpClient, RepliesInPiecesAreReadWhole) {
  using Pieces = PiecewiseServer::Pieces;
  // One reply per server step, in the server's order, each sent whole; each case replaces the
  // reply of a single step.
  const std::vector<Pieces> plain = {{"220 mail.example ready\r\n"},
                                     {"250 mail.example\r\n"},
                                     {"250 sender ok\r\n"},
                                     {"250 recipient ok\r\n"},
                                     {"354 go ahead\r\n"},
                                     {"250 queued\r\n"},
                                     {"221 bye\r\n"}};
  struct Case {
    const char *name;
    std::size_t step;
    Pieces pieces;
  } cases[] = {
      {"one piece each", 0, plain[0]},
      {"greeting of two lines in two pieces", 0, {"220-mail.example ESMTP\r\n", "220 ready\r\n"}},
      {"greeting cut within a line", 0, {"220-mail.example ES", "MTP\r\n220 ready\r\n"}},
      {"HELO reply of three lines in three pieces",
       1,
       {"250-mail.example\r\n", "250-SIZE 10240000\r\n", "250 HELP\r\n"}},
      {"MAIL reply cut in its code", 2, {"25", "0 sender ok\r\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pieces> replies = plain;
    replies[c.step] = c.pieces;
    PiecewiseServer server(replies);
    // The HELO name "h" passed here is what the expected HELO command echoes.
    EXPECT_EQ(vlTRNotify_SMTPConnectAndSend("127.0.0.1", "h", server.port(), "s@x", "a@x",
                                            "Subject line", "Body text", nullptr),
              1)
        << log();
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"HELO h", "MAIL FROM: <s@x>",
                                                           "RCPT TO: <a@x>", "DATA", "QUIT"}));
    // The client must wait for the final line of a multi-line reply, and for a complete line,
    // before it sends its next command.
    EXPECT_FALSE(server.clientSpokeEarly()) << "the client answered half a reply";
    // The message the server stored must contain the blank line that separates the header from the
    // body.
    EXPECT_NE(server.message().find("\r\n\r\nBody text"), std::string::npos) << server.message();
    EXPECT_FALSE(vlTRNotify_HasConnection());
  }
}

// The server sends nothing at all for the greeting. The bounds from 9 to 15 seconds bracket a
// ten-second wait; connect then returns 0 and leaves no connection.
TEST_F(SmtpClient, SilentServerTimesOutAfterTenSeconds) {
  SmtpTestServer server;
  server.failAt("greeting", 1, "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vlTRNotify_SMTPConnect("127.0.0.1", "h", server.port()), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(15));
  EXPECT_FALSE(vlTRNotify_HasConnection());
  EXPECT_NE(log().find("timed out waiting for an initial response"), std::string::npos);
}

} // namespace
