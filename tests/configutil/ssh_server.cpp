// The private sshd of the remote tests.
#include "tests/configutil/ssh_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vltr::cfg::test {

namespace {

// Reports whether something on the loopback interface accepts a TCP connection on the port; the
// socket is closed straight away, so this only probes whether sshd is listening yet.
bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Generates an ed25519 key pair with an empty passphrase at path and path + ".pub"; on a nonzero
// exit it puts ssh-keygen's stderr into *why and returns false.
bool makeKey(const std::string &path, std::string *why) {
  vltr::test::ProcessResult made = vltr::test::runProcess(
      {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "vltr-test", "-f", path});
  if (made.exitCode == 0)
    return true;
  *why = "ssh-keygen: " + made.err;
  return false;
}

} // namespace

// A missing sshd or a failed step does not throw; ready_ stays false and why_ holds the reason for
// the test to report.
PrivateSshServer::PrivateSshServer(const std::string &registryFile, const std::string &scmDir) {
  ready_ = setUp(registryFile, scmDir);
}

std::string PrivateSshServer::log() const {
  return vltr::test::readFile(dir_.file("sshd.log"));
}

bool PrivateSshServer::setUp(const std::string &registryFile, const std::string &scmDir) {
  // The same fixed path is the one started below, so this check decides whether the tests can run
  // here at all.
  if (access("/usr/sbin/sshd", X_OK) != 0) {
    why_ = "/usr/sbin/sshd is not installed (Debian openssh-server)";
    return false;
  }
  // sshd run as root insists on its privilege separation directory, which
  // systemd normally creates at boot.
  if (geteuid() == 0 && access("/run/sshd", F_OK) != 0 && mkdir("/run/sshd", 0755) != 0) {
    why_ = "/run/sshd is missing and cannot be created";
    return false;
  }
  // Every generated file lives in this temporary directory: keys, both configurations,
  // known_hosts, pid file and log.
  const std::string dir = dir_.path();
  // Three keys: host_key for sshd, user_key which is authorized below, and other_key which never
  // is, so "refused" fails authentication; the first failure stops the chain and its message stays
  // in why_.
  if (!makeKey(dir + "/host_key", &why_) || !makeKey(dir + "/user_key", &why_) ||
      !makeKey(dir + "/other_key", &why_))
    return false;
  // Only user_key.pub goes into authorized_keys.
  vltr::test::writeFile(dir + "/authorized_keys", vltr::test::readFile(dir + "/user_key.pub"));
  // Two free ports: sshd listens on port, and nothing here binds closedPort, so "unreachable" gets
  // a failed connection.
  int port = vltr::test::freeLoopbackPort();
  int closedPort = vltr::test::freeLoopbackPort();
  // The login user is $USER, or root if it is unset; as root it is forced to root, which
  // PermitRootLogin prohibit-password still allows with a key.
  std::string user = getenv("USER") != nullptr ? getenv("USER") : "root";
  if (geteuid() == 0)
    user = "root";
  // StrictModes no keeps the temporary directory's permissions from blocking the keys; SetEnv
  // hands the registry file and service directory to the remote session and turns off leak
  // detection there.
  vltr::test::writeFile(dir + "/sshd_config",
                        "Port " + std::to_string(port) +
                            "\nListenAddress 127.0.0.1\n"
                            "HostKey " +
                            dir +
                            "/host_key\n"
                            "PidFile " +
                            dir +
                            "/sshd.pid\n"
                            "AuthorizedKeysFile " +
                            dir +
                            "/authorized_keys\n"
                            "PermitRootLogin prohibit-password\n"
                            "PubkeyAuthentication yes\nPasswordAuthentication no\n"
                            "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                            "SetEnv VLTR_REGISTRY=" +
                            registryFile + " VLTR_SCM_DIR=" + scmDir +
                            " ASAN_OPTIONS=detect_leaks=0\n");
  std::string known = dir + "/known_hosts";
  std::string hostKey = vltr::test::readFile(dir + "/host_key.pub");
  vltr::test::writeFile(known, "[127.0.0.1]:" + std::to_string(port) + " " + hostKey);
  // Builds one Host block; the three entries differ only in name, port and key.
  auto host = [&](const std::string &name, int hostPort, const std::string &key) {
    return "Host " + name + "\n  HostName 127.0.0.1\n  Port " + std::to_string(hostPort) +
           "\n  User " + user + "\n  IdentityFile " + dir + "/" + key +
           "\n  IdentitiesOnly yes\n  UserKnownHostsFile " + known +
           "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
           "  LogLevel ERROR\n";
  };
  vltr::test::writeFile(dir + "/ssh_config", host("testhost", port, "user_key") +
                                                 host("refused", port, "other_key") +
                                                 host("unreachable", closedPort, "user_key"));
  // -D keeps sshd in the foreground so the child process is sshd itself; -E sends its log to
  // sshd.log, which log() reads.
  sshd_ = std::make_unique<vltr::test::ChildProcess>(std::vector<std::string>{
      "/usr/sbin/sshd", "-D", "-f", dir + "/sshd_config", "-E", dir + "/sshd.log"});
  // Waits up to 20 seconds for the port to accept or for sshd to exit; the second running() check
  // tells an early exit apart from a ready server.
  if (!vltr::test::waitFor([&] { return accepts(port) || !sshd_->running(); },
                           std::chrono::seconds(20)) ||
      !sshd_->running()) {
    why_ = "sshd did not start: " + log();
    return false;
  }
  return true;
}

} // namespace vltr::cfg::test
