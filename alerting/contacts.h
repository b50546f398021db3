// The alerting contacts under the Contacts key and the rule that picks them
// for an alert: the alert's level mask against the contact's, the weekday
// mask and the daily time window. Shared by e-mail and network messages
// (and by the Alert Engine files, whose windows use the same values).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace vltr::alerting {

// Software\...\CurrentVersion\Contacts
std::string ContactsKeyPath();

// The recipient list buffer of the delivery routines, which bounds how many
// contacts one alert reaches.
inline constexpr std::size_t kRecipientListSize = 7000;

// The window rule on given values at a given moment: open when any value is
// empty; otherwise today's window under today's mask character, or the
// window that began yesterday under yesterday's.
bool ContactWindowOpenAt(const std::string &mask, const std::string &startTime,
                         const std::string &endTime, std::time_t now);

// An e-mail recipient. Without a server of its own the default server,
// sender and port are used; with one, its sender (empty: the default) and
// its port.
struct EmailRecipient {
  std::string address;
  std::string server;
  std::string sender;
  int port = 25;
  bool operator==(const EmailRecipient &) const = default;
};

// The recipients of one channel for an alert, in contact order. readable is
// false when the registry could not be read: that is not an empty list, and
// the alert waits rather than count as delivered.
template <typename Recipient> struct Recipients {
  bool readable = true;
  std::vector<Recipient> list;
};

// The contacts whose level mask and time window accept an alert of
// levelMask now. Contacts beyond what a recipient list of bufferSize holds
// (counted as the "address~server~sender~port," items of the list always
// were) are dropped with a warning; the alert still goes to the others.
Recipients<EmailRecipient> EmailRecipientsFor(int levelMask,
                                              std::size_t bufferSize = kRecipientListSize);
Recipients<std::string> NetSendRecipientsFor(int levelMask,
                                             std::size_t bufferSize = kRecipientListSize);

// 1 when entry n of prefix ("Email", "NetSend", ...) under keyPath may be
// alerted now, else 0.
int IsContactWindowOpen(const std::string &keyPath, const std::string &prefix, int n);
// The same at the time now.
bool IsContactWindowOpenAt(const std::string &keyPath, const std::string &prefix, int n,
                           std::time_t now);

} // namespace vltr::alerting
