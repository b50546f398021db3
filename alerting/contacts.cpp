// Contact selection. The registry is read at each use, so a contact edited
// by the configuration utility counts from the next alert on.
#include "alerting/contacts.h"

#include "alerting/alert_records.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <cstdint>
#include <cstdlib>

namespace vltr::alerting {

namespace {

struct HoursMinutes {
  int hours = 0;
  int minutes = 0;
};

// "hh:mm", each part read as a decimal number; a missing part counts as 0.
HoursMinutes parseTime(const std::string &text) {
  HoursMinutes time;
  time.hours = std::atoi(text.c_str());
  std::size_t colon = text.find(':');
  if (colon != std::string::npos)
    time.minutes = std::atoi(text.c_str() + colon + 1);
  return time;
}

std::time_t todayAt(const std::tm &now, HoursMinutes time, int addDays) {
  std::tm at = now;
  at.tm_hour = time.hours;
  at.tm_min = time.minutes;
  at.tm_mday += addDays;
  at.tm_isdst = -1;
  return std::mktime(&at);
}

bool maskOpenOn(const std::string &mask, int weekday) {
  return weekday >= 0 && static_cast<std::size_t>(weekday) < mask.size() && mask[weekday] == '1';
}

using settings::Outcome;

// A registry read that failed for another reason than a missing value (or
// one of another kind): the file is damaged or cannot be read just now.
bool unreadable(Outcome outcome) {
  return outcome == Outcome::Unreadable;
}

enum class WindowRead { Open, Closed, Unreadable };

// The window of entry n; a missing or empty value leaves it open.
WindowRead windowOpenAt(const std::string &keyPath, const std::string &prefix, int n,
                        std::time_t now) {
  const std::optional<settings::Window> window = settings::windowNamed(prefix);
  if (!window)
    return WindowRead::Open;
  std::string values[3];
  const settings::Setting names[3] = {window->mask, window->startTime, window->endTime};
  for (int i = 0; i < 3; ++i) {
    Outcome result = settings::fetchText(names[i], &values[i], {keyPath, n});
    if (unreadable(result))
      return WindowRead::Unreadable;
    if (result != Outcome::Ok)
      return WindowRead::Open;
  }
  return ContactWindowOpenAt(values[0], values[1], values[2], now) ? WindowRead::Open
                                                                   : WindowRead::Closed;
}

void tooMany(const std::string &address) {
  vlLog_Line(kLogWarning, kAlertModule, "BuildRecipientList", "sss", "Unable to notify ", address,
             " - too many users specified");
}

// One contact of a channel as the selection reads it.
struct ContactEntry {
  std::string address;
  int n = 0;
};

// Walks the contacts of a channel that accept levelMask now and hands each
// to take; false when the registry could not be read.
template <typename Take>
bool forEachAcceptingContact(settings::Setting addressSetting, settings::Setting levelSetting,
                             const std::string &windowPrefix, int levelMask, Take take) {
  const std::string key = ContactsKeyPath();
  const std::time_t now = std::time(nullptr);
  for (int n = 1;; ++n) {
    std::string address;
    Outcome result = settings::fetchText(addressSetting, &address, {.number = n});
    if (unreadable(result))
      return false;
    if (result != Outcome::Ok)
      return true;
    std::uint32_t contactLevel = 0;
    result = settings::fetchNumber(levelSetting, &contactLevel, {.number = n});
    if (unreadable(result))
      return false;
    if (result != Outcome::Ok)
      contactLevel = 0;
    if (levelMask != kAllLevelsMask && (static_cast<std::uint32_t>(levelMask) & contactLevel) == 0)
      continue;
    WindowRead window = windowOpenAt(key, windowPrefix, n, now);
    if (window == WindowRead::Unreadable)
      return false;
    if (window == WindowRead::Closed)
      continue;
    if (!take(ContactEntry{address, n}))
      return false;
  }
}

} // namespace

std::string ContactsKeyPath() {
  return settings::keyPath(settings::Key::Contacts);
}

bool ContactWindowOpenAt(const std::string &mask, const std::string &startTime,
                         const std::string &endTime, std::time_t now) {
  if (mask.empty() || startTime.empty() || endTime.empty())
    return true;
  HoursMinutes startHm = parseTime(startTime);
  HoursMinutes endHm = parseTime(endTime);
  std::tm local{};
  localtime_r(&now, &local);
  // Whole minutes with both ends included: both ends carry now's seconds.
  std::time_t start = todayAt(local, startHm, 0);
  std::time_t end = todayAt(local, endHm, endHm.hours < startHm.hours ? 1 : 0);
  if (maskOpenOn(mask, local.tm_wday) && start <= now && now <= end)
    return true;
  // A window that began yesterday evening stays open after midnight under
  // yesterday's weekday.
  start -= 86400;
  end -= 86400;
  std::tm startDay{};
  localtime_r(&start, &startDay);
  return maskOpenOn(mask, startDay.tm_wday) && start <= now && now <= end;
}

bool IsContactWindowOpenAt(const std::string &keyPath, const std::string &prefix, int n,
                           std::time_t now) {
  return windowOpenAt(keyPath, prefix, n, now) != WindowRead::Closed;
}

int IsContactWindowOpen(const std::string &keyPath, const std::string &prefix, int n) {
  return IsContactWindowOpenAt(keyPath, prefix, n, std::time(nullptr)) ? 1 : 0;
}

Recipients<EmailRecipient> EmailRecipientsFor(int levelMask, std::size_t bufferSize) {
  Recipients<EmailRecipient> recipients;
  std::size_t packed = 0; // the length of the list as "," separated items
  auto add = [&](EmailRecipient recipient, std::size_t itemLength, std::size_t room) {
    if (packed + room >= bufferSize) {
      tooMany(recipient.address);
      return;
    }
    packed += (packed == 0 ? 0 : 1) + itemLength;
    recipients.list.push_back(std::move(recipient));
  };
  recipients.readable = forEachAcceptingContact(
      settings::kEmailAddress, settings::kEmailLevel, "Email", levelMask,
      [&](const ContactEntry &contact) {
        const settings::Where where{.number = contact.n};
        EmailRecipient recipient{contact.address, "", "", 25};
        if (unreadable(settings::fetchText(settings::kEmailServer, &recipient.server, where)) ||
            unreadable(settings::fetchText(settings::kEmailSender, &recipient.sender, where)))
          return false;
        std::uint32_t port = 25;
        Outcome result = settings::fetchNumber(settings::kEmailPortNo, &port, where);
        if (unreadable(result))
          return false;
        recipient.port = result == Outcome::Ok ? static_cast<int>(port) : 25;
        if (recipient.server.empty()) {
          recipient.sender.clear();
          recipient.port = 25;
          add(std::move(recipient), contact.address.size(), contact.address.size() + 3);
          return true;
        }
        // "<NONE>" stood in the list for a contact without a sender.
        std::size_t senderLength = recipient.sender.empty() ? 6 : recipient.sender.size();
        std::size_t fields = contact.address.size() + recipient.server.size() + senderLength;
        std::size_t length = fields + 3 + std::to_string(recipient.port).size();
        add(std::move(recipient), length, fields + 20);
        return true;
      });
  if (!recipients.readable)
    recipients.list.clear();
  return recipients;
}

Recipients<std::string> NetSendRecipientsFor(int levelMask, std::size_t bufferSize) {
  Recipients<std::string> recipients;
  std::size_t packed = 0;
  recipients.readable =
      forEachAcceptingContact(settings::kNetSendAddress, settings::kNetSendLevel, "NetSend",
                              levelMask, [&](const ContactEntry &contact) {
                                if (packed + contact.address.size() + 3 >= bufferSize) {
                                  tooMany(contact.address);
                                  return true;
                                }
                                packed += (packed == 0 ? 0 : 1) + contact.address.size();
                                recipients.list.push_back(contact.address);
                                return true;
                              });
  if (!recipients.readable)
    recipients.list.clear();
  return recipients;
}

} // namespace vltr::alerting
