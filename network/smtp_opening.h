// The opening of the extended dialogue, after the connection is made: TLS
// from the first byte when asked, the greeting, EHLO (HELO when the server
// does not know it), STARTTLS and AUTH. Each failure is logged here, with
// the setting to look at where there is one.
#pragma once

#include "network/smtp_client.h"

#include <string>

namespace vltr::smtp {

// True when the options ask for more than the plain dialogue on this port.
bool WantsExtendedDialogue(const SmtpOptions &options, int port);
// The security the options give on this port (465: implicit TLS unless
// another security was asked for).
SmtpSecurity SecurityFor(const SmtpOptions &options, int port);

// Completes the extended opening on the thread's fresh connection. False
// after logging why; the caller closes the connection.
bool OpenExtendedDialogue(const std::string &server, const std::string &heloName,
                          SmtpSecurity security, const SmtpOptions &options);

} // namespace vltr::smtp
