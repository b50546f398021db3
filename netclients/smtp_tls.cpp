// The TLS channel of the SMTP client: OpenSSL with memory BIOs, driven by
// the vlTRIP connection underneath.
#include "netclients/smtp_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <chrono>

namespace vltr::smtp {

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds left until deadline, at least 1 while any time is left.
int secondsLeft(Clock::time_point deadline) {
  // Rounding up: 1500 ms left gives (1500 + 999) / 1000 = 2, and 1 ms gives 1. So no wait of 0
  // seconds is asked for while time remains, and fill() treats 0 as a time-out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0)
    return 0;
  return static_cast<int>((left.count() + 999) / 1000);
}

// The last OpenSSL error as text, the queue cleared.
std::string openSslError(const char *fallback) {
  // Only the oldest queued error is reported. The rest are cleared so that no later call reports
  // them as its own.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)
    return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// "AB:CD:..." of the certificate's SHA-256 digest.
std::string fingerprintOf(X509 *certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // On failure an empty text is returned, which Open never matches against a pinned fingerprint.
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
    return std::string();
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0)
      text += ':';
    // Each digest byte becomes two upper-case hex digits, high nibble first, joined by colons. A
    // 32-byte SHA-256 digest gives 95 characters.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xf];
  }
  return text;
}

} // namespace

// OpenSSL never touches the socket itself. It reads the server's bytes from incoming and leaves
// bytes for the server in outgoing. So each OpenSSL step is followed by flush(), and a want-read
// is answered by fill() through the vlTRIP handle.
struct TlsChannel::Session {
  VLIPHANDLE handle = 0;
  SSL_CTX *context = nullptr;
  SSL *ssl = nullptr;
  BIO *incoming = nullptr; // owned by ssl
  BIO *outgoing = nullptr; // owned by ssl

  // After SSL_set_bio, freeing ssl also frees both BIOs, so the BIOs are not freed here.
  ~Session() {
    if (ssl != nullptr)
      SSL_free(ssl);
    if (context != nullptr)
      SSL_CTX_free(context);
  }

  // Sends what OpenSSL has written for the server.
  int flush() {
    char chunk[16384];
    // Loops until the outgoing BIO is empty, because one step can leave more than 16384 bytes
    // pending. A send error stops the loop and is returned.
    while (BIO_ctrl_pending(outgoing) > 0) {
      int got = BIO_read(outgoing, chunk, sizeof chunk);
      if (got <= 0)
        break;
      int code = vlIP_SendBytes(handle, chunk, static_cast<std::size_t>(got));
      if (code != VLIP_OK)
        return code;
    }
    return VLIP_OK;
  }

  // Hands OpenSSL what the server sent within seconds.
  int fill(int seconds) {
    if (seconds <= 0)
      return VLIP_TIMEOUT;
    char chunk[16384];
    std::size_t count = 0;
    // Makes one receive of up to 16384 bytes. Receiving zero bytes still returns VLIP_OK, so the
    // caller simply runs OpenSSL again.
    int code = vlIP_Receive(handle, chunk, sizeof chunk, &count, seconds);
    if (code != VLIP_OK)
      return code;
    if (count > 0)
      BIO_write(incoming, chunk, static_cast<int>(count));
    return VLIP_OK;
  }
};

TlsChannel::TlsChannel(std::unique_ptr<Session> session) : session_(std::move(session)) {}

TlsChannel::~TlsChannel() = default;

