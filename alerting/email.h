// E-mail alerts: the recipients of an alert, its standard text or the
// user's templates, and one SMTP conversation per recipient under the
// process-wide e-mail lock.
#pragma once

#include "alerting/alert_record.h"
#include "alerting/contacts.h"
#include "network/smtp_client.h"

#include <string>
#include <vector>

namespace vltr::alerting {

// The standard e-mail body and subject of an alert.
std::string StandardEmailBody(const StandardAlertFields &fields);
std::string StandardEmailSubject(const std::string &computerName, const std::string &title);

// Forgets the templates read on first use (tests that change them).
void ForgetEmailTemplates();

// Builds and sends the e-mail alert of a record to the recipients chosen
// for it: true when sent to every recipient or nobody to notify.
bool SendEMailAlert(const AlertRecord &record, const std::vector<EmailRecipient> &recipients);

// Reads the record and its recipients and sends its e-mail alert: 1 = sent
// to every recipient or nobody to notify, 0 = a failure (also when the
// contacts cannot be read).
int SendEMailMessageFromFile(const std::string &recordPath);

// Sends the message to every recipient, one conversation each: 1 = all sent.
int SendEMailMessage(const std::string &title, const std::string &subject, const std::string &body,
                     const std::vector<vltr::alerting::EmailRecipient> &recipients,
                     const vltr::ProgressList *progress = nullptr);

} // namespace vltr::alerting
