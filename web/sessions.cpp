// The session table; see sessions.h. Every operation runs under the
// session lock; a session expires WebSessionTimeout minutes after its last
// successful check.
#include "web/sessions.h"

#include "outside/vlTRLog.h"
#include "platform/clock.h"
#include "web/remote_commands.h"
#include "web/request.h"
#include "web/web_state.h"

#include <algorithm>
#include <cctype>
#include <sys/random.h>

namespace vltr::web {

namespace {

constexpr const char *kModule = "vlTRSharedHTML";
constexpr const char *kFunction = "ManageWebSessions";
constexpr std::size_t kIdBytes = 16;

std::uint64_t now() {
  WebState &state = webState();
  std::lock_guard lock(state.sessionClockLock);
  return state.sessionClock ? state.sessionClock() : secondsSinceStart();
}

bool equalIgnoringCase(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::uint64_t expiry(const WebState &state) {
  return now() + static_cast<std::uint64_t>(state.settings.sessionTimeoutMinutes) * 60;
}

// The id after "ckVelorinPrintQSession=" in a cookie text.
std::string idFromCookie(const std::string &cookie) {
  return FindParameterValue(cookie, kSessionCookieName).value_or("");
}

WebSession *findSession(WebState &state, const std::string &id, const std::string &address) {
  for (WebSession &session : state.sessions)
    if (equalIgnoringCase(session.id, id) && equalIgnoringCase(session.address, address))
      return &session;
  return nullptr;
}

void removeExpired(WebState &state) {
  const std::uint64_t current = now();
  std::erase_if(state.sessions, [&](const WebSession &session) {
    if (current <= session.expires)
      return false;
    vlLog_Write(kLogDetail, 0, nullptr, kModule, kFunction, "sssss", "Session ", session.id,
                " at IP Address ", session.address, " has timed out and will be removed");
    return true;
  });
}

int check(WebState &state, const std::string &id, const std::string &address, int flag) {
  removeExpired(state);
  bool matched = false;
  for (WebSession &session : state.sessions) {
    if (!equalIgnoringCase(session.id, id))
      continue;
    if (!address.empty() && !equalIgnoringCase(session.address, address))
      continue;
    if (flag != 0 && session.kind != 1)
      continue;
    session.expires = expiry(state);
    matched = true;
  }
  return matched ? 1 : 0;
}

void logMissing(const char *first, const std::string &id, const char *middle,
                const std::string &address) {
  vlLog_Write(kLogError, 0, nullptr, kModule, kFunction, "ssss", first, id, middle, address);
}

} // namespace

std::string NewSessionId() {
  unsigned char bytes[kIdBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return "";
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xF];
  }
  return id;
}

void SetSessionClock(std::function<std::uint64_t()> clock) {
  WebState &state = webState();
  std::lock_guard lock(state.sessionClockLock);
  state.sessionClock = std::move(clock);
}

std::string SessionToken(const std::string &cookieText, const std::string &address) {
  WebState &state = webState();
  std::lock_guard lock(state.sessionLock);
  WebSession *session = findSession(state, idFromCookie(cookieText), address);
  if (session == nullptr)
    return "";
  if (session->token.empty())
    session->token = NewSessionId();
  return session->token;
}

int ManageWebSessions(int operation, std::string *id, const std::string &address, std::string *text,
                      std::int64_t process, int flag) {
  WebState &state = webState();
  std::lock_guard lock(state.sessionLock);
  std::string key = id != nullptr ? *id : "";
  if (operation >= kSessionTouch) {
    if (key.empty())
      return operation == kSessionCancelProcess ? 0 : 1;
    key = idFromCookie(key);
  }

  switch (operation) {
  case kSessionCheck:
    return check(state, key, address, flag);
  case kSessionCreate: {
    WebSession session;
    session.id = NewSessionId();
    if (session.id.empty())
      return 0; // no session: the request counts as not logged on
    session.address = address;
    session.kind = flag;
    session.expires = expiry(state);
    if (id != nullptr)
      *id = session.id;
    state.sessions.push_back(std::move(session));
    return 1;
  }
  case kSessionExists:
    if (findSession(state, key, address) != nullptr)
      return 1;
    logMissing("Unable to update session ", key, " at IP address ", address);
    return 0;
  case kSessionRemove: {
    auto found =
        std::find_if(state.sessions.begin(), state.sessions.end(), [&](const WebSession &session) {
          return equalIgnoringCase(session.id, key) && equalIgnoringCase(session.address, address);
        });
    if (found == state.sessions.end())
      return 0;
    state.sessions.erase(found);
    return 1;
  }
  case kSessionClear:
    state.sessions.clear();
    return 1;
  default:
    break;
  }

  WebSession *session = findSession(state, key, address);
  switch (operation) {
  case kSessionSetProcess:
    if (session == nullptr) {
      logMissing("Unable to save process information for session ", key, " at IP address ",
                 address);
      return 0;
    }
    session->process = process;
    return 1;
  case kSessionTouch:
    if (session == nullptr)
      return 0;
    session->expires = expiry(state);
    return 1;
  case kSessionCancelProcess:
    // Every process the session's commands started, logged when there are any.
    return session != nullptr && CancelRemoteCommands(session->id, session->address) ? 1 : 0;
  case kSessionGetPassword:
    if (session == nullptr || session->password.empty())
      return 0;
    if (text != nullptr)
      *text = session->password == kNoSessionPassword ? "" : session->password;
    return 1;
  case kSessionSetPassword:
    if (session == nullptr)
      return 0;
    session->password = text == nullptr || text->empty() ? kNoSessionPassword : *text;
    return 1;
  case kSessionStoreProcess:
    if (session == nullptr)
      return 0;
    session->process = process;
    return 1;
  case kSessionClearPassword:
    if (session == nullptr)
      return 0;
    std::fill(session->password.begin(), session->password.end(), '\0');
    session->password.clear();
    return 1;
  case kSessionSetRunning:
  case kSessionClearRunning:
  case kSessionIsRunning:
    if (session == nullptr) {
      logMissing("Unable to update the running status of session ", key, " at IP Address ",
                 address);
      return 0;
    }
    if (operation == kSessionSetRunning)
      session->running = true;
    if (operation == kSessionClearRunning) {
      session->running = false;
      session->process = 0;
    }
    return operation == kSessionIsRunning ? (session->running ? 1 : 0) : 1;
  default:
    return 0;
  }
}

} // namespace vltr::web
