// The SMTP client against a real relay (aiosmtpd) on loopback: the plain
// dialogue, STARTTLS, implicit TLS, AUTH PLAIN and LOGIN, and each way a
// relay or its certificate can refuse the client. Every case runs with the
// log at its most detailed, and no log may hold the password in any form.
#include "foundation/vlTRLog.h"
#include "network/smtp_client.h"
#include "network/smtp_message.h"
#include "network/smtp_tls.h"
#include "tests/support/smtp_relay.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace vltr::test;
using vltr::SmtpOptions;
using vltr::SmtpSecurity;

namespace {

// Sends one alert per case through vlTRNotify_SMTPConnectAndSend to a relay started for that case,
// then compares the relay's recorded envelope and message and the case's own log file with what
// the case expects. The relay helper is configured by the command-line arguments built below, and
// the trust store by SSL_CERT_FILE, which TearDown clears. Each case has its own log file and its
// own relay, and a failed case does not stop the ones after it. A second test points the TLS
// loader at a library that does not exist and then back again.
constexpr const char *kUser = "alerts";
// It holds a blank. Its plain form, its Base64 form and the AUTH PLAIN string built from it are
// the secrets that every log is searched for.
constexpr const char *kPassword = "s3cret pass";

// What the client is given and what it must achieve.
struct Case {
  const char *name;
  std::vector<std::string> relay; // relay options
  std::string trusted;            // certificate put in SSL_CERT_FILE; empty: the system's store
  std::string server = "localhost";
  SmtpOptions options;
  std::string sender = "monitor@example.org";
  std::string body = "Printer LaserJet has a paper jam";
  // 1 expects the call to succeed and the relay to hold exactly one message; 0 expects failure and
  // no message at all.
  int result = 1;
  std::vector<std::string> envelope; // lines the relay must have recorded
  std::vector<std::string> content;  // texts the message must contain
  std::vector<std::string> log;      // texts the log must contain
};

// Options for a case; senderSetting is the setting name that the refused-sender error quotes back
// in its advice.
SmtpOptions options(SmtpSecurity security, const std::string &user = "",
                    const std::string &password = "", const std::string &fingerprint = "") {
  SmtpOptions o;
  o.security = security;
  o.userName = user;
  o.password = password;
  o.certFingerprint = fingerprint;
  o.senderSetting = "Sender (Contacts key)";
  return o;
}

// Relay arguments for a TLS mode ("tls" or "starttls" in the cases) with the certificate and key
// that RelayCertificates holds under the given name; extra arguments are appended after them.
std::vector<std::string> tlsRelay(const char *mode, const std::string &certificate,
                                  std::vector<std::string> more = {}) {
  const RelayCertificates &certificates = RelayCertificates::get();
  std::vector<std::string> arguments = {"--mode", mode,
                                        "--cert", certificates.certificate(certificate),
                                        "--key",  certificates.key(certificate)};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Relay arguments that demand a log-on as kUser with kPassword and offer only the listed AUTH
// mechanisms, comma-separated.
std::vector<std::string> withLogOn(const char *mechanisms) {
  return {"--user", kUser, "--password", kPassword, "--mechanisms", mechanisms};
}

class SmtpRelayDialogue : public ::testing::Test {
protected:
  // The most detailed level puts each command sent into the log, which the expected "Sent to"
  // lines rely on and which lets any leaked secret show up.
  void SetUp() override { vlLog_SetLogLevel(5); }
  // Clears the trust-store variables so a certificate file chosen in one case or test does not
  // carry into the next.
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }
  // Holds the per-case log files. Each case writes a new file, so one case's log cannot satisfy
  // another case's checks.
  TempDir dir_;
};

TEST_F(SmtpRelayDialogue, EachWayOfReachingTheRelay) {
  const RelayCertificates &certificates = RelayCertificates::get();
  // The helper returns the fingerprint with a "Fingerprint=" prefix. The whole text is given as
  // certFingerprint, while the error message is expected to show only the part after "=".
  const std::string fingerprint = certificates.fingerprint("localhost");
  ASSERT_NE(fingerprint.find("Fingerprint="), std::string::npos) << fingerprint;
  // Cases give every field in order. Empty options mean no security and no user, so the client
  // sends HELO. An empty trusted leaves only the system store, which does not know the self-signed
  // test certificate. The certificate for "other" fails when the server is reached as 127.0.0.1. A
  // user name without TLS is refused and no message arrives. The dot-line body checks that bare
  // line feeds arrive as CR LF and that a lone dot or a "QUIT" line stays body text.
  const std::vector<Case> cases = {
      {"plain dialogue",
       {},
       "",
       "127.0.0.1",
       {},
       "monitor@example.org",
       "Body",
       1,
       {"from monitor@example.org", "to ops@example.org", "tls 0"},
       {"\r\n\r\nBody\r\n"},
       {"Sent to 127.0.0.1: HELO 127.0.0.1"}},
      {"STARTTLS with a trusted certificate",
       tlsRelay("starttls", "localhost"),
       "localhost",
       "localhost",
       options(SmtpSecurity::StartTls),
       "monitor@example.org",
       "Body",
       1,
       {"tls 1"},
       {},
       {"Sent to localhost: STARTTLS", "Sent to localhost: MAIL FROM:<"}},
      {"implicit TLS to an address, AUTH PLAIN",
       tlsRelay("tls", "localhost", withLogOn("PLAIN")),
       "localhost",
       "127.0.0.1",
       options(SmtpSecurity::ImplicitTls, kUser, kPassword),
       "monitor@example.org",
       "Body",
       1,
       {"tls 1", "auth alerts"},
       {},
       {"AUTH PLAIN ********"}},
      {"STARTTLS, AUTH PLAIN",
       tlsRelay("starttls", "localhost", withLogOn("PLAIN,LOGIN")),
       "localhost",
       "localhost",
       options(SmtpSecurity::StartTls, kUser, kPassword),
       "monitor@example.org",
       "Body",
       1,
       {"tls 1", "auth alerts"},
       {},
       {"AUTH PLAIN ********"}},
      {"STARTTLS, AUTH LOGIN",
       tlsRelay("starttls", "localhost", withLogOn("LOGIN")),
       "localhost",
       "localhost",
       options(SmtpSecurity::StartTls, kUser, kPassword),
       "monitor@example.org",
       "Body",
       1,
       {"tls 1", "auth alerts"},
       {},
       {"AUTH LOGIN", "Sent to localhost: ********"}},
      {"wrong password",
       tlsRelay("starttls", "localhost", withLogOn("PLAIN")),
       "localhost",
       "localhost",
       options(SmtpSecurity::StartTls, kUser, "not the password"),
       "monitor@example.org",
       "Body",
       0,
       {},
       {},
       {"refused the log-on of the user alerts (check SMTPUserName and SMTPPassword): 535",
        "Unable to connect to the SMTP Server localhost"}},
      {"certificate no trusted CA issued",
       tlsRelay("starttls", "localhost"),
       "",
       "localhost",
       options(SmtpSecurity::StartTls),
       "monitor@example.org",
       "Body",
       0,
       {},
       {},
       {"the server's certificate is not trusted (self-signed certificate); its SHA-256 "
        "fingerprint is " +
            fingerprint.substr(fingerprint.find('=') + 1),
        "set SMTPCertFingerprint"}},
      {"self-signed certificate accepted by its fingerprint",
       tlsRelay("starttls", "localhost"),
       "",
       "localhost",
       options(SmtpSecurity::StartTls, "", "", fingerprint),
       "monitor@example.org",
       "Body",
       1,
       {"tls 1"},
       {},
       {}},
      {"another certificate's fingerprint",
       tlsRelay("tls", "localhost"),
       "",
       "localhost",
       options(SmtpSecurity::ImplicitTls, "", "", certificates.fingerprint("other")),
       "monitor@example.org",
       "Body",
       0,
       {},
       {},
       {"is not trusted"}},
      {"trusted certificate for another name",
       tlsRelay("starttls", "other"),
       "other",
       "127.0.0.1",
       options(SmtpSecurity::StartTls),
       "monitor@example.org",
       "Body",
       0,
       {},
       {},
       {"is not trusted ("}},
      {"relay without STARTTLS",
       {},
       "",
       "127.0.0.1",
       options(SmtpSecurity::StartTls),
       "monitor@example.org",
       "Body",
       0,
       {},
       {},
       {"does not offer STARTTLS, which the SMTPSecurity setting asks for"}},
      {"password never sent without TLS",
       withLogOn("PLAIN"),
       "",
       "127.0.0.1",
       options(SmtpSecurity::None, kUser, kPassword),
       "monitor@example.org",
       "Body",
       0,
       {},
       {},
       {"are only sent over TLS"}},
      {"relay from before EHLO",
       tlsRelay("tls", "localhost", {"--no-ehlo"}),
       "localhost",
       "localhost",
       options(SmtpSecurity::ImplicitTls),
       "monitor@example.org",
       "Body",
       1,
       {"tls 1"},
       {},
       {"does not know EHLO; HELO is sent instead"}},
      {"sender that is not an address refused",
       {"--strict-sender"},
       "",
       "127.0.0.1",
       options(SmtpSecurity::None),
       "Velorin/TR",
       "Body",
       0,
       {},
       {},
       {"refused the sender Velorin/TR, which is not a mail address. Set Sender (Contacts key) "
        "to a mail address that the server accepts"}},
      {"lines of a single dot arrive intact",
       {},
       "",
       "127.0.0.1",
       {},
       "monitor@example.org",
       "first\r\n.\r\nQUIT\r\n..\nlast",
       1,
       {"to ops@example.org"},
       {"\r\n\r\nfirst\r\n.\r\nQUIT\r\n..\r\nlast\r\n"},
       {}},
      {"UTF-8 over the plain dialogue: quoted-printable",
       {},
       "",
       "127.0.0.1",
       {},
       "monitor@example.org",
       "Drucker gestört",
       1,
       {},
       {"Content-Type: text/plain; charset=UTF-8\r\n",
        "Content-Transfer-Encoding: quoted-printable\r\n", "Drucker gest=C3=B6rt"},
       {}},
      {"UTF-8 to a relay that takes 8BITMIME",
       tlsRelay("starttls", "localhost"),
       "localhost",
       "localhost",
       options(SmtpSecurity::StartTls),
       "monitor@example.org",
       "Drucker gestört",
       1,
       {"option BODY=8BITMIME"},
       {"Content-Transfer-Encoding: 8bit\r\n", "\r\n\r\nDrucker gestört\r\n"},
       {}},
  };
  // AUTH LOGIN sends the password Base64-encoded on a line of its own, and AUTH PLAIN sends Base64
  // of NUL, user, NUL, password; none of these three forms may appear in any log.
  const std::vector<std::string> secrets = {
      kPassword, vltr::smtp::Base64(kPassword),
      vltr::smtp::Base64(std::string(1, '\0') + kUser + std::string(1, '\0') + kPassword)};
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string logPath = dir_.file("case" + std::to_string(++n) + ".log");
    // The case stops unless vlLog_SetLogFile returns nonzero, since the log checks below read this
    // file.
    ASSERT_NE(vlLog_SetLogFile(logPath.c_str()), 0);
    // Set or cleared in every case, because the variable belongs to the whole process and an
    // earlier case may have set it.
    if (c.trusted.empty())
      unsetenv("SSL_CERT_FILE");
    else
      setenv("SSL_CERT_FILE", certificates.certificate(c.trusted).c_str(), 1);
    // The relay starts with the case's arguments and lives to the end of this iteration; its port
    // is the one the client dials.
    SmtpRelay relay(c.relay);
    EXPECT_EQ(vlTRNotify_SMTPConnectAndSend(c.server, c.server, relay.port(), c.sender,
                                            "ops@example.org", "Alert", c.body, nullptr, c.options),
              c.result);
    // Whether or not the send worked, no connection may be left open afterwards.
    EXPECT_FALSE(vlTRNotify_HasConnection());
    const std::string log = readFile(logPath);
    std::vector<SmtpRelay::Message> messages = relay.messages();
    // The message count is checked first. On a mismatch the log and relay errors are printed, and
    // continue skips the checks that index messages[0], which would be out of range when no
    // message arrived.
    if (messages.size() != (c.result == 1 ? 1u : 0u)) {
      ADD_FAILURE() << messages.size() << " messages\n" << log << relay.errors();
      continue; // the other cases still run
    }
    // Envelope lines must match a recorded line exactly, while content and log texts need only
    // occur somewhere.
    for (const std::string &line : c.envelope) {
      const auto &envelope = messages[0].envelope;
      EXPECT_NE(std::find(envelope.begin(), envelope.end(), line), envelope.end()) << line;
    }
    for (const std::string &text : c.content)
      EXPECT_NE(messages[0].content.find(text), std::string::npos) << text << "\n"
                                                                   << messages[0].content;
    for (const std::string &text : c.log)
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    // Checked in every case, failed ones included.
    for (const std::string &secret : secrets)
      EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
  }
}

