// The SysLog sender: one alert as one BSD SysLog datagram (RFC 3164) over
// UDP, straight through the socket interface. Delivery is not confirmed;
// the result says only that the datagram was handed to the network.
#pragma once

#include "network/smtp_client.h"

#include <ctime>
#include <string>

namespace vltr::syslog {

// The longest datagram sent; the message is cut to keep within it.
inline constexpr std::size_t kDatagramLimit = 1023;

// "<PRI>Mmm dd hh:mm:ss HOST MESSAGE" for the local time given, cut to
// kDatagramLimit bytes.
std::string FormatDatagram(int facility, int severity, const std::tm &localTime,
                           const std::string &hostName, const std::string &message);

} // namespace vltr::syslog

// Sends the message to server:port; 1 = sent, 0 = failure (logged). The
// progress list, when given, receives the steps.
int vlTRSysLog_Send(const vltr::ProgressList *progress, const std::string &server, int port,
                    int facility, int severity, const std::string &hostName,
                    const std::string &message);
