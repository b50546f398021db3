// The SysLog sender. Names are resolved to IPv4 only, as SysLog relays of
// this kind listen on IPv4; a dotted address is used as it is.
#include "network/syslog_sender.h"

#include "foundation/vlTRLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every line this file logs names the public sending function, whichever helper meets the error.
constexpr const char *kModule = "vlTRSysLog";
constexpr const char *kFunction = "vlTRSysLog_Send";
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void logError(const std::string &text) {
  vlLog_Line(kLogError, kModule, kFunction, "s", text);
}

// Calls the list only when one was given and it converts to true, so callers without progress
// reporting pass nullptr.
void progressLine(const vltr::ProgressList *progress, const char *line) {
  if (progress != nullptr && *progress)
    (*progress)(line);
}

// The server's IPv4 address, or false when the name does not resolve.
bool resolve(const std::string &server, in_addr *address) {
  // A dotted IPv4 address is taken as it is, with no DNS lookup.
  if (inet_pton(AF_INET, server.c_str(), address) == 1)
    return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  // A failed lookup or an empty result both count as unresolvable.
  if (getaddrinfo(server.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
  // Only the first result is used; its address is copied out before the list is freed.
  freeaddrinfo(found);
  return true;
}

} // namespace

namespace vltr::syslog {

std::string FormatDatagram(int facility, int severity, const std::tm &localTime,
                           const std::string &hostName, const std::string &message) {
  char stamp[64];
  // A month outside 0..11 falls back to January, so kMonths is never indexed out of range.
  const int month = localTime.tm_mon >= 0 && localTime.tm_mon < 12 ? localTime.tm_mon : 0;
  // PRI is facility * 8 + severity: facility 1 with severity 3 gives "<11>", as in "<11>Mar 05
  // 14:07:09 ".
  std::snprintf(stamp, sizeof stamp, "<%d>%s %02d %02d:%02d:%02d ", facility * 8 + severity,
                kMonths[month], localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                localTime.tm_sec);
  std::string datagram = std::string(stamp) + hostName + " " + message;
  // The cut is a plain byte count, so it can end mid-character, and a long host name leaves less
  // room for the message.
  if (datagram.size() > kDatagramLimit)
    datagram.resize(kDatagramLimit);
  return datagram;
}

} // namespace vltr::syslog

int vlTRSysLog_Send(const vltr::ProgressList *progress, const std::string &server, int port,
                    int facility, int severity, const std::string &hostName,
                    const std::string &message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct rather than a shared one, so concurrent senders do not
  // overwrite each other's time.
  localtime_r(&now, &local);
  const std::string datagram =
      vltr::syslog::FormatDatagram(facility, severity, local, hostName, message);

  in_addr address{};
  // On failure no socket is made and the caller gets 0.
  if (!resolve(server, &address)) {
    logError("Unable to resolve the host name " + server);
    progressLine(progress, "Error: Cannot resolve the host name ...");
    progressLine(progress,
                 "Please check the server name and that any configured DNS server is running");
    progressLine(progress, "& accessible over the network.");
    return 0;
  }
  const std::string where = server + " on port " + std::to_string(port);
  // Close-on-exec keeps the socket out of any command the process starts.
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    logError("Unable to create TCP/IP socket for SysLog server " + where +
             ". Error: " + std::to_string(errno));
    progressLine(progress, "Error: Cannot create the outbound socket ...");
    progressLine(progress,
                 "Please check that TCP/IP is configured correctly on the local machine.");
    return 0;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  // The port is narrowed to 16 bits and put in network byte order.
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr = address;
  progressLine(progress, "Transmitting data ...");
  ssize_t sent = sendto(sock, datagram.data(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr *>(&target), sizeof target);
  // errno is saved first, because close() may change it.
  const int error = errno;
  close(sock);
  // A short count is treated like an error, so only a datagram sent whole counts as sent.
  if (sent != static_cast<ssize_t>(datagram.size())) {
    logError("Unable to send SysLog message to server " + where +
             ". Error: " + std::to_string(error));
    progressLine(progress, "Error: Cannot send data to the remote host ...");
    progressLine(progress, "Please check the Velorin log file for more information on this error.");
    return 0;
  }
  progressLine(progress, "The SysLog message was sent successfully ...");
  return 1;
}