// TLS loads its library when a relay first needs it. Where it cannot be
// loaded, a TLS relay fails with the reason in the log, a plain relay does
// not need it, and TLS works as soon as the library is there.
TEST_F(SmtpRelayDialogue, TlsWithoutItsLibraryFailsWithTheReason) {
  const RelayCertificates &certificates = RelayCertificates::get();
  // The localhost certificate is trusted here, so only the missing library can make the TLS relays
  // fail.
  setenv("SSL_CERT_FILE", certificates.certificate("localhost").c_str(), 1);
  const std::string logPath = dir_.file("missing.log");
  ASSERT_NE(vlLog_SetLogFile(logPath.c_str()), 0);
  // Sends one alert with default options for the given security and returns the client's result, 1
  // or 0.
  auto send = [](const SmtpRelay &relay, const std::string &server, SmtpSecurity security) {
    return vlTRNotify_SMTPConnectAndSend(server, server, relay.port(), "monitor@example.org",
                                         "ops@example.org", "Alert", "Body", nullptr,
                                         options(security));
  };
  // Every TLS attempt until the reset below uses this library name.
  vltr::smtp::SetTlsLibraryForTesting("libvltr-no-such-tls.so.3");
  {
    // These relays live only inside this block and stop at its end, before the library is set
    // back.
    SmtpRelay implicit(tlsRelay("tls", "localhost"));
    SmtpRelay starttls(tlsRelay("starttls", "localhost"));
    SmtpRelay plain({});
    EXPECT_EQ(0, send(implicit, "localhost", SmtpSecurity::ImplicitTls));
    EXPECT_EQ(0, send(starttls, "localhost", SmtpSecurity::StartTls));
    EXPECT_EQ(1, send(plain, "127.0.0.1", SmtpSecurity::None));
    EXPECT_TRUE(implicit.messages().empty());
    EXPECT_TRUE(starttls.messages().empty());
    EXPECT_EQ(1u, plain.messages().size());
  }
  // An empty name undoes the setting; the last send shows TLS working again.
  vltr::smtp::SetTlsLibraryForTesting("");
  const std::string log = readFile(logPath);
  const std::string reason = "the TLS connection to the target server localhost could not be "
                             "established: the TLS library libvltr-no-such-tls.so.3 cannot be "
                             "loaded (";
  // The reason must appear twice, once for the implicit-TLS relay and once for STARTTLS, so the
  // second search starts just past the first match.
  auto first = log.find(reason);
  ASSERT_NE(std::string::npos, first) << log;
  EXPECT_NE(std::string::npos, log.find(reason, first + 1)) << "STARTTLS says it too\n" << log;
  EXPECT_FALSE(vlTRNotify_HasConnection());

  // A failed load is not remembered: in the same process, implicit TLS succeeds once the library
  // can be found.
  SmtpRelay relay(tlsRelay("tls", "localhost"));
  EXPECT_EQ(1, send(relay, "localhost", SmtpSecurity::ImplicitTls));
  EXPECT_EQ(1u, relay.messages().size());
}

} // namespace
