// Fuzzes what the SMTP path reads from outside, and what it makes of texts
// it sends:
//   - server replies checked against the expected codes (the first byte
//     picks the expected code's length);
//   - whole replies taken from a buffer, at once and in two pieces, within
//     their bounds, with the EHLO extensions, and as the plain dialogue
//     takes them (the same whole replies; what is none, as it came);
//   - the message text made transparent and quoted-printable.
#include "foundation/vlTRLog.h"
#include "network/smtp_client.h"
#include "network/smtp_message.h"
#include "network/smtp_reply.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vltr::smtp;

namespace {

void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "smtp_reply_fuzz: %s\n", what);
  std::abort();
}

void checkReplyCode(const std::string &code, const std::string &reply) {
  int matched = CheckSMTPResponse(reply, code);
  bool prefix = reply.size() >= code.size();
  for (std::size_t i = 0; prefix && i < code.size(); ++i)
    prefix = std::tolower(static_cast<unsigned char>(reply[i])) ==
             std::tolower(static_cast<unsigned char>(code[i]));
  require(matched == (prefix ? 1 : 0), "reply check disagrees with a plain prefix comparison");
}

// Takes replies off the input until none is left; checks each against the
// bounds and against the same bytes arriving in two pieces.
void checkWholeReplies(const std::string &input, std::size_t split) {
  std::string buffer = input;
  for (;;) {
    const std::string before = buffer;
    Reply reply;
    ReplyStatus status = TakeReply(buffer, &reply);
    if (status != ReplyStatus::Complete) {
      require(buffer == before, "a reply that was not taken changed the buffer");
      return;
    }
    require(!reply.raw.empty() && before.compare(0, reply.raw.size(), reply.raw) == 0,
            "the reply is not the front of the buffer");
    require(buffer == before.substr(reply.raw.size()), "more or less was taken than the reply");
    require(reply.raw.size() <= kMaxReplyBytes, "a reply beyond the size bound");
    require(!reply.lines.empty() && reply.lines.size() <= kMaxReplyLines,
            "a reply beyond the line bound");
    require(reply.code >= 0 && reply.code <= 999, "a code of more than three digits");
    char code[4];
    std::snprintf(code, sizeof code, "%03d", reply.code);
    require(reply.raw.compare(0, 3, code) == 0, "the code is not the reply's first three bytes");
    ParseEhloReply(reply);

    // The same bytes in two pieces: nothing before the whole reply is there.
    std::size_t cut = split % (reply.raw.size() + 1);
    std::string pieces = before.substr(0, cut);
    Reply again;
    ReplyStatus first = TakeReply(pieces, &again);
    if (cut < reply.raw.size())
      require(first == ReplyStatus::NeedMore, "a part of a good reply judged complete or bad");
    if (first == ReplyStatus::NeedMore) {
      pieces += before.substr(cut);
      require(TakeReply(pieces, &again) == ReplyStatus::Complete && again.raw == reply.raw,
              "pieces give another reply than the whole");
    }
  }
}

// The plain dialogue's reader: a whole reply is the one TakeReply takes;
// anything else it takes is the front of the buffer within its bound, and
// waiting for more leaves the buffer as it was.
void checkPlainReplies(const std::string &input) {
  std::string buffer = input;
  for (;;) {
    const std::string before = buffer;
    std::string whole = before;
    Reply expected;
    const ReplyStatus wholeStatus = TakeReply(whole, &expected);
    std::string reply;
    const ReplyStatus status = TakePlainReply(buffer, &reply);
    if (status == ReplyStatus::NeedMore) {
      require(wholeStatus == ReplyStatus::NeedMore, "a bad reply left waiting for more");
      require(buffer == before, "waiting for more changed the buffer");
      return;
    }
    require(status == ReplyStatus::Complete, "the plain reader gave neither a reply nor wait");
    require(!reply.empty() && before.compare(0, reply.size(), reply) == 0,
            "the plain reply is not the front of the buffer");
    require(buffer == before.substr(reply.size()), "more or less was taken than the reply");
    if (wholeStatus == ReplyStatus::Complete)
      require(reply == expected.raw, "the plain reader took another reply than the whole one");
    else
      require(reply.size() <= kPlainReplyBytes, "a bad reply beyond its bound");
  }
}

void checkMessageText(const std::string &text) {
  const std::string transparent = Transparent(text);
  require(transparent.rfind(".\r\n", 0) != 0 && transparent.find("\r\n.\r\n") == std::string::npos,
          "a line of one dot would end the message");
  for (std::size_t i = 0; i < transparent.size(); ++i) {
    if (transparent[i] == '\r')
      require(i + 1 < transparent.size() && transparent[i + 1] == '\n', "a lone CR");
    if (transparent[i] == '\n')
      require(i > 0 && transparent[i - 1] == '\r', "a lone LF");
  }
  const std::string encoded = QuotedPrintable(text);
  require(IsAscii(encoded), "quoted-printable with 8-bit bytes");
  std::size_t lineStart = 0;
  for (std::size_t at = encoded.find("\r\n");; at = encoded.find("\r\n", lineStart)) {
    std::size_t end = at == std::string::npos ? encoded.size() : at;
    require(end - lineStart <= 76, "a quoted-printable line longer than 76");
    if (at == std::string::npos)
      break;
    lineStart = at + 2;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool quiet = [] {
    vlLog_SetLogLevel(0);
    return true;
  }();
  (void)quiet;
  if (size == 0)
    return 0;
  std::size_t codeLength = data[0] % 8;
  std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string code = rest.substr(0, codeLength);
  std::string reply = rest.substr(std::min(codeLength, rest.size()));

  checkReplyCode(code, reply);
  checkWholeReplies(rest, data[0]);
  checkPlainReplies(rest);
  checkMessageText(rest);
  return 0;
}
