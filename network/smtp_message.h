// The text of one e-mail as the SMTP client sends it after DATA: the header
// lines, the body in the form the server can take, and SMTP transparency.
//
// Header: To and Subject as before, then From (only when the sender is a
// mail address), Date and Message-ID (RFC 5322), and MIME headers when the
// subject or body is not ASCII. A non-ASCII body goes as 8bit when the
// server offered 8BITMIME and no line is longer than SMTP allows, else as
// quoted-printable; the charset is UTF-8 when the text is valid UTF-8 and
// windows-1252 (the ANSI texts of a Windows configuration) otherwise.
//
// Transparency: every line end becomes CR LF and a line that begins with
// "." gets a second one, so no text can end the message early or have the
// rest read by the server as commands.
#pragma once

#include <ctime>
#include <string>

namespace vltr::smtp {

struct MessageParts {
  std::string recipients; // the list as the caller gave it; repeated in To
  std::string sender;     // as given: leading blanks and angle brackets allowed
  std::string subject;
  std::string body;
};

struct BuiltMessage {
  std::string data;        // everything after DATA, the final ".\r\n" included
  bool eightBit = false;   // MAIL FROM needs BODY=8BITMIME
  std::string subjectLine; // "Subject: ..." as sent, for the failure report
};

// Builds the message; now and uniqueId feed the Date and Message-ID lines.
BuiltMessage BuildMessage(const MessageParts &parts, bool serverTakes8Bit, std::time_t now,
                          const std::string &uniqueId, const std::string &localHost);

// "Sat, 12 Dec 2026 16:50:05 +0100" in local time.
std::string RfcDate(std::time_t now);
// CR LF line ends and doubled leading dots.
std::string Transparent(const std::string &text);
// Quoted-printable lines of at most 76 characters, CR LF line ends.
std::string QuotedPrintable(const std::string &text);
// The subject as RFC 2047 encoded words, folded, when it is not ASCII.
std::string EncodedSubject(const std::string &subject, const std::string &charset);
std::string Base64(const std::string &bytes);
bool IsAscii(const std::string &text);
bool IsUtf8(const std::string &text);
// The sender without leading blanks and enclosing angle brackets.
std::string BareAddress(const std::string &sender);
// True when text looks like local@domain.
bool IsMailAddress(const std::string &text);

} // namespace vltr::smtp
