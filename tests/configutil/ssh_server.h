// A private sshd for the remote tests: a generated host key and user key, a
// configuration of its own on a free loopback port (nothing of /etc/ssh or
// ~/.ssh is used), and an ssh_config for the utility that names three hosts:
// "testhost" (accepted key), "refused" (a key the server does not know) and
// "unreachable" (a port nobody listens on). The remote session sees its own
// registry file and service database through sshd's SetEnv.
#pragma once

#include "tests/support/test_support.h"

#include <memory>
#include <string>

namespace vltr::cfg::test {

class PrivateSshServer {
public:
  // Starts sshd; ready() is false (with why()) when it cannot run here.
  PrivateSshServer(const std::string &registryFile, const std::string &scmDir);
  bool ready() const { return ready_; }
  const std::string &why() const { return why_; }
  // The ssh_config to give the utility ($VLTR_SSH_CONFIG).
  std::string clientConfig() const { return dir_.file("ssh_config"); }
  // The sshd log (-E), for a failing test's message.
  std::string log() const;

private:
  bool setUp(const std::string &registryFile, const std::string &scmDir);

  vltr::test::TempDir dir_;
  std::unique_ptr<vltr::test::ChildProcess> sshd_;
  bool ready_ = false;
  std::string why_;
};

} // namespace vltr::cfg::test
