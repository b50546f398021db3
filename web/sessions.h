// The session table of the web pages: who has logged on with the
// Administrators password, and the anonymous sessions of pages that need no
// logon. A session is known by its id and the address it was made from.
//
// Ids are 128 random bits from the kernel's generator, so a session cannot
// be guessed from the time it was made or from another session's id.
//
// The table is bounded: every request without a cookie makes a session, so
// a client that never sends one back would otherwise grow it without end.
// A full table gives up its longest idle anonymous session for a new one
// (never one whose remote command runs). Expired sessions are removed by a
// sweeper thread while the listener runs, not by the request that happens
// to check a cookie next; a sweep logs one line, whatever it removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vltr::web {

enum SessionOperation : int {
  kSessionCheck = 0,
  kSessionCreate = 1,
  kSessionExists = 2,
  kSessionRemove = 3,
  kSessionClear = 4,
  kSessionSetProcess = 10,
  kSessionTouch = 11,
  kSessionCancelProcess = 12,
  kSessionGetPassword = 13,
  kSessionSetPassword = 14,
  kSessionSetRunning = 15,
  kSessionClearRunning = 16,
  kSessionStoreProcess = 17,
  kSessionClearPassword = 18,
  kSessionIsRunning = 19,
};

inline constexpr const char *kNoSessionPassword = "<NO PASSWORD>";

// A new session id: 32 lower-case hexadecimal digits; empty when the
// random source fails.
std::string NewSessionId();

// Test seam: the clock sessions expire by (seconds since system start).
// An empty function restores the system clock.
void SetSessionClock(std::function<std::uint64_t()> clock);
// The time on that clock.
std::uint64_t SessionClockNow();

// How many sessions the table holds.
std::size_t SessionCount();

// Removes every expired session now, and logs in one line how many went
// (and, in another, how many a full table gave up since the last sweep).
// Returns the number of expired sessions removed.
std::size_t SweepExpiredSessions();

// Starts the sweeper thread (a sweep every WebState::sessionSweepInterval),
// and stops it: the listener runs it between its start and its end.
void StartSessionSweeper();
void StopSessionSweeper();

// The token of the session the cookie text ("ckVelorinPrintQSession=ID")
// names from address: 128 random bits made on first use, kept for the
// session. Empty when there is no such session. Pages place it in their
// forms and links; a state-changing request without it is refused.
std::string SessionToken(const std::string &cookieText, const std::string &address);

// Logs a state-changing request refused because it did not carry its
// session's token: what + " without the session's token was refused from "
// + address, what naming the request ("A test alert").
void LogTokenRefusal(const char *module, const char *function, const std::string &what,
                     const std::string &address);

// Runs one operation on the session table (see SessionOperation). Operations
// 0 to 10 take the id in *id (create fills it); 11 to 19 take the cookie
// text "ckVelorinPrintQSession=ID" in *id. text carries a password in or out.
int ManageWebSessions(int operation, std::string *id, const std::string &address,
                      std::string *text = nullptr, std::int64_t process = 0, int flag = 0);

} // namespace vltr::web
