// Waiting and moving bytes on non-blocking sockets for vlTRIP.
//
// Every socket of the library is non-blocking; each wait is a poll() with a
// time-out, so no call can hang on a silent peer longer than its caller allows.
#pragma once

#include "network/ip_handles.h"

#include <chrono>
#include <cstddef>
#include <functional>

namespace vltr::ip {

using Clock = std::chrono::steady_clock;

enum class WaitResult { Ready, Timeout, Cancelled, Failed };

// Waits until fd has the given poll events, the connection's wake descriptor
// fires, or timeoutMs passes (negative: no limit). On Failed, errno is set.
WaitResult waitFor(const Connection &connection, short events, int timeoutMs);

// Milliseconds left until deadline, at least 0, for poll().
int millisecondsUntil(Clock::time_point deadline);
// A caller's seconds as poll() milliseconds: 0 for none or less, capped
// where the product would not fit an int.
int secondsToMilliseconds(int seconds);

// The library's code for a failed socket call with this errno.
int socketError(int error);

// Sends all of data, waiting at most stallSeconds for each bit of progress.
// A stall before the first byte gives VLIP_BUSY (the caller may send it all
// again), a stall after it VLIP_TIMEOUT. *sent tells how far it got.
int sendAll(Connection &connection, const char *data, std::size_t size, int stallSeconds,
            std::size_t *sent);

// Sends what the connection holds back (vlIP_SetOutputBuffer) and empties
// it; call with sendMutex held. On VLIP_BUSY nothing left and the bytes stay
// for the next attempt; on any other failure they are dropped, since part of
// them may be gone.
int flushPending(Connection &connection, int stallSeconds);
// Sends what a buffered connection still holds before it closes (a peer
// that takes nothing for stallSeconds loses it), and gives the buffer's
// room back: a closing connection may wait a while for its peer.
void flushHeldOutput(Connection &connection, int stallSeconds);

// Reads and discards what has arrived, waiting up to timeoutMs (0: only what
// is there) for the peer to close. True when the peer closed.
bool discardInput(Connection &connection, int timeoutMs);

// Closes a connection already released from its handle: sends what it holds
// back and half-closes, then lets the peer read the reply and close its side
// for up to seconds (closing with its request bytes unread would reset the
// connection instead), then closes. waitElsewhere, when given, may take that
// wait over: true when it did, and the connection is then its to close.
int closeReleased(const ConnectionPtr &connection, int seconds,
                  const std::function<bool(const ConnectionPtr &)> &waitElsewhere = {});

} // namespace vltr::ip
