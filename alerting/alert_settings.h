// Every registry value the alerting subsystem reads, in one place, each read
// when it has always been read: the record numbering at every alert, the
// date order and the message templates once per process on first use, the
// SMTP defaults and the network message server at every message, the alert
// data file at every alert, the database once per process. Contacts
// are read by the recipient selection (contacts.h) at every alert.
#pragma once

#include "network/smtp_client.h"

#include <cstdint>
#include <string>

namespace vltr::alerting {

// MaxStoredMsgs and StoredMsgNo as the next record number needs them. A
// missing or zero MaxStoredMsgs becomes 50 and is written back. A registry
// that cannot be read is not an empty one: the values this process last
// knew are used instead (50 and 0 when it knows none).
struct RecordNumbering {
  std::uint32_t maxStored = 50;
  std::uint32_t last = 0;
};
RecordNumbering ReadRecordNumbering();
// Stores the number just used in StoredMsgNo and remembers it; inside an
// AlertBatch only remembers it, for the batch's end to store.
void StoreRecordNumber(std::uint32_t number);

// DateFormat: 1 (also when missing or 0) day first, 2 month first.
int AlertDateFormat();

// TitleText and MessageText of the Contacts key, read once for e-mail and
// network messages alike.
struct AlertTemplates {
  std::string titleText;
  std::string messageText; // "NONE" (any case): the standard text
};
AlertTemplates ReadAlertTemplates();
// Forgets the templates read (tests that change them).
void ForgetAlertTemplates();

// The default SMTP server, sender and port of the Contacts key, and how to
// reach that server when it is a relay of today: SMTPSecurity ("none",
// "starttls", "tls"), SMTPUserName, SMTPPassword (scrambled like the
// Administrators password) and SMTPCertFingerprint (SHA-256 of a
// certificate trusted though no CA issued it). readable is false when the
// registry could not be read (not when a value is missing).
struct SmtpDefaults {
  bool readable = true;
  std::string server; // empty: none defined
  std::string sender = "Velorin/TR";
  int port = 25;
  std::string security; // as written; empty: none
  std::string userName;
  std::string password;
  std::string certFingerprint;
};
SmtpDefaults ReadSmtpDefaults();

// The client options for a conversation with server: the relay settings
// when it is the default server (by name, without regard to case), the
// plain dialogue for any other, so a password never goes to a server it was
// not meant for. senderSetting names where the sender of this message is
// set. False, logged, when SMTPSecurity holds none of its values.
bool RelayOptionsFor(const SmtpDefaults &defaults, const std::string &server,
                     const std::string &senderSetting, vltr::SmtpOptions *options);

// "NetSend Server" with the leading "\\" it needs; empty: this computer.
std::string ReadNetSendServer();

// MaxStoredMsgs as the alert log keeps it: 0 or missing is 50.
std::uint32_t ReadAlertLogLimit();

// The alert data file of the AlertLogging key, read at every alert so the
// configuration utility's changes hold from the next one.
struct AlertDataFileSettings {
  bool enabled = false;
  std::string path;         // empty: no file
  std::string lineTemplate; // the default line when the value is empty
};
AlertDataFileSettings ReadAlertDataFileSettings();

// Database logging of the AlertLogging key: read at the first alert and kept
// for the process (alert_state.h).
struct DatabaseSettings {
  bool enabled = false; // the flag is set and a data source is named
  std::string dataSource;
  std::string statement; // the default INSERT when the value is empty
  std::string loginName;
  std::string password;
};
DatabaseSettings ReadDatabaseSettings();
// Forgets the database settings read (tests that change them).
void ForgetDatabaseSettings();

} // namespace vltr::alerting
