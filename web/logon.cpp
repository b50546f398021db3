// Logon, anonymous sessions, the logon page and log-off; see logon.h.
#include "web/logon.h"

#include "foundation/vlTRLog.h"
#include "web/html_text.h"
#include "web/logon_throttle.h"
#include "web/request.h"
#include "web/sessions.h"
#include "web/template_fill.h"
#include "web/web_state.h"

#include <sstream>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRSharedHTML";

// The session id the cookie names, or none; an empty value, as in the cleared cookie, counts as
// none and never reaches the session checks.
std::optional<std::string> cookieSessionId(const std::optional<std::string> &cookie) {
  if (!cookie)
    return std::nullopt;
  std::optional<std::string> id = FindParameterValue(*cookie, kSessionCookieName);
  if (id && id->empty())
    return std::nullopt;
  return id;
}

std::optional<std::string> parameter(const std::optional<std::string> &parameters,
                                     const char *name) {
  return parameters ? FindDecodedParameterValue(*parameters, name) : std::nullopt;
}

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guess was right.
bool samePassword(const std::string &given, const std::string &expected) {
  // A length mismatch is set as a difference up front; the loop still runs over the whole given
  // text, so its time follows the given length alone.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  // Indexes wrap modulo size + 1, so a longer guess reads the NUL at position size and then starts
  // over: given "abc" against "ab", i = 2 reads expected[2].
  for (std::size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % (expected.size() + 1)]);
  // An empty expected password matches nothing, even an empty guess.
  return difference == 0 && !expected.empty();
}

} // namespace

std::string SessionCookie(const std::string &id) {
  return std::string(kSessionCookieName) + "=" + id;
}

std::string LogonFormTarget(const std::optional<std::string> &parameters) {
  if (!parameters || parameters->empty() || (*parameters)[0] != '/')
    return "/";
  if (parameters->size() > 1 && ((*parameters)[1] == '/' || (*parameters)[1] == '\\'))
    return "/";
  for (char c : *parameters)
    if (static_cast<unsigned char>(c) < 0x20)
      return "/";
  return *parameters;
}

bool LogOffSession(const std::optional<std::string> &parameters,
                   const std::optional<std::string> &cookie, const std::string &address) {
  std::optional<std::string> id = cookieSessionId(cookie);
  if (!id)
    return true;
  const std::string token = SessionToken(SessionCookie(*id), address);
  if (token.empty())
    return true; // no such session from this address: nothing to end
  // A missing Token parameter compares unequal too, so it is refused like a wrong one.
  if (parameter(parameters, "Token") != token) {
    LogTokenRefusal(kModule, "LogOffSession", "A logout", address);
    return false;
  }
  ManageWebSessions(kSessionRemove, &*id, address);
  return true;
}

int WebLogon(const std::optional<std::string> &parameters, const std::optional<std::string> &cookie,
             const std::string &address, std::string *cookieOut, int flag) {
  // Every path starts from the cleared cookie, so a refused request also clears the browser's
  // session cookie; only an accepted one replaces it.
  const std::string cleared = SessionCookie("");
  std::optional<std::string> id = cookieSessionId(cookie);
  std::optional<std::string> button = parameter(parameters, "btnLogon");
  std::optional<std::string> password = parameter(parameters, "hPassword");
  bool accepted = false;
  *cookieOut = cleared;
  // A cookie id decides first: a failed session check refuses the request even when a logon form
  // was posted. Without a cookie id, both the button and the password must be present.
  if (id) {
    if (!ManageWebSessions(kSessionCheck, &*id, address, nullptr, 0, flag))
      return 0;
    accepted = true;
  } else if (!button || !password) {
    return 0;
  }

  std::string sessionId = id.value_or("");
  if (button) {
    // A posted logon form replaces the session the cookie named: that session is removed before
    // the password is looked at.
    if (id)
      ManageWebSessions(kSessionRemove, &sessionId, address);
    if (!password) {
      vlLog_Line(kLogError, kModule, "WebLogon", "ss",
                 "Login Error - Velorin Supervisor password missing from browser running on ",
                 address);
    } else if (LogonRefusedFor(address) > 0) {
      // Too many failures from this address: not tried, answered at once.
    } else if (password->find('\0') != std::string::npos ||
               !samePassword(*password, webState().settings.administratorsPassword)) {
      vlLog_Line(kLogError, kModule, "WebLogon", "ss",
                 "Login Error - Velorin Supervisor password was not matched from browser "
                 "running on ",
                 address);
      // Only a tried and wrong password is counted: a missing one, or one not tried because the
      // address is throttled, adds no failure.
      RecordLogonFailure(address, kModule, "WebLogon");
    } else if (ManageWebSessions(kSessionCreate, &sessionId, address, nullptr, 0, flag)) {
      accepted = true;
    }
  }
  if (!accepted)
    return 0;
  *cookieOut = SessionCookie(sessionId);
  return 1;
}

void AssignAnonymousSession(const std::optional<std::string> &cookie, const std::string &address,
                            std::string *cookieOut) {
  std::string id = cookieSessionId(cookie).value_or("");
  // No cookie and an empty id skip the check and go straight to a new session.
  if (id.empty() || !ManageWebSessions(kSessionCheck, &id, address)) {
    id.clear();
    if (!ManageWebSessions(kSessionCreate, &id, address, nullptr, 0, 0)) {
      cookieOut->clear();
      return;
    }
  }
  *cookieOut = SessionCookie(id);
}

std::string BuildLogon(const std::optional<std::string> &parameters) {
  std::ostringstream out;
  // The template is walked marker by marker; markers not named here write nothing, and the loop
  // ends when no marker is left.
  const std::string_view page = EmbeddedPageTemplate("logon");
  std::string marker;
  std::optional<std::size_t> position = FillTemplateToNextMarker(&out, 0, page, &marker);
  while (position) {
    if (marker == "GENERIC-HEADER")
      WriteGenericHeader("TRLOGON", "Trelli Monitor Web Logon", "Please login to Velorin.",
                         "To continue, please enter your login information below", out);
    else if (marker == "TargetHTTP")
      out << HtmlEscape(LogonFormTarget(parameters));
    else if (marker == "HTML-FOOTER")
      WritePageFooter("TRLOGON", out);
    position = FillTemplateToNextMarker(&out, *position, page, &marker);
  }
  return std::move(out).str();
}

} // namespace vltr::web
