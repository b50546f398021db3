// The extended opening: TLS, greeting, EHLO or HELO, STARTTLS, AUTH.
//
// Credentials go only over TLS: a relay that offers AUTH on a plain
// connection would otherwise receive the password readable by anyone on the
// way. A log line never holds the password or its base64 form.
#include "network/smtp_opening.h"

#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "network/smtp_connection.h"
#include "network/smtp_message.h"

namespace vltr::smtp {

namespace {

// Port on which SecurityFor turns an unset security into implicit TLS.
constexpr int kImplicitTlsPort = 465;
constexpr int kHandshakeWaitSeconds = 10;
// Line limit for a command: hello keeps 999 - 7 = 992 bytes of the name, leaving room for "EHLO "
// and CR LF.
constexpr std::size_t kCommandLimit = 999;
constexpr const char *kFunction = "vlTRNotify_SMTPConnect";
// Logged in place of credentials and their base64 form.
constexpr const char *kHidden = "********";

std::string failedPrefix(const std::string &server) {
  return "Unable to send SMTP message as the connection to the target server " + server;
}

// Sends a command and receives its reply; false (logged) when either fails.
bool exchange(const std::string &server, const std::string &command, const std::string &shown,
              std::string *reply) {
  // The reply is awaited only if the send succeeded; kBadReply is not logged here because
  // receiving already logged it.
  int code = SendCommand(command, shown);
  if (code == VLIP_OK)
    code = ReceiveReply(reply);
  if (code == VLIP_OK)
    return true;
  if (code != kBadReply)
    vlLog_Line(kLogError, kModule, kFunction, "ssl", failedPrefix(server).c_str(),
               " failed with the error ", code);
  return false;
}

bool startTls(const std::string &server, const SmtpOptions &options) {
  Connection &connection = ThreadConnection();
  std::string error;
  // The handshake runs on the existing socket handle with the fingerprint from the options; on
  // success the channel carries all later sends and receives.
  connection.tls = TlsChannel::Open(connection.handle, server, options.certFingerprint,
                                    kHandshakeWaitSeconds, &error);
  if (connection.tls)
    return true;
  LogError(kFunction, "Unable to send SMTP message as the TLS connection to the target server " +
                          server + " could not be established: " + error);
  // The hint is added only when the TLS error text mentions a fingerprint.
  if (error.find("fingerprint") != std::string::npos)
    LogError(kFunction, "To trust this server's own certificate, set SMTPCertFingerprint to the "
                        "fingerprint above");
  return false;
}

// EHLO, or HELO when the server answers EHLO with an error.
bool hello(const std::string &server, const std::string &heloName) {
  Connection &connection = ThreadConnection();
  const std::string name = heloName.substr(0, kCommandLimit - 7);
  std::string reply;
  if (!exchange(server, "EHLO " + name + "\r\n", "EHLO " + name, &reply))
    return false;
  // The parsed code of lastReply decides, not the raw text; extensions come from the later lines
  // of the 250 reply.
  if (connection.lastReply.code == 250) {
    connection.extensions = ParseEhloReply(connection.lastReply);
    return true;
  }
  // Any EHLO reply other than 250 leads to HELO.
  vlLog_Line(kLogDetail, kModule, kFunction, "sss", "The target server ", server,
             " does not know EHLO; HELO is sent instead");
  if (!exchange(server, "HELO " + name + "\r\n", "HELO " + name, &reply))
    return false;
  if (connection.lastReply.code != 250) {
    LogError(kFunction, failedPrefix(server) + " failed with the unexpected response " + reply);
    return false;
  }
  // After HELO no extension is known, which also clears those of an earlier EHLO, so STARTTLS,
  // AUTH and 8BITMIME are not assumed.
  connection.extensions = Extensions();
  return true;
}

// Expects code in the reply just received, else logs the refusal.
bool expectCode(const std::string &server, int code, const std::string &what) {
  Connection &connection = ThreadConnection();
  // Checks lastReply, so it must follow the exchange whose reply it judges.
  if (connection.lastReply.code == code)
    return true;
  LogError(kFunction, "Unable to send SMTP message as the target server " + server + " refused " +
                          what + ": " + connection.lastReply.raw.substr(0, 200));
  return false;
}

bool logOn(const std::string &server, const SmtpOptions &options) {
  Connection &connection = ThreadConnection();
  // Credentials are refused on a connection without TLS, even when the server offers AUTH.
  if (!connection.tls) {
    LogError(kFunction, "Unable to send SMTP message to the target server " + server +
                            ": the SMTPUserName and SMTPPassword are only sent over TLS. Set "
                            "SMTPSecurity to starttls or tls");
    return false;
  }
  const std::string refused =
      "the log-on of the user " + options.userName + " (check SMTPUserName and SMTPPassword)";
  std::string reply;
  if (connection.extensions.authPlain) {
    // AUTH PLAIN sends NUL, user name, NUL and password as one base64 string; 235 means accepted.
    std::string credentials =
        Base64(std::string(1, '\0') + options.userName + std::string(1, '\0') + options.password);
    return exchange(server, "AUTH PLAIN " + credentials + "\r\n",
                    std::string("AUTH PLAIN ") + kHidden, &reply) &&
           expectCode(server, 235, refused);
  }
  if (connection.extensions.authLogin) {
    // AUTH LOGIN goes on at each step only on 334 and succeeds on 235; the && chain stops at the
    // first failed send or wrong code.
    return exchange(server, "AUTH LOGIN\r\n", "AUTH LOGIN", &reply) &&
           expectCode(server, 334, "AUTH LOGIN") &&
           exchange(server, Base64(options.userName) + "\r\n", kHidden, &reply) &&
           expectCode(server, 334, refused) &&
           exchange(server, Base64(options.password) + "\r\n", kHidden, &reply) &&
           expectCode(server, 235, refused);
  }
  LogWarning(kFunction, "The target server " + server +
                            " offers neither AUTH PLAIN nor AUTH LOGIN; the message is sent "
                            "without logging on as " +
                            options.userName);
  // Returning true lets the message go without a log-on, as the warning says.
  return true;
}

} // namespace

SmtpSecurity SecurityFor(const SmtpOptions &options, int port) {
  // Only None on 465 changes; an explicit StartTls on 465 stays StartTls.
  if (options.security == SmtpSecurity::None && port == kImplicitTlsPort)
    return SmtpSecurity::ImplicitTls;
  return options.security;
}

bool WantsExtendedDialogue(const SmtpOptions &options, int port) {
  // TLS of either kind, or a user name, needs the extended dialogue.
  return SecurityFor(options, port) != SmtpSecurity::None || !options.userName.empty();
}

bool OpenExtendedDialogue(const std::string &server, const std::string &heloName,
                          SmtpSecurity security, const SmtpOptions &options) {
  Connection &connection = ThreadConnection();
  // Set before any receive so that even the greeting is read as a whole, parsed reply.
  connection.extended = true;
  connection.options = options;
  // With implicit TLS the handshake comes first, since the greeting itself arrives encrypted.
  if (security == SmtpSecurity::ImplicitTls && !startTls(server, options))
    return false;

  std::string reply;
  int code = ReceiveReply(&reply);
  if (code != VLIP_OK) {
    // A timeout gets its own message; kBadReply was already logged while receiving.
    if (code == VLIP_TIMEOUT)
      LogError(kFunction, failedPrefix(server) + " timed out waiting for an initial response");
    else if (code != kBadReply)
      vlLog_Line(kLogError, kModule, kFunction, "ssl", failedPrefix(server).c_str(),
                 " failed with the error ", code);
    return false;
  }
  // Only a 220 greeting lets the opening go on.
  if (connection.lastReply.code != 220) {
    LogError(kFunction, failedPrefix(server) + " failed with the unexpected response " + reply);
    return false;
  }
  if (!hello(server, heloName))
    return false;

  if (security == SmtpSecurity::StartTls) {
    if (!connection.extensions.startTls) {
      LogError(kFunction, "Unable to send SMTP message as the target server " + server +
                              " does not offer STARTTLS, which the SMTPSecurity setting asks for");
      return false;
    }
    if (!exchange(server, "STARTTLS\r\n", "STARTTLS", &reply) ||
        !expectCode(server, 220, "STARTTLS"))
      return false;
    // Anything sent before the handshake would be taken as if it had come
    // encrypted: a man in the middle's way of injecting replies.
    if (!connection.inbound.empty()) {
      LogError(kFunction, "Unable to send SMTP message as the target server " + server +
                              " sent data before the TLS handshake");
      return false;
    }
    // EHLO is sent again inside TLS and replaces the extensions learned before, so AUTH is judged
    // by what the server offers over TLS.
    if (!startTls(server, options) || !hello(server, heloName))
      return false;
  }
  // Log-on happens only with a user name, and only after any STARTTLS has completed.
  if (!options.userName.empty() && !logOn(server, options))
    return false;
  return true;
}

} // namespace vltr::smtp

// Characters isBlank accepts are dropped anywhere and letters are lower-cased, so "STARTTLS" gives
// "starttls"; empty means None, and an unknown word returns false with *security unchanged.
bool vltr::ParseSmtpSecurity(const std::string &text, SmtpSecurity *security) {
  std::string word;
  for (char c : text)
    if (!vltr::ascii::isBlank(c))
      word += vltr::ascii::lower(c);
  if (word.empty() || word == "none")
    *security = SmtpSecurity::None;
  else if (word == "starttls")
    *security = SmtpSecurity::StartTls;
  else if (word == "tls")
    *security = SmtpSecurity::ImplicitTls;
  else
    return false;
  return true;
}
