// Account permissions and the logon of another local account, for the
// commands that the service runs as that account (the remote command
// page). The logon is a PAM authentication; "impersonating" the account
// and loading its profile opens its PAM session, and the account's
// identity is applied only in the child that runs a command - the service
// never changes its own. All log lines use module "vlTRPermissions".
#pragma once

#include "system/pam_logon.h"

#include <optional>
#include <string>

namespace vltr::base {

// The logon token: present between logon and logoff.
using LogonToken = std::optional<accounts::PamLogon>;

// The logon types: a service logon needs the account's
// "SeServiceLogonRight" (account_rights.h); the batch logon of trace mode
// does not.
enum LogonType : int { kLogonBatch = 4, kLogonService = 5 };

// The logon type in use: batch in trace mode, service otherwise.
int CurrentLogonType();

} // namespace vltr::base

// Grants (grant 1) or removes (any other value) the account's right to log
// on as a service. 1 on success, 0 (logged) on failure.
int MakeAccountServiceable(int grant, const std::string &account);

// Logs on (logon 1) or off (logon 0). With profile 1 the account's session
// is opened, and closed again at logoff. The domain must name this computer
// ("." or empty, or its name). adjust 1 grants the right once the password
// has been accepted, before the check that the account holds it. 1 on
// success; 0 (logged, token cleared) on failure.
int LogonToUserAndLoadProfile(int logon, int profile, const std::string &domain,
                              const std::string &user, const std::string &password,
                              vltr::base::LogonToken *token, int adjust);