std::unique_ptr<TlsChannel> TlsChannel::Open(VLIPHANDLE handle, const std::string &server,
                                             const std::string &acceptedFingerprint,
                                             int waitSeconds, std::string *error) {
  auto session = std::make_unique<Session>();
  session->handle = handle;
  // Cleared first, so that openSslError reports an error from this call and not an older one.
  ERR_clear_error();
  session->context = SSL_CTX_new(TLS_client_method());
  if (session->context == nullptr) {
    *error = openSslError("no TLS context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(session->context, TLS1_2_VERSION);
  // The chain is checked after the handshake, where a pinned fingerprint
  // can still accept what the CA store does not.
  SSL_CTX_set_verify(session->context, SSL_VERIFY_NONE, nullptr);
  if (SSL_CTX_set_default_verify_paths(session->context) != 1) {
    *error = openSslError("the system's CA store cannot be read");
    return nullptr;
  }
  session->ssl = SSL_new(session->context);
  session->incoming = BIO_new(BIO_s_mem());
  session->outgoing = BIO_new(BIO_s_mem());
  if (session->ssl == nullptr || session->incoming == nullptr || session->outgoing == nullptr) {
    BIO_free(session->incoming);
    BIO_free(session->outgoing);
    *error = openSslError("no TLS session");
    return nullptr;
  }
  SSL_set_bio(session->ssl, session->incoming, session->outgoing);
  X509_VERIFY_PARAM *parameters = SSL_get0_param(session->ssl);
  // An address is checked against the certificate's IP entries, a name
  // against its DNS names (and sent as the server name indication).
  if (X509_VERIFY_PARAM_set1_ip_asc(parameters, server.c_str()) != 1) {
    // The server is not a numeric address. The failed parse left an error queued, which is cleared
    // before the name is set for host checking and SNI.
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(session->ssl, server.c_str());
    SSL_set_tlsext_host_name(session->ssl, server.c_str());
  }
  SSL_set_connect_state(session->ssl);

  // One deadline covers the whole handshake, however many round trips it takes.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    int result = SSL_do_handshake(session->ssl);
    // Flushes after every step, even a failing one, so the server receives whatever OpenSSL
    // produced before the loop reads more or gives up.
    int sent = session->flush();
    if (sent != VLIP_OK) {
      *error = "the TLS handshake could not be sent (error " + std::to_string(sent) + ")";
      return nullptr;
    }
    if (result == 1)
      break;
    if (SSL_get_error(session->ssl, result) != SSL_ERROR_WANT_READ) {
      *error = "the TLS handshake failed: " + openSslError("no reason given");
      return nullptr;
    }
    // Once the deadline has passed, secondsLeft gives 0 and fill() returns VLIP_TIMEOUT.
    int received = session->fill(secondsLeft(deadline));
    if (received != VLIP_OK) {
      *error = received == VLIP_TIMEOUT
                   ? std::string("the TLS handshake timed out")
                   : "the TLS handshake ended with the error " + std::to_string(received);
      return nullptr;
    }
  }

  X509 *certificate = SSL_get1_peer_certificate(session->ssl);
  if (certificate == nullptr) {
    *error = "the server sent no certificate";
    return nullptr;
  }
  const std::string fingerprint = fingerprintOf(certificate);
  X509_free(certificate);
  // Acceptance works in two ways. X509_V_OK accepts at once. Otherwise, only a pinned fingerprint
  // that equals the server's after normalising accepts, and the error text reports the server's
  // fingerprint.
  const long verified = SSL_get_verify_result(session->ssl);
  if (verified == X509_V_OK)
    return std::unique_ptr<TlsChannel>(new TlsChannel(std::move(session)));
  if (!acceptedFingerprint.empty() && !fingerprint.empty() &&
      NormaliseFingerprint(acceptedFingerprint) == NormaliseFingerprint(fingerprint))
    return std::unique_ptr<TlsChannel>(new TlsChannel(std::move(session)));
  *error = std::string("the server's certificate is not trusted (") +
           X509_verify_cert_error_string(verified) + "); its SHA-256 fingerprint is " + fingerprint;
  return nullptr;
}

int TlsChannel::send(const std::string &text) {
  if (text.empty())
    return VLIP_OK;
  ERR_clear_error();
  // Encrypts text into the outgoing BIO, which flush() then sends. Any write failure is reported
  // as -EPROTO, with the OpenSSL queue cleared.
  int written = SSL_write(session_->ssl, text.data(), static_cast<int>(text.size()));
  if (written <= 0) {
    ERR_clear_error();
    return -EPROTO;
  }
  return session_->flush();
}

int TlsChannel::receive(std::string *into, int seconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  char chunk[4096];
  for (;;) {
    ERR_clear_error();
    // Returns after the first decrypted piece, at most 4096 bytes appended to *into. A caller
    // wanting more calls receive again.
    int got = SSL_read(session_->ssl, chunk, sizeof chunk);
    if (got > 0) {
      into->append(chunk, static_cast<std::size_t>(got));
      return VLIP_OK;
    }
    int reason = SSL_get_error(session_->ssl, got);
    // A read may have to answer the server (a key update): send that first.
    int sent = session_->flush();
    if (sent != VLIP_OK)
      return sent;
    // A close from the server ends the read with VLIP_CLOSED. Any reason other than needing more
    // input is -EPROTO.
    if (reason == SSL_ERROR_ZERO_RETURN)
      return VLIP_CLOSED;
    if (reason != SSL_ERROR_WANT_READ) {
      ERR_clear_error();
      return -EPROTO;
    }
    // The deadline is set once before the loop, so repeated want-reads share the same total wait.
    int received = session_->fill(secondsLeft(deadline));
    if (received != VLIP_OK)
      return received;
  }
}

void TlsChannel::close() {
  // Queues the close notice and sends it without waiting for the server's answer. Failures are
  // ignored.
  SSL_shutdown(session_->ssl);
  session_->flush();
  ERR_clear_error();
}

std::string NormaliseFingerprint(const std::string &text) {
  // "sha256 Fingerprint=AB:CD:..." as openssl x509 -fingerprint prints it.
  std::size_t equals = text.rfind('=');
  std::string digits;
  for (char c : equals == std::string::npos ? text : text.substr(equals + 1))
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

} // namespace vltr::smtp
