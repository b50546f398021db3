// The alert notification thread: the one consumer of the pending list. It
// wakes on the alert event and delivers each pending record through every
// channel, oldest first.
#pragma once

#include "alerting/alert_record.h"

#include <string>

namespace vltr::alerting {

enum class Delivery {
  Done,    // through every channel (a channel's failure is raised, not retried)
  Waiting, // the contacts could not be read: nothing sent, to be tried again
};

// Delivers one record through every channel.
Delivery TriggerAlert(const AlertRecord &record);

// The thread's body after the start gate; returns when the stop event is
// set.
void RunAlertNotification();

// Delivers every pending record in list order; stops early when the stop
// event is set between two records, or at a record that must wait for a
// readable registry (it stays listed). Returns the number delivered.
int DeliverPendingAlerts();

// Reads the record and delivers it through every channel; returns 1.
int TriggerAlertFromFile(const std::string &recordPath);

} // namespace vltr::alerting
