// The standard e-mail alert, written out once for the tests that receive it,
// so that they compare with the text a contact reads and not with the code
// that builds it.
#pragma once

#include <string>

namespace vltr::test {

struct StandardEmailAlert {
  std::string recipient;
  std::string server; // the computer name the alert shows
  std::string title;
  std::string message;
  std::string detected; // the record's time
  std::string raised;   // the notification's time
  std::string source;
  std::string osName;
  std::string servicePack;
};

// The message as SmtpTestServer::Message::stableData() shows it: the text's
// lone line feed before the heading goes as CR LF, as SMTP requires, and the
// client ends the text with an empty line before SMTP's "." line.
inline std::string standardEmailAlertData(const StandardEmailAlert &alert) {
  const std::string dashes =
      "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
      "- - -";
  return "To: " + alert.recipient + "\r\nSubject: * Error detected on Server " + alert.server +
         " (" + alert.title +
         ")\r\n\r\n"
         "\r\nThe Velorin/Trelli Print Queue Monitor has detected the following error on server " +
         alert.server + " ...\r\n\r\n" + alert.message + "\r\n\r\n" + dashes +
         "\r\n\r\nAdditional information on this error follow ...\r\n\r\n"
         "Error/Check Being Performed: " +
         alert.title + "\r\nError Detected at: " + alert.detected +
         "\r\nNotification (e-mail) raised at: " + alert.raised +
         "\r\nSource of Error: " + alert.source + "\r\nServer Name: " + alert.server +
         "\r\nO/S Type: " + alert.osName + "\r\nLatest Service Pack: " + alert.servicePack +
         "\r\n\r\n" + dashes +
         "\r\n\r\nIf this should not be considered an error, the check value is incorrect or "
         "you do not wish to receive this notification, simply edit the check using the Trelli "
         "Monitor Configuration Utility.\r\n\r\n"
         "Thank you for choosing Velorin as your monitoring solution!\r\n"
         "For the very latest information please visit http://www.velorin-trelli.example"
         "\r\n\r\n";
}

} // namespace vltr::test
