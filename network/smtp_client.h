// The SMTP client of e-mail alerts, the summary report and the Alert
// Engine's SMTP files, one message per connection.
//
// Without options it speaks the plain dialogue it always has: HELO, no
// authentication, no encryption. Today's relays want more, so the options
// turn on the extended dialogue: EHLO (HELO when the server does not know
// it), STARTTLS or TLS from the first byte (always for port 465), and
// AUTH PLAIN or LOGIN with the relay's user name and password, which are
// only ever sent encrypted and never written to the log.
//
// The connection is the calling thread's own, so threads never share one and
// the client needs no lock. The configuration utility shows the steps in a
// progress list; the service passes none.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vltr {

// Receives the progress lines of one exchange (the utility's list).
using ProgressList = std::function<void(const std::string &line)>;

enum class SmtpSecurity {
  None,        // plain text (port 465 still gets implicit TLS)
  StartTls,    // the plain connection is turned into TLS with STARTTLS
  ImplicitTls, // TLS from the first byte
};

// "none" (or empty), "starttls" and "tls", without regard to case or
// surrounding blanks. False for anything else.
bool ParseSmtpSecurity(const std::string &text, SmtpSecurity *security);

struct SmtpOptions {
  SmtpSecurity security = SmtpSecurity::None;
  std::string userName; // empty: no AUTH
  std::string password;
  // SHA-256 fingerprint of a certificate accepted although no trusted CA
  // issued it (a relay's self-signed one); hex, colons allowed.
  std::string certFingerprint;
  // Where the administrator sets the sender, named in the warning when a
  // server refuses a sender that is not a mail address.
  std::string senderSetting;
};

} // namespace vltr

// Opens the calling thread's connection and completes the greeting and HELO
// (with options: EHLO, TLS and AUTH as they ask).
int vlTRNotify_SMTPConnect(const std::string &server, const std::string &heloName, int port,
                           const vltr::SmtpOptions &options = {});

// Closes the calling thread's connection.
int vlTRNotify_SMTPDisconnect();

// Sends one message on the open connection and ends it with QUIT.
// Recipients are separated by "," or line feeds. On failure *errorText
// receives a short explanation of at most errorTextSize - 1 bytes.
int vlTRNotify_SMTPSend(const std::string &sender, const std::string &recipients,
                        const std::string &subject, const std::string &body, std::string *errorText,
                        std::size_t errorTextSize);

// 1 when the reply begins with the expected code (without regard to case);
// otherwise logs the mismatch and returns 0.
int CheckSMTPResponse(const std::string &reply, const std::string &expectedCode);

// The whole exchange: connect, send, disconnect.
int vlTRNotify_SMTPConnectAndSend(const std::string &server, const std::string &heloName, int port,
                                  const std::string &sender, const std::string &recipients,
                                  const std::string &subject, const std::string &body,
                                  const vltr::ProgressList *progress = nullptr,
                                  const vltr::SmtpOptions &options = {});

// True when the calling thread holds a connection (for tests).
bool vlTRNotify_HasConnection();
