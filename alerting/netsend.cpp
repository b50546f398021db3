// Network message alerts through the messenger stand-in. The body template
// is the e-mail's MessageText (alert_settings.h).
#include "alerting/netsend.h"

#include "alerting/alert_settings.h"
#include "alerting/alert_time.h"
#include "alerting/contacts.h"
#include "foundation/ascii_text.h"
#include "foundation/vlTRLog.h"
#include "placemarkers/placemarkers.h"
#include "runtime/activity_feed.h"
#include "system/messenger.h"

#include <algorithm>
#include <strings.h>

namespace vltr::alerting {

namespace {

constexpr const char *kModule = "vlTRNetSend";

// Does nothing without a progress list or with an empty one, so callers can pass their pointer
// straight through.
void progressLine(const vltr::ProgressList *progress, const std::string &line) {
  if (progress != nullptr && *progress)
    (*progress)(line);
}

} // namespace

void ForgetNetMessageTemplate() {
  ForgetAlertTemplates();
}

// Lines end in LF only, unlike the CR LF of the e-mail body, and there is no dashed separator and
// no Server Name line.
std::string StandardNetMessageText(const StandardAlertFields &f) {
  return "\nThe Velorin/Trelli Print Queue Monitor has detected the following error on server " +
         f.computerName + " ...\n\n" + f.message +
         "\n\nAdditional information follows ...\n\nError/Check Performed: " + f.title +
         "\nError Detected at: " + f.loggedTime + "\nNotification raised at: " + f.timeNow +
         "\nError Source: " + f.source + "\nO/S Type: " + f.osName +
         "\nLatest Service Pack: " + f.servicePack +
         "\n\nIf this should not be considered an error, the check value is incorrect or you do "
         "not wish to receive this notification, please edit the check using the Trelli Monitor "
         "Configuration Utility.\n\n";
}

bool SendNetworkMessageAlert(const AlertRecord &record, const std::vector<std::string> &names) {
  // With nobody to notify, the alert counts as done and no message text or template is read.
  if (names.empty())
    return true;
  const std::string message = RecordMessage(record);
  // A message that is itself a notification text would echo alerts forever.
  if (ascii::containsIgnoringCase(message, "Velorin") &&
      ascii::containsIgnoringCase(message, "has detected the following error")) {
    vlLog_Line(kLogWarning, kModule, "SendNetworkMessageFromFile", "s",
               "Repeated error detected and will be ignored");
    // A suppressed repeat counts as done, so the caller raises no alerting error for it.
    return true;
  }

  const std::string timeNow = FormatAlertTime();
  std::string text;
  AlertTemplates texts = ReadAlertTemplates();
  // MessageText (shared with e-mail) other than "NONE" in any case is expanded as the template;
  // only a failed expansion makes the result false.
  if (strcasecmp(texts.messageText.c_str(), "NONE") != 0) {
    PlacemarkerValues values = PlacemarkerValuesFor(record, timeNow);
    if (!SubstituteParamsForString_Dynamic(record.errorType, texts.messageText, &text, values)) {
      vlLog_Line(kLogWarning, kModule, "SendNetworkMessageFromFile", "s",
                 "Insufficient memory whilst generating alert text");
      return false;
    }
  } else {
    text = StandardNetMessageText(StandardAlertFieldsFor(record, timeNow));
  }
  runtime::PublishActivity(runtime::kActivityAlertNotify,
                           "Sending network message alert for check " + record.errorTitle);
  // Failures for single names are logged by the send and do not change the true result.
  SendNetworkMessageTo(text, names);
  return true;
}

void SendNetworkMessageTo(const std::string &text, const std::vector<std::string> &names,
                          const vltr::ProgressList *progress) {
  // The network message server is read from the settings at every send.
  SendNetworkMessageVia(ReadNetSendServer(), text, names, progress);
}

void SendNetworkMessageVia(const std::string &server, const std::string &text,
                           const std::vector<std::string> &names,
                           const vltr::ProgressList *progress) {
  progressLine(progress, "Sending the test network message ...");
  // Stays true only if no name failed; empty names are skipped and do not count, so a list of only
  // empty names still reports success.
  bool sent = true;
  for (const std::string &name : names) {
    if (name.empty())
      continue;
    int code = vltr::NetMessageBufferSend(server, name, text);
    // A return of 0 is success. Any other code is logged with the name and the code, shown as
    // three progress lines, and the loop moves on to the next name.
    if (code == 0)
      continue;
    vlLog_Line(kLogError, kModule, "SendNetworkMessage", "sssl",
               "Unable to send network message to ", name,
               ". Please check that the Messenger service is running on the specified machine. "
               "The result was ",
               code);
    progressLine(progress, "Error: The network message could not be sent ...");
    progressLine(progress, "Please check the user ID or PC name and that the Windows Messenger "
                           "service is running on both");
    progressLine(progress, "the server & target machine.");
    sent = false;
  }
  if (sent)
    progressLine(progress, "The network message was sent successfully ...");
}

int SendNetworkMessageFromFile(const std::string &recordPath) {
  AlertRecord record = ReadAlertRecord(recordPath);
  Recipients<std::string> names = NetSendRecipientsFor(record.alertLevel);
  // Unreadable contacts give 0 rather than being treated as nobody to notify.
  if (!names.readable)
    return 0;
  return SendNetworkMessageAlert(record, names.list) ? 1 : 0;
}

int SendNetworkMessage(const std::string &title, const std::string &text,
                       const std::string &recipientList, const vltr::ProgressList *progress) {
  (void)title;
  std::vector<std::string> names;
  std::size_t at = 0;
  // Splits on each comma or line feed without trimming. "a,b\nc" gives a, b and c; "a,,b" gives an
  // empty name, which the send skips. A trailing separator adds nothing, since the position then
  // reaches the end, and " b" keeps its blank.
  while (at < recipientList.size()) {
    std::size_t end = recipientList.find_first_of(",\n", at);
    if (end == std::string::npos)
      end = recipientList.size();
    names.push_back(recipientList.substr(at, end - at));
    at = end + 1;
  }
  SendNetworkMessageTo(text, names, progress);
  // Always 1: unreachable names are only logged.
  return 1;
}

} // namespace vltr::alerting
