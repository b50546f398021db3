// The SMTP client. In the plain dialogue only a reply's code is examined;
// the extended dialogue (smtp_opening.cpp) reads its extensions too. Both
// read whole replies (smtp_connection.h). A failure is logged where it
// happens, with the last command and reply.
#include "network/smtp_client.h"

#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "network/smtp_connection.h"
#include "network/smtp_message.h"
#include "network/smtp_opening.h"
#include "network/vlTRIP.h"
#include "system/sysinfo.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

using namespace vltr::smtp;

namespace {

constexpr int kConnectWaitSeconds = 6;
constexpr std::size_t kCommandLimit = 999;

// Both a null pointer and an empty std::function are skipped; calling an empty one would throw
// std::bad_function_call.
void progressLine(const vltr::ProgressList *progress, const std::string &line) {
  if (progress != nullptr && *progress)
    (*progress)(line);
}

// The pieces of a recipient list: split at "," and line feeds, empty pieces
// dropped, leading blanks of each piece skipped.
std::vector<std::string> recipientPieces(const std::string &list) {
  // Only spaces are skipped, and only leading ones; tabs and trailing blanks stay. For "a@x,
  // b@y,,\n c@z" the pieces are "a@x", "b@y" and "c@z". A piece of blanks alone, as in ", ,",
  // gives an empty string rather than nothing.
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of(",\n", at);
    if (end == std::string::npos)
      end = list.size();
    if (end > at) {
      std::size_t first = list.find_first_not_of(' ', at);
      pieces.push_back(first < end ? list.substr(first, end - first) : std::string());
    }
    at = end + 1;
  }
  return pieces;
}

// "MAIL FROM: <x>" as the plain dialogue has always sent it (a text that
// begins with "<" unchanged), or "MAIL FROM:<x>" as RFC 5321 writes it.
std::string addressCommand(const std::string &command, const std::string &address, bool extended) {
  // Each caller passes command with its colon. Plain: both "a@x" and "<a@x>" give "MAIL FROM:
  // <a@x>". Extended: whatever BareAddress returns is wrapped in angle brackets with no space.
  if (extended)
    return command + "<" + BareAddress(address) + ">";
  if (!address.empty() && address.front() == '<')
    return command + " " + address;
  return command + " <" + address + ">";
}

// A Message-ID left part that no other message shares.
std::string uniqueMessageId(std::time_t now) {
  // Each thread seeds its own generator once from random_device, so threads share no state and
  // need no lock. The text is 16 hex digits, a dot and the decimal time, e.g.
  // "000000000000001f.12345", which always fits in 64 bytes.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char text[64];
  std::snprintf(text, sizeof text, "%016llx.%lld", static_cast<unsigned long long>(random()),
                static_cast<long long>(now));
  return text;
}

// One message exchange on the open connection; keeps the last command, the
// last reply and the code of the failure for the report.
class Exchange {
public:
  // Sends the command and checks the reply's code.
  bool step(const std::string &command, const char *expected) {
    // The command is recorded before it is sent, so a failed send still reports it. It is cut to
    // 999 bytes to bound the log lines.
    lastCommand_ = command.substr(0, kCommandLimit);
    if (!send(command))
      return false;
    return expect(expected);
  }

  bool send(const std::string &command) {
    code_ = SendCommand(command, command);
    // code_ holds the transport code for the report; 0 means success.
    return code_ == 0;
  }

  bool sendText(const std::string &text) {
    code_ = SendMessageText(text);
    return code_ == 0;
  }

  bool expect(const char *expected) {
    code_ = ReceiveReply(&lastReply_);
    if (code_ != 0)
      return false;
    // A reply with the wrong code is marked kBadReply. This tells a refusal apart from a transport
    // error, and only a refusal of MAIL FROM leads to the sender warning.
    if (CheckSMTPResponse(lastReply_, expected))
      return true;
    code_ = kBadReply;
    return false;
  }

  // Lets the caller record a label in place of a text that is not a command, such as the message
  // data.
  void setCommand(const std::string &command) { lastCommand_ = command.substr(0, kCommandLimit); }
  const std::string &lastCommand() const { return lastCommand_; }
  const std::string &lastReply() const { return lastReply_; }
  int code() const { return code_; }

private:
  std::string lastCommand_;
  std::string lastReply_;
  int code_ = 0;
};

// A server that refuses a sender that is not a mail address says little
// about why; the administrator is told which setting holds it.
void warnAboutSender(const std::string &sender) {
  const Connection &connection = ThreadConnection();
  const std::string address = BareAddress(sender);
  // When the sender already passes as a mail address, the server refused it for some other reason,
  // so there is nothing useful to add.
  if (IsMailAddress(address))
    return;
  const std::string &setting = connection.options.senderSetting;
  LogWarning("vlTRNotify_SMTPSend", "The SMTP server " + connection.server +
                                        " refused the sender " + address +
                                        ", which is not a mail address. Set " +
                                        (setting.empty() ? std::string("the sender") : setting) +
                                        " to a mail address that the server accepts");
}

} // namespace

