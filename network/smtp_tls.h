// TLS for the SMTP client, with OpenSSL (loaded when first needed), over a
// vlTRIP connection: the encrypted bytes pass through memory buffers and the
// connection's own send and receive, so every byte still goes through the
// TCP/IP library and its time-outs.
//
// A server's certificate is accepted when it chains to the system's CA store
// (honouring SSL_CERT_FILE and SSL_CERT_DIR) and names the server, or when
// its SHA-256 fingerprint is the one the administrator gave: the way to
// trust a relay's self-signed certificate without trusting every such one.
// The check runs after the handshake and before a byte of SMTP is sent.
#pragma once

#include "network/vlTRIP.h"

#include <memory>
#include <string>

namespace vltr::smtp {

class TlsChannel {
public:
  // Runs the client handshake on the connection and checks the server's
  // certificate. nullptr on failure, with the reason in *error.
  static std::unique_ptr<TlsChannel> Open(VLIPHANDLE handle, const std::string &server,
                                          const std::string &acceptedFingerprint, int waitSeconds,
                                          std::string *error);
  ~TlsChannel();
  TlsChannel(const TlsChannel &) = delete;
  TlsChannel &operator=(const TlsChannel &) = delete;

  // Sends the text encrypted; 0 or a vlTRIP code.
  int send(const std::string &text);
  // Appends what arrives within seconds (at least one byte on success); 0,
  // a vlTRIP code, or -EPROTO when the TLS layer fails.
  int receive(std::string *into, int seconds);
  // Tells the server the session ends (best effort; the connection stays open).
  void close();

private:
  struct Session;
  explicit TlsChannel(std::unique_ptr<Session> session);
  std::unique_ptr<Session> session_;
};

// Makes TLS load the named library instead of libssl.so.3 from now on; ""
// goes back to it. For tests of a host without the library.
void SetTlsLibraryForTesting(const std::string &file);

// A fingerprint as compared: its hex digits in upper case, separators
// dropped, and any "sha256 Fingerprint=" in front of them.
std::string NormaliseFingerprint(const std::string &text);

} // namespace vltr::smtp
