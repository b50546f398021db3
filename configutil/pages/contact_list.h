// The administrators told of alerts by e-mail or network message, as the
// Alerting page lists them, and their values under the Contacts key that the
// service's contact selection (alerting/contacts.h) reads: EMAIL<n> with its
// level, report, window and own server values, NETSEND<n> with its level and
// window values, n counted per kind from 1 in list order.
#pragma once

#include "configutil/pages/level_schedule_box.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vltr::cfg {

inline constexpr const char *kEmailKind = "EMAIL";
inline constexpr const char *kNetSendKind = "NETSEND";

struct ContactEntry {
  std::string address;
  std::string summary; // "Y" or "N" for e-mail, empty otherwise
  std::uint32_t levels = 0;
  std::string kind; // "EMAIL", "NETSEND", or empty without a stored level value
  AlertSchedule schedule;
  std::string server; // e-mail only; empty: the default server
  std::string port;   // e-mail only, as shown
  std::string sender; // e-mail only

  bool isEmail() const { return kind == kEmailKind; }
};

// CurrentVersion\Contacts.
std::string ContactsKey();

// The stored contacts in list order: e-mail contacts first, then network
// message contacts, each kind in reverse registry order (every one read is
// put at the top). An unreadable key gives an empty list and a warning.
std::vector<ContactEntry> GetContactsFromREG();

// Replaces the stored contacts with the list. False when the key could not
// be created or a write failed (the contacts after it are not written); the
// reason has been logged or shown.
bool SetContactsInREG(const std::vector<ContactEntry> &contacts);

} // namespace vltr::cfg