bool vlTRNotify_HasConnection() {
  // A handle of 0 never names a connection, because registerConnection returns 0 only when no
  // handle is free.
  return ThreadConnection().handle != 0;
}

int CheckSMTPResponse(const std::string &reply, const std::string &expectedCode) {
  // Not a C-string comparison: a reply may carry zero bytes, which would end
  // one early.
  if (vltr::ascii::startsWithIgnoringCase(reply, expectedCode))
    return 1;
  // A reply longer than 50 bytes is shown as its first 49; a reply of exactly 50 is shown whole.
  std::string shown = reply.size() > 50 ? reply.substr(0, 49) : reply;
  LogError("CheckSMTPResponse", "An error occurred during an SMTP transmission. Response "
                                "expected: " +
                                    expectedCode + ", response received " + shown);
  return 0;
}

int vlTRNotify_SMTPConnect(const std::string &server, const std::string &heloName, int port,
                           const vltr::SmtpOptions &options) {
  const char *function = "vlTRNotify_SMTPConnect";
  // A thread holds at most one connection, so an old one is closed before a new one opens.
  if (ThreadConnection().handle != 0) {
    LogWarning(function, "An existing SMTP connection already exists. It will be disconnected");
    vlTRNotify_SMTPDisconnect();
  }
  VLIPHANDLE handle = 0;
  int code = vlIP_Connect(&handle, server, port, kConnectWaitSeconds);
  if (code != 0) {
    vlLog_Line(kLogError, kModule, function, "ssl",
               "Unable to send SMTP message as a connection to the target server ", server,
               " could not be established. Error ", code);
    return 0;
  }
  Connection &connection = ThreadConnection();
  // The handle is stored before any reply is read, so every failure below can close it with
  // CloseConnection, which takes no arguments.
  connection.handle = handle;
  connection.server = server;
  connection.options = options;
  if (WantsExtendedDialogue(options, port)) {
    // On failure the extended dialogue leaves the connection open, and it is closed here.
    if (OpenExtendedDialogue(server, heloName, SecurityFor(options, port), options))
      return 1;
    CloseConnection();
    return 0;
  }

  const std::string failedPrefix =
      "Unable to send SMTP message as the connection to the target server " + server;
  std::string reply;
  code = ReceiveReply(&reply);
  if (code != 0) {
    if (code == VLIP_TIMEOUT)
      LogError(function, failedPrefix + " timed out waiting for an initial response");
    else
      vlLog_Line(kLogError, kModule, function, "ssl", failedPrefix.c_str(),
                 " failed with the error ", code);
    CloseConnection();
    return 0;
  }
  // The plain dialogue compares the code exactly and does not call CheckSMTPResponse. A reply
  // shorter than three bytes compares unequal and fails.
  if (reply.compare(0, 3, "220") != 0) {
    CloseConnection();
    LogError(function, failedPrefix + " failed with the unexpected response " + reply);
    return 0;
  }
  // The command is cut to 997 bytes, so with CRLF the line is at most 999.
  std::string helo = ("HELO " + heloName).substr(0, kCommandLimit - 2) + "\r\n";
  if (SendCommand(helo, helo) != 0) {
    LogError(function, "Unable to send SMTP message as the connection to the target server " +
                           server +
                           " could not be established. The first greeting was not accepted by "
                           "the Server");
    CloseConnection();
    return 0;
  }
  code = ReceiveReply(&reply);
  if (code != 0) {
    CloseConnection();
    vlLog_Line(kLogError, kModule, function, "ssl", failedPrefix.c_str(), " failed with the error ",
               code);
    return 0;
  }
  if (reply.compare(0, 3, "250") != 0) {
    CloseConnection();
    LogError(function, failedPrefix + " failed with the unexpected response " + reply);
    return 0;
  }
  return 1;
}

int vlTRNotify_SMTPDisconnect() {
  const char *function = "vlTRNotify_SMTPDisconnect";
  Connection &connection = ThreadConnection();
  if (connection.handle == 0) {
    LogError(function, "Unable to disconnect. No SMTP connection exists");
    return 0;
  }
  // The TLS layer, when present, is closed before the connection under it.
  if (connection.tls)
    connection.tls->close();
  int code = CloseConnection();
  if (code != 0) {
    vlLog_Line(kLogError, kModule, function, "sl",
               "An error occurred whilst disconnecting from the SMTP server. Error ", code);
    return 0;
  }
  return 1;
}

