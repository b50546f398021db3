// Whole SMTP replies as both dialogues read them, and the extensions named
// in a reply to EHLO.
#include "network/smtp_reply.h"

#include <gtest/gtest.h>

using namespace vltr::smtp;

namespace {

// Feeds byte strings to TakeReply and TakePlainReply, the two ways a buffer of server output is
// turned into one reply, and checks the status, the reply and what stays in the buffer. TakeReply
// parses the code and lines into a Reply and applies line, line-count and total-size limits, while
// TakePlainReply keeps the reply as raw text. ParseEhloReply then reads extensions from a Reply
// that TakeReply produced.
TEST(SmtpReply, TakesOneWholeReplyWithinItsBounds) {
  struct Case {
    const char *name;
    std::string input;
    ReplyStatus status;
    int code;
    std::size_t lines;
    std::string left; // what stays in the buffer
  };
  // Only a Complete reply is removed from the buffer; every other status leaves the buffer as it
  // was. The limit: "longest line" holds kMaxReplyLineBytes bytes before its CR LF and is taken,
  // while "line one byte too long" holds one byte more before a bare LF and is TooLong, so the
  // limit counts the line without its terminator.
  const std::vector<Case> cases = {
      {"one line", "250 ok\r\n", ReplyStatus::Complete, 250, 1, ""},
      {"code alone", "221\r\n", ReplyStatus::Complete, 221, 1, ""},
      {"many lines and the next reply behind",
       "250-relay.test\r\n250-STARTTLS\r\n250 HELP\r\n220 go\r\n", ReplyStatus::Complete, 250, 3,
       "220 go\r\n"},
      {"bare line feeds", "250-a\n250 b\n", ReplyStatus::Complete, 250, 2, ""},
      {"unfinished last line", "250-a\r\n250 b", ReplyStatus::NeedMore, 0, 0, "250-a\r\n250 b"},
      {"continued, not ended", "250-a\r\n", ReplyStatus::NeedMore, 0, 0, "250-a\r\n"},
      {"empty", "", ReplyStatus::NeedMore, 0, 0, ""},
      {"no code", "hello\r\n", ReplyStatus::Malformed, 0, 0, "hello\r\n"},
      {"code changes", "250-a\r\n251 b\r\n", ReplyStatus::Malformed, 0, 0, "250-a\r\n251 b\r\n"},
      {"bad separator", "250/a\r\n", ReplyStatus::Malformed, 0, 0, "250/a\r\n"},
      {"endless line", "250 " + std::string(kMaxReplyLineBytes, 'x'), ReplyStatus::TooLong, 0, 0,
       "250 " + std::string(kMaxReplyLineBytes, 'x')},
      {"longest line", "250 " + std::string(kMaxReplyLineBytes - 4, 'x') + "\r\n",
       ReplyStatus::Complete, 250, 1, ""},
      {"line one byte too long", "250 " + std::string(kMaxReplyLineBytes - 3, 'x') + "\n",
       ReplyStatus::TooLong, 0, 0, "250 " + std::string(kMaxReplyLineBytes - 3, 'x') + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.input;
    Reply reply;
    ASSERT_EQ(TakeReply(buffer, &reply), c.status);
    EXPECT_EQ(buffer, c.left);
    if (c.status != ReplyStatus::Complete)
      continue;
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.lines.size(), c.lines);
    // raw is exactly the bytes removed, so raw followed by the remaining buffer rebuilds the
    // input.
    EXPECT_EQ(reply.raw + buffer, c.input);
  }
}

// The plain dialogue waits for a whole reply too, and takes what can be no
// good reply as it came, for the code check to refuse.
TEST(SmtpReply, PlainDialogueTakesWholeRepliesAndBadOnesAsTheyCame) {
  struct Case {
    const char *name;
    std::string input;
    ReplyStatus status;
    std::string reply; // when Complete
  };
  // Longer than any one line may be. The plain routine returns only its first kPlainReplyBytes
  // bytes and leaves the rest in the buffer.
  const std::string endless = "250 " + std::string(kMaxReplyLineBytes + 10, 'x');
  const std::vector<Case> cases = {
      {"one line", "220 ready\r\n", ReplyStatus::Complete, "220 ready\r\n"},
      {"greeting of two lines", "220-mail.example\r\n220 ready\r\n", ReplyStatus::Complete,
       "220-mail.example\r\n220 ready\r\n"},
      {"first line of two", "220-mail.example\r\n", ReplyStatus::NeedMore, ""},
      {"cut in its code", "22", ReplyStatus::NeedMore, ""},
      {"cut after its code", "220", ReplyStatus::NeedMore, ""},
      {"cut in its text", "250 o", ReplyStatus::NeedMore, ""},
      {"cut at its CR", "250 ok\r", ReplyStatus::NeedMore, ""},
      {"no code", "hello\r\n", ReplyStatus::Complete, "hello\r\n"},
      {"no code, no line end", "hello", ReplyStatus::Complete, "hello"},
      {"no code after a continued line", "220-a\r\nxyz", ReplyStatus::Complete, "220-a\r\nxyz"},
      {"bad separator, no line end", "250/ok", ReplyStatus::Complete, "250/ok"},
      {"code changes", "250-a\r\n251 b\r\n", ReplyStatus::Complete, "250-a\r\n251 b\r\n"},
      {"endless line", endless, ReplyStatus::Complete, endless.substr(0, kPlainReplyBytes)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.input;
    std::string reply;
    ASSERT_EQ(TakePlainReply(buffer, &reply), c.status);
    // NeedMore is given only while the bytes could still become a good reply, and then nothing is
    // taken.
    if (c.status == ReplyStatus::NeedMore) {
      EXPECT_EQ(buffer, c.input) << "nothing taken";
      continue;
    }
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(reply + buffer, c.input);
  }
}

TEST(SmtpReply, EndlessContinuationIsCutOff) {
  std::string manyLines;
  // One continuation line more than kMaxReplyLines, then a final line, so the line-count limit is
  // what trips.
  for (std::size_t i = 0; i <= kMaxReplyLines; ++i)
    manyLines += "250-x\r\n";
  std::string longReply;
  // Continuation lines only, until the total passes kMaxReplyBytes; the reply is TooLong rather
  // than NeedMore even though no final line came.
  while (longReply.size() <= kMaxReplyBytes)
    longReply += "250-" + std::string(200, 'y') + "\r\n";
  for (std::string buffer : {manyLines + "250 end\r\n", longReply}) {
    Reply reply;
    EXPECT_EQ(TakeReply(buffer, &reply), ReplyStatus::TooLong);
  }
}

TEST(SmtpReply, PiecesGiveTheSameReplyAsTheWhole) {
  const std::string whole = "250-relay.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
  // Tries every cut from the empty prefix to the whole reply. A cut reply is NeedMore and left
  // intact, so appending the rest and asking again gives the same raw text.
  for (std::size_t split = 0; split <= whole.size(); ++split) {
    std::string buffer = whole.substr(0, split);
    Reply reply;
    ReplyStatus status = TakeReply(buffer, &reply);
    if (split < whole.size()) {
      ASSERT_EQ(status, ReplyStatus::NeedMore) << split;
      buffer += whole.substr(split);
      status = TakeReply(buffer, &reply);
    }
    ASSERT_EQ(status, ReplyStatus::Complete) << split;
    EXPECT_EQ(reply.raw, whole);
  }
}

TEST(SmtpReply, ExtensionsOfAnEhloReply) {
  struct Case {
    std::string reply;
    Extensions expected;
  };
  // The first line is the greeting and is skipped. A keyword must match as a whole ("STARTTLSX"
  // names nothing), case does not matter ("auth login"), "AUTH=PLAIN" counts as PLAIN, and unknown
  // mechanisms set no flag.
  const std::vector<Case> cases = {
      {"250-relay\r\n250-STARTTLS\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN\r\n",
       {true, true, true, true}},
      {"250-relay\r\n250-auth login\r\n250 HELP\r\n", {false, false, true, false}},
      {"250-relay\r\n250 AUTH=PLAIN\r\n", {false, true, false, false}},
      {"250-relay\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n", {false, false, false, false}},
      // The greeting line names no extension, whatever it says.
      {"250 STARTTLS AUTH PLAIN\r\n", {false, false, false, false}},
      {"250-relay\r\n250 STARTTLSX\r\n", {false, false, false, false}},
  };
  for (const Case &c : cases) {
    std::string buffer = c.reply;
    Reply reply;
    ASSERT_EQ(TakeReply(buffer, &reply), ReplyStatus::Complete) << c.reply;
    Extensions found = ParseEhloReply(reply);
    EXPECT_EQ(found.startTls, c.expected.startTls) << c.reply;
    EXPECT_EQ(found.authPlain, c.expected.authPlain) << c.reply;
    EXPECT_EQ(found.authLogin, c.expected.authLogin) << c.reply;
    EXPECT_EQ(found.eightBitMime, c.expected.eightBitMime) << c.reply;
  }
}

} // namespace
