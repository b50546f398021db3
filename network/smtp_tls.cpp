// The TLS channel of the SMTP client: OpenSSL with memory BIOs, driven by
// the vlTRIP connection underneath.
//
// libssl is opened when a relay first needs TLS, not linked: the service
// otherwise carries libssl and libcrypto (1.7 MB resident) for a feature
// most installations never use. The functions are resolved once into a
// table; without the library a TLS send fails with the reason, and every
// other delivery works as before. The OpenSSL headers still give the types
// and prototypes, so each table entry is checked against them.
#include "network/smtp_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace vltr::smtp {

namespace {

constexpr const char *kTlsLibrary = "libssl.so.3";

// The OpenSSL functions this file calls, from libssl and (through its
// dependency) libcrypto.
#define VLTR_TLS_FUNCTIONS(F)                                                                      \
  F(BIO_ctrl_pending)                                                                              \
  F(BIO_free)                                                                                      \
  F(BIO_new)                                                                                       \
  F(BIO_read)                                                                                      \
  F(BIO_s_mem)                                                                                     \
  F(BIO_write)                                                                                     \
  F(ERR_clear_error)                                                                               \
  F(ERR_error_string_n)                                                                            \
  F(ERR_get_error)                                                                                 \
  F(EVP_sha256)                                                                                    \
  F(SSL_CTX_ctrl)                                                                                  \
  F(SSL_CTX_free)                                                                                  \
  F(SSL_CTX_new)                                                                                   \
  F(SSL_CTX_set_default_verify_paths)                                                              \
  F(SSL_CTX_set_verify)                                                                            \
  F(SSL_ctrl)                                                                                      \
  F(SSL_do_handshake)                                                                              \
  F(SSL_free)                                                                                      \
  F(SSL_get0_param)                                                                                \
  F(SSL_get1_peer_certificate)                                                                     \
  F(SSL_get_error)                                                                                 \
  F(SSL_get_verify_result)                                                                         \
  F(SSL_new)                                                                                       \
  F(SSL_read)                                                                                      \
  F(SSL_set1_host)                                                                                 \
  F(SSL_set_bio)                                                                                   \
  F(SSL_set_connect_state)                                                                         \
  F(SSL_shutdown)                                                                                  \
  F(SSL_write)                                                                                     \
  F(TLS_client_method)                                                                             \
  F(X509_VERIFY_PARAM_set1_ip_asc)                                                                 \
  F(X509_VERIFY_PARAM_set_hostflags)                                                               \
  F(X509_digest)                                                                                   \
  F(X509_free)                                                                                     \
  F(X509_verify_cert_error_string)

// The resolved functions, or why there are none.
struct TlsLibrary {
#define VLTR_TLS_ENTRY(name) decltype(&::name) name = nullptr;
  VLTR_TLS_FUNCTIONS(VLTR_TLS_ENTRY)
#undef VLTR_TLS_ENTRY
  std::string error; // empty when every function was found
};

// Opens the library and resolves every function, or says what is missing.
// The library stays loaded for the life of the process.
TlsLibrary loadTlsLibrary(const std::string &file) {
  TlsLibrary library;
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = dlerror();
    library.error = "the TLS library " + file + " cannot be loaded (" +
                    (reason ? reason : "no reason given") + ")";
    return library;
  }
#define VLTR_TLS_RESOLVE(name)                                                                     \
  if (library.error.empty()) {                                                                     \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                      \
    if (library.name == nullptr)                                                                   \
      library.error = "the TLS library " + file + " has no " #name;                                \
  }
  VLTR_TLS_FUNCTIONS(VLTR_TLS_RESOLVE)
#undef VLTR_TLS_RESOLVE
  return library;
}

struct LibraryChoice {
  std::once_flag loaded;
  TlsLibrary standard;
  std::mutex mutex; // guards the test's choice below
  std::string testFile;
  // Every library a test chose, kept: a session may still use the last one.
  std::map<std::string, std::unique_ptr<TlsLibrary>> tested;
};

LibraryChoice &libraryChoice() {
  static LibraryChoice choice;
  return choice;
}

