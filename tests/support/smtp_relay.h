// A real mail relay for the tests of the SMTP client:
// tests/fixtures/smtp_relay.py (aiosmtpd) started on a free loopback port,
// with certificates made by openssl for the run. Messages are read back from
// the files the relay writes.
#pragma once

#include "tests/support/test_support.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vltr::test {

// Self-signed certificates made once per test program: "localhost" names
// localhost and 127.0.0.1, "other" only other.example.
class RelayCertificates {
public:
  static const RelayCertificates &get() {
    static const RelayCertificates certificates;
    return certificates;
  }
  std::string certificate(const std::string &name) const { return dir_.file(name + ".pem"); }
  std::string key(const std::string &name) const { return dir_.file(name + ".key"); }
  // "sha256 Fingerprint=AB:CD:..." as openssl prints it.
  std::string fingerprint(const std::string &name) const {
    ProcessResult result = runProcess(
        {"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", certificate(name)});
    return result.out.substr(0, result.out.find('\n'));
  }

private:
  RelayCertificates() {
    make("localhost", "/CN=localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
    make("other", "/CN=other.example", "subjectAltName=DNS:other.example");
  }
  void make(const std::string &name, const std::string &subject, const std::string &names) {
    ProcessResult result = runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                       "-days", "2", "-keyout", key(name), "-out",
                                       certificate(name), "-subj", subject, "-addext", names});
    if (result.exitCode != 0)
      throw std::runtime_error("openssl req failed: " + result.err);
  }
  TempDir dir_;
};

class SmtpRelay {
public:
  struct Message {
    std::vector<std::string> envelope; // "from X", "to Y", "auth U", "tls 1", "option O"
    std::string content;               // as the relay received it, dots taken away
  };

  // arguments: the relay's options after --dir (see the script).
  explicit SmtpRelay(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", sourceFile("tests/fixtures/smtp_relay.py"),
                                     "--dir", dir_.path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<ChildProcess>(argv);
    if (!waitFor([&] { return fileExists(dir_.file("port")) || !process_->running(); }) ||
        !fileExists(dir_.file("port")))
      throw std::runtime_error("the relay did not start: " + process_->err());
    port_ = std::stoi(readFile(dir_.file("port")));
  }

  int port() const { return port_; }
  std::string errors() const { return process_->err(); }

  std::vector<Message> messages() const {
    std::vector<Message> found;
    for (int n = 1; fileExists(messagePath(n, ".env")); ++n) {
      Message message;
      std::string envelope = readFile(messagePath(n, ".env"));
      for (std::size_t at = 0, end; (end = envelope.find('\n', at)) != std::string::npos;
           at = end + 1)
        message.envelope.push_back(envelope.substr(at, end - at));
      message.content = readFile(messagePath(n, ".eml"));
      found.push_back(std::move(message));
    }
    return found;
  }

private:
  std::string messagePath(int n, const char *suffix) const {
    return dir_.file("msg-" + std::to_string(n) + suffix);
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

} // namespace vltr::test
