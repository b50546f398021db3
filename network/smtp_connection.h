// The calling thread's SMTP connection and the two ways of talking on it.
//
// Both dialogues read whole replies line by line within the bounds of
// smtp_reply.h and 10 seconds, however the server's packets cut them: a
// greeting of several lines may come in several packets, and TLS delivers
// replies in records. The plain dialogue takes what is no good reply as it
// came, for its code check to refuse. Every command and reply is written to
// the log at the detail level, except what would show a password: the
// caller passes what may be shown.
#pragma once

#include "network/smtp_client.h"
#include "network/smtp_reply.h"
#include "network/smtp_tls.h"
#include "network/vlTRIP.h"

#include <memory>
#include <string>

namespace vltr::smtp {

constexpr const char *kModule = "vlNotify.DLL";
constexpr int kReplyWaitSeconds = 10;
// The code of a reply with the wrong code, or one that is malformed.
constexpr int kBadReply = -1;

struct Connection {
  VLIPHANDLE handle = 0; // 0: none
  bool extended = false; // whole replies, line by line
  std::unique_ptr<TlsChannel> tls;
  std::string inbound; // received, not yet taken as a reply
  Reply lastReply;     // the last whole reply (extended dialogue)
  Extensions extensions;
  SmtpOptions options;
  std::string server;
};

// The calling thread's connection.
Connection &ThreadConnection();

// Sends a command; shown is what the log may show of it.
int SendCommand(const std::string &text, const std::string &shown);
// Sends the message text (logged by its size only).
int SendMessageText(const std::string &text);
// Receives the next reply into *reply; 0, a vlTRIP code, or kBadReply for
// an extended reply that is malformed or too long.
int ReceiveReply(std::string *reply);
// Closes the connection (without TLS close or QUIT) and forgets it; the
// vlTRIP result.
int CloseConnection();

// Log lines of the client.
void LogError(const char *function, const std::string &text);
void LogWarning(const char *function, const std::string &text);

} // namespace vltr::smtp
