// See alert_channel_check.h. The record lives in memory rather than in a
// temporary file: nothing is left behind when the test is cut short. The
// composition is the test's own (a marked test text, or the administrator's
// custom text expanded for the test record); the SMTP conversation, relay
// settings and network message sending are the service's.
#include "alerting/alert_channel_check.h"

#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/alert_time.h"
#include "alerting/contacts.h"
#include "alerting/netsend.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"

#include <strings.h>

#include <cstdio>
#include <ctime>

namespace vltr::alerting {

namespace {

constexpr const char *kModule = "vlTRAlertNotificationCFG";
constexpr const char *kStandardBody = "\r\n*** Test Notification Message ***";

void show(const vltr::ProgressList &progress, const std::string &line) {
  if (progress)
    progress(line);
}

std::string testSubject(const std::string &server) {
  return "*** Test Notification Message sent via " + server + " ***";
}

// The administrator's custom text, expanded for the record; false without
// one ("NONE") or when the expansion fails (shown).
bool customText(const AlertRecord &record, const std::string &fallbackSubject,
                const vltr::ProgressList &progress, std::string *body, std::string *subject,
                bool *failed) {
  *failed = false;
  const AlertTemplates texts = ReadAlertTemplates();
  if (texts.messageText.empty() || strcasecmp(texts.messageText.c_str(), "NONE") == 0)
    return false;
  const PlacemarkerValues values = PlacemarkerValuesFor(record, FormatAlertTime());
  // Read here rather than taken from the service's templates: without a
  // title of the administrator's the test says it is a test, where the
  // service would use its own default title.
  std::string title;
  if (settings::fetchText(settings::kTitleText, &title) != settings::Outcome::Ok || title.empty())
    title = fallbackSubject;
  if (!SubstituteParamsForString_Dynamic(record.errorType, texts.messageText, body, values) ||
      !SubstituteParamsForString_Dynamic(record.errorType, title, subject, values)) {
    show(progress, "Error: Parameter substitution failed ...");
    *failed = true;
  }
  return true;
}

int testEmail(const AlertChannelCheck &request, const vltr::ProgressList &progress) {
  show(progress, "Generating test e-mail ...");
  const SmtpDefaults defaults = ReadSmtpDefaults();
  const std::string server = request.server.empty() ? defaults.server : request.server;
  const AlertRecord record = TestAlertRecord(server);
  if (server.empty()) {
    vlLog_Line(kLogWarning, kModule, "SendEMailMessageFromFileCFG", "sss",
               "Unable to notify SMTP users for test ", record.errorTitle.c_str(),
               " - no SMTP Server has been defined");
    show(progress, "Error: No SMTP (e-mail) server has been specified ...");
    return 0;
  }
  std::string body;
  std::string subject;
  bool failed = false;
  if (customText(record, testSubject(server), progress, &body, &subject, &failed)) {
    if (failed)
      return 0;
    show(progress, "Sending the test network message ...");
  } else {
    body = kStandardBody;
    subject = testSubject(server);
    show(progress, "Sending test e-mail ...");
  }
  const std::string sender = request.sender.empty() ? defaults.sender : request.sender;
  const int port = request.port > 0 ? request.port : defaults.port;
  vltr::SmtpOptions options;
  if (!RelayOptionsFor(defaults, server, "Sender (Contacts key)", &options)) {
    show(progress, "Error: The SMTPSecurity setting of the Contacts key is invalid ...");
    return 0;
  }
  return vlTRNotify_SMTPConnectAndSend(server, server, port, sender, request.address, subject, body,
                                       &progress, options);
}

int testNetworkMessage(const AlertChannelCheck &request, const vltr::ProgressList &progress) {
  show(progress, "Generating test message ...");
  const AlertRecord record = TestAlertRecord(request.server);
  std::string text;
  std::string subject;
  bool failed = false;
  if (!customText(record, testSubject(request.server), progress, &text, &subject, &failed))
    text = kStandardBody;
  else if (failed)
    return 0;
  // The server is used as given: the page passes its own setting, and empty
  // is this computer.
  SendNetworkMessageVia(request.server, text, {request.address}, &progress);
  return 1;
}

} // namespace

AlertRecord TestAlertRecord(const std::string &userId) {
  AlertRecord record;
  record.message = "*** Test Message ***";
  record.messageSize = 20;
  record.errorType = kErrorTypeConfigTest;
  record.alertLevel = 1;
  record.alertAction = 0;
  record.userId = userId;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char time[80];
  std::snprintf(time, sizeof time, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  record.time = time;
  record.appName = "*** Test Application ***";
  record.errorTitle = "*** Test Title ***";
  record.info1 = "*** Info #1 ***";
  record.info2 = "*** Info #2 ***";
  record.info3 = "*** Info #3 ***";
  return record;
}

int TestNotification(const AlertChannelCheck &request, const vltr::ProgressList &progress) {
  return request.email ? testEmail(request, progress) : testNetworkMessage(request, progress);
}

} // namespace vltr::alerting
