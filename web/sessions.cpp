// The session table; see sessions.h. Every operation runs under the
// session lock; a session expires WebSessionTimeout minutes after its last
// successful check. Lookups go by the id alone (a hash of its lower-case
// text), so a request costs the same whatever the table holds.
#include "web/sessions.h"

#include "foundation/ascii_text.h"
#include "foundation/clock.h"
#include "foundation/vlTRLog.h"
#include "web/remote_commands.h"
#include "web/request.h"
#include "web/web_state.h"

#include <algorithm>
#include <sys/random.h>

namespace vltr::web {

namespace {

// Each session id is kIdBytes random bytes written as two lower-case hex digits apiece, so 16
// bytes give a 32-character id.
constexpr const char *kModule = "vlTRSharedHTML";
constexpr const char *kFunction = "ManageWebSessions";
constexpr const char *kSweepFunction = "SweepWebSessions";
constexpr std::size_t kIdBytes = 16;

// Eviction ranks: a full table gives up the lowest first.
constexpr int kRankAnonymous = 0;
constexpr int kRankLoggedOn = 1;
constexpr int kRankRunning = 2;

// An injected clock, when one is set, replaces seconds since start for every expiry test. It has
// its own lock, taken here while the session lock may already be held, so SetSessionClock never
// waits on the session table.
std::uint64_t now() {
  WebState &state = webState();
  std::lock_guard lock(state.sessionClockLock);
  return state.sessionClock ? state.sessionClock() : secondsSinceStart();
}

// The new deadline counts from this moment: at 1000 seconds with a 20-minute time-out a session
// expires after 2200.
std::uint64_t expiry(const WebState &state) {
  return now() + static_cast<std::uint64_t>(state.settings.sessionTimeoutMinutes) * 60;
}

// The id after "ckVelorinPrintQSession=" in a cookie text.
std::string idFromCookie(const std::string &cookie) {
  return FindParameterValue(cookie, kSessionCookieName).value_or("");
}

// A session that holds a remote user's password counts as logged on even
// when its web session is anonymous (logon mode 3).
int evictionRank(const WebSession &session) {
  if (session.running)
    return kRankRunning;
  const bool remoteLogon = !session.password.empty() && session.password != kNoSessionPassword;
  return session.kind == 1 || remoteLogon ? kRankLoggedOn : kRankAnonymous;
}

// The set orders by rank, then expiry, then id, so its first entry is the lowest-ranked session
// that has been idle longest. The id is lower-cased to match the key of byId.
SessionTable::EvictionKey evictionKey(const WebSession &session) {
  return {evictionRank(session), session.expires, ascii::lowerCase(session.id)};
}

// Changes a session through change, keeping its place in the eviction
// order: every change of its expiry, kind, running flag or password goes
// through here.
template <typename Change>
void updateSession(SessionTable &table, WebSession &session, Change change) {
  // The key is derived from the fields being changed, so the old entry must be erased before the
  // change; erasing afterwards would miss it and leave a stale entry in the order.
  table.evictionOrder.erase(evictionKey(session));
  change(session);
  table.evictionOrder.insert(evictionKey(session));
}

// The order entry goes first, while the session it is keyed from still exists.
void eraseSession(SessionTable &table, std::unordered_map<std::string, WebSession>::iterator at) {
  table.evictionOrder.erase(evictionKey(at->second));
  table.byId.erase(at);
}

// The id is lower-cased to match the map key; a session asked for from another address counts as
// not found.
WebSession *findSession(WebState &state, const std::string &id, const std::string &address) {
  auto found = state.sessions.byId.find(ascii::lowerCase(id));
  if (found == state.sessions.byId.end() ||
      !ascii::equalIgnoringCase(found->second.address, address))
    return nullptr;
  return &found->second;
}

// Makes room for one more session: gives up the first session of the
// eviction order, unless every session runs a remote command. The first
// session given up since the last sweep is logged; the sweep logs the count.
bool makeRoom(SessionTable &table) {
  // With a limit of 1000, a table of 999 needs no eviction.
  if (table.byId.size() < table.limit)
    return true;
  // Running is the highest rank, so a running first entry means every session runs a command and
  // none can be given up.
  if (table.evictionOrder.empty() || std::get<0>(*table.evictionOrder.begin()) == kRankRunning)
    return false;
  eraseSession(table, table.byId.find(std::get<2>(*table.evictionOrder.begin())));
  // The post-increment makes this true only for the first eviction since the sweep reset the count
  // to 0.
  if (table.evictedSinceSweep++ == 0)
    vlLog_Line(kLogWarning, kModule, kFunction, "sls", "The session table is full (",
               static_cast<long>(table.limit),
               " sessions): the longest idle sessions are removed to make room for new ones");
  return true;
}

// A flag other than 0 also requires a logged-on session (kind 1). An empty address skips the
// address test. Success pushes the expiry forward.
int check(WebState &state, const std::string &id, const std::string &address, int flag) {
  auto found = state.sessions.byId.find(ascii::lowerCase(id));
  if (found == state.sessions.byId.end())
    return 0;
  WebSession &session = found->second;
  // An expired session the sweeper has not reached yet is no session.
  if (now() > session.expires) {
    vlLog_Line(kLogDetail, kModule, kFunction, "sssss", "Session ", session.id, " at IP Address ",
               session.address, " has timed out and will be removed");
    eraseSession(state.sessions, found);
    return 0;
  }
  if (!address.empty() && !ascii::equalIgnoringCase(session.address, address))
    return 0;
  if (flag != 0 && session.kind != 1)
    return 0;
  updateSession(state.sessions, session, [&](WebSession &s) { s.expires = expiry(state); });
  return 1;
}

void logMissing(const char *first, const std::string &id, const char *middle,
                const std::string &address) {
  vlLog_Line(kLogError, kModule, kFunction, "ssss", first, id, middle, address);
}

// wait_for returns true only when the predicate holds, so a stop ends the loop at once, while a
// plain time-out runs one sweep per interval.
void sweeperLoop() {
  WebState &state = webState();
  std::unique_lock lock(state.sweeperLock);
  while (!state.sweeperStopping) {
    if (state.sweeperWake.wait_for(lock, state.sessionSweepInterval,
                                   [&] { return state.sweeperStopping; }))
      break;
    // The sweep takes the session lock; dropping the sweeper lock meanwhile lets
    // StopSessionSweeper set its flag without waiting for the sweep.
    lock.unlock();
    SweepExpiredSessions();
    lock.lock();
  }
}

} // namespace

// getrandom may fill fewer bytes than asked, so it is called until all are filled, retrying on
// EINTR. Any other failure yields "", which callers treat as no session.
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
    // High nibble first: the byte 0x3A becomes "3a".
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

std::uint64_t SessionClockNow() {
  return now();
}

std::size_t SessionCount() {
  WebState &state = webState();
  std::lock_guard lock(state.sessionLock);
  return state.sessions.byId.size();
}

std::size_t SweepExpiredSessions() {
  WebState &state = webState();
  std::lock_guard lock(state.sessionLock);
  SessionTable &table = state.sessions;
  const std::uint64_t current = now();
  std::size_t removed = 0;
  // erase returns the next iterator, so removal does not break the walk.
  for (auto at = table.byId.begin(); at != table.byId.end();) {
    if (current <= at->second.expires) {
      ++at;
      continue;
    }
    table.evictionOrder.erase(evictionKey(at->second));
    at = table.byId.erase(at);
    ++removed;
  }
  // One line for the sweep, not one per session: a flood of cookie-less
  // requests expires thousands at a time.
  if (removed > 0)
    vlLog_Line(kLogDetail, kModule, kSweepFunction, "lsls", static_cast<long>(removed),
               " expired sessions have timed out and were removed (",
               static_cast<long>(table.byId.size()), " sessions remain)");
  if (table.evictedSinceSweep > 0)
    vlLog_Line(kLogWarning, kModule, kSweepFunction, "ls",
               static_cast<long>(table.evictedSinceSweep),
               " sessions were removed from the full session table since the last sweep");
  // With the count reset, makeRoom logs again at the next eviction.
  table.evictedSinceSweep = 0;
  return removed;
}

void StartSessionSweeper() {
  WebState &state = webState();
  std::lock_guard lock(state.sweeperLock);
  // A running sweeper is left alone, so a second start adds no thread.
  if (state.sweeper.joinable())
    return;
  state.sweeperStopping = false;
  state.sweeper = std::thread(sweeperLoop);
}

void StopSessionSweeper() {
  WebState &state = webState();
  std::thread sweeper;
  {
    std::lock_guard lock(state.sweeperLock);
    state.sweeperStopping = true;
    // Moving the thread out under the lock means a second stop finds nothing to join. The join
    // happens outside the lock, because the sweeper must retake that lock to leave its wait.
    sweeper = std::move(state.sweeper);
  }
  state.sweeperWake.notify_all();
  if (sweeper.joinable())
    sweeper.join();
}

void LogTokenRefusal(const char *module, const char *function, const std::string &what,
                     const std::string &address) {
  vlLog_Line(kLogError, module, function, "sss", what,
             " without the session's token was refused from ", address);
}

// The token is made on first request and then returned unchanged for the session's life. If
// NewSessionId fails it stays empty and the next call tries again; "" also means no session.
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
  // From kSessionTouch on, *id holds the cookie text rather than a bare id. Without one, the
  // cancel reports 0 and every other such operation reports 1 without looking anything up.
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
    // 128 random bits do not repeat; an id that did would join two clients.
    if (session.id.empty() || state.sessions.byId.contains(session.id))
      return 0; // no session: the request counts as not logged on
    if (!makeRoom(state.sessions))
      return 0;
    session.address = address;
    session.kind = flag;
    session.expires = expiry(state);
    if (id != nullptr)
      *id = session.id;
    // The order entry is inserted before the session is moved into the map, since the key is read
    // from the local copy.
    state.sessions.evictionOrder.insert(evictionKey(session));
    state.sessions.byId.emplace(session.id, std::move(session));
    return 1;
  }
  case kSessionExists:
    if (findSession(state, key, address) != nullptr)
      return 1;
    logMissing("Unable to update session ", key, " at IP address ", address);
    return 0;
  case kSessionRemove: {
    // Like findSession, but keeps the iterator that eraseSession needs.
    auto found = state.sessions.byId.find(ascii::lowerCase(key));
    if (found == state.sessions.byId.end() ||
        !ascii::equalIgnoringCase(found->second.address, address))
      return 0;
    eraseSession(state.sessions, found);
    return 1;
  }
  case kSessionClear:
    state.sessions.byId.clear();
    state.sessions.evictionOrder.clear();
    state.sessions.evictedSinceSweep = 0;
    return 1;
  default:
    break;
  }

  // Every operation from here on acts only on a session whose id and address both match.
  WebSession *session = findSession(state, key, address);
  switch (operation) {
  case kSessionSetProcess:
    if (session == nullptr) {
      logMissing("Unable to save process information for session ", key, " at IP address ",
                 address);
      return 0;
    }
    // The process is not part of the eviction key, so it is set directly.
    session->process = process;
    return 1;
  case kSessionTouch:
    if (session == nullptr)
      return 0;
    updateSession(state.sessions, *session, [&](WebSession &s) { s.expires = expiry(state); });
    return 1;
  case kSessionCancelProcess:
    // Every process the session's commands started, logged when there are any.
    return session != nullptr && CancelRemoteCommands(session->id, session->address) ? 1 : 0;
  case kSessionGetPassword:
    // An empty password means none was set. kNoSessionPassword marks one set empty, which reports
    // 1 with "".
    if (session == nullptr || session->password.empty())
      return 0;
    if (text != nullptr)
      *text = session->password == kNoSessionPassword ? "" : session->password;
    return 1;
  case kSessionSetPassword:
    if (session == nullptr)
      return 0;
    updateSession(state.sessions, *session, [&](WebSession &s) {
      // A missing or empty text is stored as the marker, so a later get still reports a password
      // set, yet evictionRank does not count it as a remote logon.
      s.password = text == nullptr || text->empty() ? kNoSessionPassword : *text;
    });
    return 1;
  case kSessionStoreProcess:
    if (session == nullptr)
      return 0;
    session->process = process;
    return 1;
  case kSessionClearPassword:
    if (session == nullptr)
      return 0;
    updateSession(state.sessions, *session, [](WebSession &s) {
      // clear keeps the buffer, so its characters are overwritten first.
      std::fill(s.password.begin(), s.password.end(), '\0');
      s.password.clear();
    });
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
      updateSession(state.sessions, *session, [](WebSession &s) { s.running = true; });
    if (operation == kSessionClearRunning)
      updateSession(state.sessions, *session, [](WebSession &s) {
        s.running = false;
        s.process = 0;
      });
    // The query returns the flag; setting or clearing returns 1.
    return operation == kSessionIsRunning ? (session->running ? 1 : 0) : 1;
  default:
    return 0;
  }
}

} // namespace vltr::web
