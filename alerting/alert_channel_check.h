// A test alert to one administrator, sent the way the service sends its
// alerts: the configuration utility's "Test ..." of a contact. Every step is
// also handed to a progress list, which the utility shows as it happens.
#pragma once

#include "alerting/alert_record.h"
#include "network/smtp_client.h"

#include <string>

namespace vltr::alerting {

// The channel a test alert goes through (e-mail or network message) and
// its one recipient.
struct AlertChannelCheck {
  bool email = true;
  std::string address;
  std::string server; // SMTP server (empty: the default), or network message server
  std::string sender; // empty: the default sender
  int port = 0;       // 0: the default port
};

// The test alert record: a configuration test alert of level 1 whose user
// is userId, logged now.
AlertRecord TestAlertRecord(const std::string &userId);

// Sends the test alert: 1 = sent, 0 = failed (logged, and shown in the
// progress list).
int TestNotification(const AlertChannelCheck &request, const vltr::ProgressList &progress);

} // namespace vltr::alerting
