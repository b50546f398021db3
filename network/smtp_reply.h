// SMTP replies as both dialogues read them: whole replies of one or more
// lines ("250-..." continued, "250 ..." last), taken from the front of what
// the connection has received so far, however the server's packets cut
// them. A reply is bounded in line length, line count and size, so a server
// that never ends one cannot make the client buffer without limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vltr::smtp {

// Bounds of one reply. RFC 5321 allows 512 bytes a line; a little more is
// taken, as some servers send longer help texts.
constexpr std::size_t kMaxReplyLineBytes = 1000;
constexpr std::size_t kMaxReplyLines = 100;
constexpr std::size_t kMaxReplyBytes = 16384;

struct Reply {
  int code = 0;                   // the three digits of the reply
  std::string raw;                // the reply as received, line ends included
  std::vector<std::string> lines; // the text of each line after the code and separator
};

enum class ReplyStatus {
  Complete,  // *reply holds the reply, its bytes are taken from the buffer
  NeedMore,  // no complete reply yet; the buffer is left as it was
  Malformed, // a line does not begin with a code, or the code changes
  TooLong,   // a bound above is exceeded
};

// Takes the first complete reply off the front of buffer.
ReplyStatus TakeReply(std::string &buffer, Reply *reply);

// The plain dialogue's bound on a reply that is not a good one.
constexpr std::size_t kPlainReplyBytes = 999;

// The plain dialogue's reply, Complete or NeedMore: a whole reply as
// TakeReply takes it. What cannot begin a good reply (no code, a code that
// changes, a bound exceeded) is taken as it came, at most kPlainReplyBytes,
// so that the code check refuses it as the plain dialogue always has.
ReplyStatus TakePlainReply(std::string &buffer, std::string *reply);

// What a server offers in its reply to EHLO, as far as the client uses it.
struct Extensions {
  bool startTls = false;
  bool authPlain = false;
  bool authLogin = false;
  bool eightBitMime = false;
};

// The extensions named by the lines after the first of an EHLO reply.
Extensions ParseEhloReply(const Reply &reply);

} // namespace vltr::smtp
