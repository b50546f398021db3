// The thread's SMTP connection: sending, receiving replies, closing.
#include "network/smtp_connection.h"

#include "foundation/vlTRLog.h"

#include <chrono>

namespace vltr::smtp {

namespace {

// Cap on how much unparseable inbound text becomes the reply string; the log line shows only its
// first 200 bytes.
constexpr std::size_t kShownReply = 999;

// One connection per thread: every function in this file works on the calling thread's copy, so
// threads never share a handle, TLS channel or inbound buffer.
thread_local Connection t_connection;

void logDetail(const std::string &text) {
  vlLog_Line(kLogDetail, kModule, "SMTPDialogue", "s", text);
}

// Without the line end, which the log adds itself.
std::string trimmedLine(const std::string &text) {
  // Strips only trailing CR and LF: "250 OK\r\n" gives "250 OK", and text made only of line ends
  // gives an empty string; line ends inside a multi-line reply stay.
  std::size_t end = text.find_last_not_of("\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Appends what arrives within seconds to the connection's inbound text.
int receiveMore(Connection &connection, int seconds) {
  // With TLS active the channel reads and decrypts into inbound itself; reading the socket
  // directly would append ciphertext.
  if (connection.tls)
    return connection.tls->receive(&connection.inbound, seconds);
  char chunk[4096];
  std::size_t count = 0;
  // Bytes are appended only on success; any other code goes back unchanged, with inbound as it
  // was.
  int code = vlIP_Receive(connection.handle, chunk, sizeof chunk, &count, seconds);
  if (code == VLIP_OK)
    connection.inbound.append(chunk, count);
  return code;
}

// One whole reply of the extended dialogue.
int receiveWholeReply(Connection &connection, std::string *reply) {
  using Clock = std::chrono::steady_clock;
  // The deadline covers the whole reply, not each packet, so a server sending a byte at a time is
  // still cut off after kReplyWaitSeconds.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kReplyWaitSeconds);
  for (;;) {
    // TakeReply erases a complete reply from inbound and parses it into lastReply; on any other
    // status it leaves inbound as it is.
    switch (TakeReply(connection.inbound, &connection.lastReply)) {
    case ReplyStatus::Complete:
      *reply = connection.lastReply.raw;
      return VLIP_OK;
    case ReplyStatus::Malformed:
    case ReplyStatus::TooLong:
      *reply = connection.inbound.substr(0, kShownReply);
      // After a malformed or oversized reply the buffered rest cannot be resynchronised, so it is
      // dropped; the caller gets at most kShownReply bytes of it.
      connection.inbound.clear();
      LogError("SMTPDialogue",
               "The SMTP server " + connection.server +
                   " sent a reply that is malformed or too long: " + reply->substr(0, 200));
      return kBadReply;
    case ReplyStatus::NeedMore:
      break;
    }
    // Adding 999 ms before truncating rounds up to whole seconds: 2.3 s left waits 3 s, and only
    // under a millisecond left gives 0 and ends the wait.
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now() +
                                                                 std::chrono::milliseconds(999));
    if (left.count() <= 0)
      return VLIP_TIMEOUT;
    int code = receiveMore(connection, static_cast<int>(left.count()));
    if (code != VLIP_OK)
      return code;
  }
}

// One whole reply of the plain dialogue. A piece that nothing follows
// within the wait, or before the server closes, is the reply as it came:
// the plain dialogue has always taken the piece it received.
int receivePlainReply(Connection &connection, std::string *reply) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kReplyWaitSeconds);
  for (;;) {
    if (TakePlainReply(connection.inbound, reply) == ReplyStatus::Complete)
      return VLIP_OK;
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now() +
                                                                 std::chrono::milliseconds(999));
    int code =
        left.count() <= 0 ? VLIP_TIMEOUT : receiveMore(connection, static_cast<int>(left.count()));
    if (code == VLIP_OK)
      continue;
    // A timeout or error with nothing buffered goes back as is; otherwise the buffered piece, up
    // to kPlainReplyBytes, becomes the reply with VLIP_OK, and the rest waits for the next call.
    if (connection.inbound.empty())
      return code;
    *reply = connection.inbound.substr(0, kPlainReplyBytes);
    connection.inbound.erase(0, reply->size());
    return VLIP_OK;
  }
}

} // namespace

Connection &ThreadConnection() {
  return t_connection;
}

void LogError(const char *function, const std::string &text) {
  vlLog_Line(kLogError, kModule, function, "s", text);
}

void LogWarning(const char *function, const std::string &text) {
  vlLog_Line(kLogWarning, kModule, function, "s", text);
}

int SendCommand(const std::string &text, const std::string &shown) {
  Connection &connection = t_connection;
  logDetail("Sent to " + connection.server + ": " + trimmedLine(shown));
  if (connection.tls)
    return connection.tls->send(text);
  return vlIP_Send(connection.handle, text, 1);
}

int SendMessageText(const std::string &text) {
  Connection &connection = t_connection;
  logDetail("Sent to " + connection.server + ": the message text, " + std::to_string(text.size()) +
            " bytes");
  if (connection.tls)
    return connection.tls->send(text);
  return vlIP_Send(connection.handle, text, 1);
}

int ReceiveReply(std::string *reply) {
  Connection &connection = t_connection;
  // Cleared so a failed receive leaves no earlier text behind; only a bad extended reply fills in
  // what came.
  reply->clear();
  int code = connection.extended ? receiveWholeReply(connection, reply)
                                 : receivePlainReply(connection, reply);
  if (code == VLIP_OK)
    logDetail("Received from " + connection.server + ": " + trimmedLine(*reply));
  return code;
}

int CloseConnection() {
  Connection &connection = t_connection;
  // Disconnect first, since resetting the struct zeroes the handle; the reset also destroys the
  // TLS channel and clears inbound, flags, extensions and options for the thread's next
  // connection.
  int code = vlIP_Disconnect(connection.handle);
  connection = Connection();
  return code;
}

} // namespace vltr::smtp