// The process's TLS functions, loaded on first use.
const TlsLibrary &tls() {
  LibraryChoice &choice = libraryChoice();
  {
    std::lock_guard lock(choice.mutex);
    if (!choice.testFile.empty()) {
      auto &library = choice.tested[choice.testFile];
      if (!library)
        library = std::make_unique<TlsLibrary>(loadTlsLibrary(choice.testFile));
      return *library;
    }
  }
  std::call_once(choice.loaded, [&] { choice.standard = loadTlsLibrary(kTlsLibrary); });
  return choice.standard;
}

using Clock = std::chrono::steady_clock;

// Whole seconds left until deadline, at least 1 while any time is left.
int secondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0)
    return 0;
  return static_cast<int>((left.count() + 999) / 1000);
}

// The last OpenSSL error as text, the queue cleared.
std::string openSslError(const TlsLibrary &api, const char *fallback) {
  unsigned long code = api.ERR_get_error();
  api.ERR_clear_error();
  if (code == 0)
    return fallback;
  char text[256];
  api.ERR_error_string_n(code, text, sizeof text);
  return text;
}

// "AB:CD:..." of the certificate's SHA-256 digest.
std::string fingerprintOf(const TlsLibrary &api, X509 *certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (api.X509_digest(certificate, api.EVP_sha256(), digest, &length) != 1)
    return std::string();
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0)
      text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xf];
  }
  return text;
}

} // namespace

void SetTlsLibraryForTesting(const std::string &file) {
  LibraryChoice &choice = libraryChoice();
  std::lock_guard lock(choice.mutex);
  choice.testFile = file;
}

struct TlsChannel::Session {
  explicit Session(const TlsLibrary &library) : api(library) {}

  const TlsLibrary &api;
  VLIPHANDLE handle = 0;
  SSL_CTX *context = nullptr;
  SSL *ssl = nullptr;
  BIO *incoming = nullptr; // owned by ssl
  BIO *outgoing = nullptr; // owned by ssl

  ~Session() {
    if (ssl != nullptr)
      api.SSL_free(ssl);
    if (context != nullptr)
      api.SSL_CTX_free(context);
  }

