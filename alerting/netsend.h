// Network message alerts: one text per alert, sent to every network
// message contact whose level and window accept it.
#pragma once

#include "alerting/alert_record.h"
#include "network/smtp_client.h"

#include <string>
#include <vector>

namespace vltr::alerting {

// The standard network message text of an alert.
std::string StandardNetMessageText(const StandardAlertFields &fields);

// Forgets the template read on first use (tests that change it).
void ForgetNetMessageTemplate();

// Builds and sends the network message alert of a record to the names
// chosen for it: true when done (also with nobody to notify or a suppressed
// repeat).
bool SendNetworkMessageAlert(const AlertRecord &record, const std::vector<std::string> &names);

// Sends the text to every name; a name that cannot be reached is logged
// (and shown), and the others are still sent to.
void SendNetworkMessageTo(const std::string &text, const std::vector<std::string> &names,
                          const vltr::ProgressList *progress = nullptr);
// The same through the given network message server (empty: this computer)
// instead of the saved one: a test from the utility names the server it tests.
void SendNetworkMessageVia(const std::string &server, const std::string &text,
                           const std::vector<std::string> &names,
                           const vltr::ProgressList *progress = nullptr);

// Reads the record and its recipients and sends its network message alert:
// 1 = done (also with nobody to notify or a suppressed repeat), 0 = failure
// (also when the contacts cannot be read).
int SendNetworkMessageFromFile(const std::string &recordPath);

// Sends the text to every name of the list ("," or line feed separated);
// a name that cannot be reached is logged and does not change the result.
int SendNetworkMessage(const std::string &title, const std::string &text,
                       const std::string &recipientList,
                       const vltr::ProgressList *progress = nullptr);

} // namespace vltr::alerting
