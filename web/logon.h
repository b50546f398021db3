// Logon to the web pages: the check of the session cookie and of a
// submitted Administrators password, the anonymous sessions of pages that
// need no logon, the logon page and log-off.
#pragma once

#include <optional>
#include <string>

namespace vltr::web {

// "ckVelorinPrintQSession=ID", and the cleared cookie "ckVelorinPrintQSession=".
std::string SessionCookie(const std::string &id);

// The form target of the logon page: the page first asked for, with its
// parameters, when it is a path on this server; "/" otherwise, so the
// password is never posted to another site.
std::string LogonFormTarget(const std::optional<std::string> &parameters);

// Ends the session the cookie names (log-off) when the parameters carry its
// token ("Token"), so that another site cannot log a browser out. False
// (logged) when the session is kept for want of its token; true when it
// was ended or there was none.
bool LogOffSession(const std::optional<std::string> &parameters,
                   const std::optional<std::string> &cookie, const std::string &address);

// 1 when the request may go on with an authenticated session (flag 1: an
// authenticated one); *cookieOut is always set to the Set-Cookie value.
int WebLogon(const std::optional<std::string> &parameters, const std::optional<std::string> &cookie,
             const std::string &address, std::string *cookieOut, int flag);
// Keeps the session the cookie names, or makes an anonymous one.
void AssignAnonymousSession(const std::optional<std::string> &cookie, const std::string &address,
                            std::string *cookieOut);
// The logon page.
std::string BuildLogon(const std::optional<std::string> &parameters);

} // namespace vltr::web