int vlTRNotify_SMTPSend(const std::string &sender, const std::string &recipients,
                        const std::string &subject, const std::string &body, std::string *errorText,
                        std::size_t errorTextSize) {
  const char *function = "vlTRNotify_SMTPSend";
  const Connection &connection = ThreadConnection();
  if (connection.handle == 0) {
    LogError(function, "Unable to send SMTP message. No SMTP connection exists");
    return 0;
  }
  // An empty subject is allowed; the sender, the recipients and the body are not.
  if (sender.empty() || recipients.empty() || body.empty()) {
    LogError(function, "Unable to send SMTP message. One or more incoming parameters have not "
                       "been specified");
    return 0;
  }

  const bool extended = connection.extended;
  Exchange exchange;
  // Every failing step returns false from this lambda, so the report below is written in one
  // place.
  auto run = [&]() -> bool {
    // An all-blank sender becomes empty.
    std::size_t firstNonBlank = sender.find_first_not_of(' ');
    std::string trimmedSender =
        firstNonBlank == std::string::npos ? std::string() : sender.substr(firstNonBlank);
    const std::time_t now = std::time(nullptr);
    // Built first: whether it needs 8BITMIME belongs in MAIL FROM.
    BuiltMessage message =
        BuildMessage({recipients, trimmedSender, subject, body}, connection.extensions.eightBitMime,
                     now, uniqueMessageId(now), vltr::computerName());
    std::string mailFrom = addressCommand("MAIL FROM:", trimmedSender, extended);
    if (message.eightBit)
      mailFrom += " BODY=8BITMIME";
    if (!exchange.step(mailFrom + "\r\n", "250")) {
      if (exchange.code() == kBadReply)
        warnAboutSender(trimmedSender);
      return false;
    }

    std::vector<std::string> pieces = recipientPieces(recipients);
    // recipients is non-empty at this point, so only a list of separators alone, such as ",\n,",
    // can leave no pieces.
    if (pieces.empty()) {
      LogError(function, "Cannot send mail as there are no valid recipients");
      return false;
    }
    // The first refused recipient ends the message: no further RCPT, no DATA.
    for (const std::string &piece : pieces) {
      if (!exchange.step(addressCommand("RCPT TO:", piece, extended) + "\r\n", "250"))
        return false;
    }
    if (!exchange.step("DATA\r\n", "354"))
      return false;

    // The log then names the message by its subject line rather than by the whole body.
    exchange.setCommand(message.subjectLine + "\r\n\r\n");
    if (!exchange.sendText(message.data))
      return false;
    // The message text is not a command, so it is sent and its 250 is read in two steps.
    if (!exchange.expect("250"))
      return false;
    // A QUIT that is not answered with 221 fails the whole send, even though the message was
    // already accepted.
    return exchange.step("QUIT\r\n", "221");
  };
  if (run())
    return 1;

  if (!exchange.lastCommand().empty())
    LogError(function,
             "Unable to send SMTP message. The original request was " + exchange.lastCommand());
  if (errorText != nullptr && errorTextSize > 0) {
    // Only a buffer of more than 99 bytes gets the server's code and reply. The text is cut to
    // errorTextSize - 1 bytes, so the 1999 passed by vlTRNotify_SMTPConnectAndSend allows 1998.
    std::string text = errorTextSize > 99
                           ? "Unable to send the requested e-mail. The server's last response (" +
                                 std::to_string(exchange.code()) + ") was " + exchange.lastReply()
                           : std::string("Unable to send the requested e-mail");
    *errorText = text.substr(0, errorTextSize - 1);
  }
  // When the failure is local, as with no recipients, the code is the 0 left by the last step and
  // the reply is that step's reply.
  LogError(function, "Unable to send SMTP message. The server's response (" +
                         std::to_string(exchange.code()) + ") was " + exchange.lastReply());
  return 0;
}

int vlTRNotify_SMTPConnectAndSend(const std::string &server, const std::string &heloName, int port,
                                  const std::string &sender, const std::string &recipients,
                                  const std::string &subject, const std::string &body,
                                  const vltr::ProgressList *progress,
                                  const vltr::SmtpOptions &options) {
  const char *function = "vlTRNotify_SMTPConnectAndSend";
  if (ThreadConnection().handle != 0) {
    LogWarning(function, "An existing SMTP connection already exists. It will be disconnected");
    vlTRNotify_SMTPDisconnect();
  }
  progressLine(progress, "Connecting to the SMTP server ...");
  if (!vlTRNotify_SMTPConnect(server, heloName, port, options)) {
    LogError(function, "Unable to connect to the SMTP Server " + server);
    progressLine(progress, "Error: Unable to connect to the SMTP server ...");
    progressLine(progress,
                 "Please check the server name, port number, that the SMTP service is running "
                 "and is ");
    progressLine(progress, "available over the network.");
    return 0;
  }
  progressLine(progress, "Sending the SMTP (e-mail) message ...");
  std::string errorText;
  // 1999 leaves room for the detailed error text, which needs more than 99 bytes.
  if (vlTRNotify_SMTPSend(sender, recipients, subject, body, &errorText, 1999)) {
    progressLine(progress, "The e-mail was sent successfully ...");
    // A failed disconnect after a delivered message still returns 0.
    if (!vlTRNotify_SMTPDisconnect()) {
      LogWarning(function, "Unable to disconnect SMTP connection to server " + server);
      return 0;
    }
    return 1;
  }
  LogError(function, "An error occurred sending SMTP message to the Server " + server);
  // The result is ignored here, since the send has already failed and been logged.
  vlTRNotify_SMTPDisconnect();
  progressLine(progress, "Error: Unable to send the SMTP (e-mail) message ...");
  progressLine(progress, "Please check the Velorin log file for more information on this error.");
  return 0;
}