  // Sends what OpenSSL has written for the server.
  int flush() {
    char chunk[16384];
    while (api.BIO_ctrl_pending(outgoing) > 0) {
      int got = api.BIO_read(outgoing, chunk, sizeof chunk);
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
    int code = vlIP_Receive(handle, chunk, sizeof chunk, &count, seconds);
    if (code != VLIP_OK)
      return code;
    if (count > 0)
      api.BIO_write(incoming, chunk, static_cast<int>(count));
    return VLIP_OK;
  }
};

TlsChannel::TlsChannel(std::unique_ptr<Session> session) : session_(std::move(session)) {}

TlsChannel::~TlsChannel() = default;

std::unique_ptr<TlsChannel> TlsChannel::Open(VLIPHANDLE handle, const std::string &server,
                                             const std::string &acceptedFingerprint,
                                             int waitSeconds, std::string *error) {
  const TlsLibrary &api = tls();
  if (!api.error.empty()) {
    *error = api.error;
    return nullptr;
  }
  auto session = std::make_unique<Session>(api);
  session->handle = handle;
  api.ERR_clear_error();
  session->context = api.SSL_CTX_new(api.TLS_client_method());
  if (session->context == nullptr) {
    *error = openSslError(api, "no TLS context");
    return nullptr;
  }
  // SSL_CTX_set_min_proto_version and SSL_set_tlsext_host_name are macros
  // over the control calls.
  api.SSL_CTX_ctrl(session->context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // The chain is checked after the handshake, where a pinned fingerprint
  // can still accept what the CA store does not.
  api.SSL_CTX_set_verify(session->context, SSL_VERIFY_NONE, nullptr);
  if (api.SSL_CTX_set_default_verify_paths(session->context) != 1) {
    *error = openSslError(api, "the system's CA store cannot be read");
    return nullptr;
  }
  session->ssl = api.SSL_new(session->context);
  session->incoming = api.BIO_new(api.BIO_s_mem());
  session->outgoing = api.BIO_new(api.BIO_s_mem());
  if (session->ssl == nullptr || session->incoming == nullptr || session->outgoing == nullptr) {
    api.BIO_free(session->incoming);
    api.BIO_free(session->outgoing);
    *error = openSslError(api, "no TLS session");
    return nullptr;
  }
  api.SSL_set_bio(session->ssl, session->incoming, session->outgoing);
  X509_VERIFY_PARAM *parameters = api.SSL_get0_param(session->ssl);
  // An address is checked against the certificate's IP entries, a name
  // against its DNS names (and sent as the server name indication).
  if (api.X509_VERIFY_PARAM_set1_ip_asc(parameters, server.c_str()) != 1) {
    api.ERR_clear_error();
    api.X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    api.SSL_set1_host(session->ssl, server.c_str());
    api.SSL_ctrl(session->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char *>(server.c_str()));
  }
  api.SSL_set_connect_state(session->ssl);

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    int result = api.SSL_do_handshake(session->ssl);
    int sent = session->flush();
    if (sent != VLIP_OK) {
      *error = "the TLS handshake could not be sent (error " + std::to_string(sent) + ")";
      return nullptr;
    }
    if (result == 1)
      break;
    if (api.SSL_get_error(session->ssl, result) != SSL_ERROR_WANT_READ) {
      *error = "the TLS handshake failed: " + openSslError(api, "no reason given");
      return nullptr;
    }
    int received = session->fill(secondsLeft(deadline));
    if (received != VLIP_OK) {
      *error = received == VLIP_TIMEOUT
                   ? std::string("the TLS handshake timed out")
                   : "the TLS handshake ended with the error " + std::to_string(received);
      return nullptr;
    }
  }

  X509 *certificate = api.SSL_get1_peer_certificate(session->ssl);
  if (certificate == nullptr) {
    *error = "the server sent no certificate";
    return nullptr;
  }
  const std::string fingerprint = fingerprintOf(api, certificate);
  api.X509_free(certificate);
  const long verified = api.SSL_get_verify_result(session->ssl);
  if (verified == X509_V_OK)
    return std::unique_ptr<TlsChannel>(new TlsChannel(std::move(session)));
  if (!acceptedFingerprint.empty() && !fingerprint.empty() &&
      NormaliseFingerprint(acceptedFingerprint) == NormaliseFingerprint(fingerprint))
    return std::unique_ptr<TlsChannel>(new TlsChannel(std::move(session)));
  *error = std::string("the server's certificate is not trusted (") +
           api.X509_verify_cert_error_string(verified) + "); its SHA-256 fingerprint is " +
           fingerprint;
  return nullptr;
}

int TlsChannel::send(const std::string &text) {
  if (text.empty())
    return VLIP_OK;
  const TlsLibrary &api = session_->api;
  api.ERR_clear_error();
  int written = api.SSL_write(session_->ssl, text.data(), static_cast<int>(text.size()));
  if (written <= 0) {
    api.ERR_clear_error();
    return -EPROTO;
  }
  return session_->flush();
}

int TlsChannel::receive(std::string *into, int seconds) {
  const TlsLibrary &api = session_->api;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  char chunk[4096];
  for (;;) {
    api.ERR_clear_error();
    int got = api.SSL_read(session_->ssl, chunk, sizeof chunk);
    if (got > 0) {
      into->append(chunk, static_cast<std::size_t>(got));
      return VLIP_OK;
    }
    int reason = api.SSL_get_error(session_->ssl, got);
    // A read may have to answer the server (a key update): send that first.
    int sent = session_->flush();
    if (sent != VLIP_OK)
      return sent;
    if (reason == SSL_ERROR_ZERO_RETURN)
      return VLIP_CLOSED;
    if (reason != SSL_ERROR_WANT_READ) {
      api.ERR_clear_error();
      return -EPROTO;
    }
    int received = session_->fill(secondsLeft(deadline));
    if (received != VLIP_OK)
      return received;
  }
}

void TlsChannel::close() {
  const TlsLibrary &api = session_->api;
  api.SSL_shutdown(session_->ssl);
  session_->flush();
  api.ERR_clear_error();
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
