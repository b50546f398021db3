// E-mail alerts. The templates (TitleText, MessageText) are read by the
// first sender and kept for the life of the process; the server settings
// are read at every message (alert_settings.h).
#include "alerting/email.h"

#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/alert_state.h"
#include "alerting/alert_time.h"
#include "foundation/vlTRLog.h"
#include "placemarkers/placemarkers.h"
#include "runtime/activity_feed.h"

#include <mutex>
#include <strings.h>

namespace vltr::alerting {

namespace {

constexpr const char *kWebSite = "http://www.velorin-trelli.example";

// Separator line printed above and below the additional-information block of the standard body.
const std::string kDashes =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
    "- -";

void warn(const char *function, const std::string &text) {
  vlLog_Line(kLogWarning, kAlertModule, function, "s", text);
}

} // namespace

// Clears the templates shared with network messages, since both forget functions go through
// ForgetAlertTemplates.
void ForgetEmailTemplates() {
  ForgetAlertTemplates();
}

// Lines end in CR LF; the server name appears twice, in the heading and in the detail list, and
// two dashed lines frame the details of the record.
std::string StandardEmailBody(const StandardAlertFields &f) {
  std::string heading = "\nThe Velorin/Trelli Print Queue Monitor has detected the following error";
  std::string closing = "Thank you for choosing Velorin as your monitoring solution!\r\nFor the "
                        "very latest information please visit " +
                        std::string(kWebSite);
  return heading + " on server " + f.computerName + " ...\r\n\r\n" + f.message + "\r\n\r\n" +
         kDashes + "\r\n\r\nAdditional information on this error follow ...\r\n\r\n" +
         "Error/Check Being Performed: " + f.title + "\r\nError Detected at: " + f.loggedTime +
         "\r\nNotification (e-mail) raised at: " + f.timeNow + "\r\nSource of Error: " + f.source +
         "\r\nServer Name: " + f.computerName + "\r\nO/S Type: " + f.osName +
         "\r\nLatest Service Pack: " + f.servicePack + "\r\n\r\n" + kDashes +
         "\r\n\r\nIf this should not be considered an error, the check value is incorrect or you "
         "do not wish to receive this notification, simply edit the check using the Trelli "
         "Monitor Configuration Utility.\r\n\r\n" +
         closing;
}

std::string StandardEmailSubject(const std::string &computerName, const std::string &title) {
  return "* Error detected on Server " + computerName + " (" + title + ")";
}

bool SendEMailAlert(const AlertRecord &record, const std::vector<EmailRecipient> &recipients) {
  // With nobody to notify, nothing is published or read and the result is success.
  if (recipients.empty())
    return true;
  const std::string &title = record.errorTitle;
  runtime::PublishActivity(runtime::kActivityAlertNotify,
                           "Sending e-mail notification for check/alert " + title);

  AlertTemplates texts = ReadAlertTemplates();
  const std::string timeNow = FormatAlertTime();
  // Any MessageText other than "NONE" (any case) is a template: the body comes from MessageText
  // and the subject from TitleText, both expanded with the record's placemarkers, and a failed
  // expansion returns false before any message goes out. With "NONE" the fixed body and subject
  // below are used.
  if (strcasecmp(texts.messageText.c_str(), "NONE") != 0) {
    PlacemarkerValues values = PlacemarkerValuesFor(record, timeNow);
    std::string body, subject;
    if (!SubstituteParamsForString_Dynamic(record.errorType, texts.messageText, &body, values) ||
        !SubstituteParamsForString_Dynamic(record.errorType, texts.titleText, &subject, values))
      return false;
    return SendEMailMessage(title, subject, body, recipients) == 1;
  }

  const StandardAlertFields fields = StandardAlertFieldsFor(record, timeNow);
  return SendEMailMessage(title, StandardEmailSubject(fields.computerName, title),
                          StandardEmailBody(fields), recipients) == 1;
}

int SendEMailMessageFromFile(const std::string &recordPath) {
  AlertRecord record = ReadAlertRecord(recordPath);
  Recipients<EmailRecipient> recipients = EmailRecipientsFor(record.alertLevel);
  // Unreadable contacts count as a failure (0), not as an empty list, so nothing is sent.
  if (!recipients.readable)
    return 0;
  return SendEMailAlert(record, recipients.list) ? 1 : 0;
}

int SendEMailMessage(const std::string &title, const std::string &subject, const std::string &body,
                     const std::vector<EmailRecipient> &recipients,
                     const vltr::ProgressList *progress) {
  SmtpDefaults defaults = ReadSmtpDefaults();
  // Without a default server nothing is sent at all, even to recipients that name their own
  // server.
  if (defaults.server.empty()) {
    warn("SendEMailMessage",
         "Unable to notify SMTP users for test " + title + " - no SMTP Server has been defined");
    return 0;
  }
  int result = 1;
  for (const EmailRecipient &recipient : recipients) {
    // A recipient without an address is skipped and leaves the result unchanged.
    if (recipient.address.empty())
      continue;
    // A recipient with its own server also uses its own port, and its own sender when it has one.
    // For example, a server set with an empty sender gives that server and port, the default
    // sender, and the label "Sender (Contacts key)". Without its own server every value is the
    // default, whatever sender the recipient names.
    const bool ownServer = !recipient.server.empty();
    const std::string &server = ownServer ? recipient.server : defaults.server;
    const std::string &sender =
        ownServer && !recipient.sender.empty() ? recipient.sender : defaults.sender;
    const int port = ownServer ? recipient.port : defaults.port;
    vltr::SmtpOptions options;
    // Label naming the setting the sender came from; it is passed to RelayOptionsFor together with
    // the chosen server.
    const std::string senderSetting =
        ownServer && !recipient.sender.empty()
            ? "EMailSender of the contact " + recipient.address + " (Contacts key)"
            : std::string("Sender (Contacts key)");
    // A recipient whose relay options cannot be built is not sent to and makes the result 0, but
    // the remaining recipients are still tried.
    if (!RelayOptionsFor(defaults, server, senderSetting, &options)) {
      result = 0;
      continue;
    }
    // The e-mail lock is taken for each recipient, around its conversation only, and released
    // before the next recipient.
    std::lock_guard lock(alertState().emailLock);
    if (!vlTRNotify_SMTPConnectAndSend(server, server, port, sender, recipient.address, subject,
                                       body, progress, options))
      result = 0;
  }
  return result;
}

} // namespace vltr::alerting
