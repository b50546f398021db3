// The SysLog sender: the datagram's bytes, seen by a loopback receiver, and
// its failures.
#include "foundation/vlTRLog.h"
#include "network/syslog_sender.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace vltr::test;

namespace {

// Checks FormatDatagram's exact bytes for set times, and vlTRSysLog_Send end to end against a UDP
// receiver on loopback, including the progress lines it reports and its log entry when a name
// cannot be resolved. At builds a std::tm in a fixed year; tm_year counts from 1900 and tm_mon
// from 0, which is why month is lowered by one.
std::tm At(int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(SysLogDatagram, PriorityTimeAndHost) {
  struct Case {
    int facility, severity;
    std::tm time;
    std::string expected;
  };
  // The priority is facility times eight plus severity: 14·8+1 = 113 and 23·8+7 = 191. The day is
  // padded to two digits ("09", "01").
  const Case cases[] = {
      {14, 1, At(12, 9, 16, 11, 16), "<113>Dec 09 16:11:16 printhost disk full"},
      {0, 0, At(1, 31, 0, 0, 5), "<0>Jan 31 00:00:05 printhost disk full"},
      {23, 7, At(7, 1, 23, 59, 59), "<191>Jul 01 23:59:59 printhost disk full"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(
        vltr::syslog::FormatDatagram(c.facility, c.severity, c.time, "printhost", "disk full"),
        c.expected);

  // A 2000-byte message is cut so that the whole datagram, header included, is 1023 bytes.
  std::string datagram =
      vltr::syslog::FormatDatagram(14, 1, At(3, 2, 1, 2, 3), "h", std::string(2000, 'm'));
  EXPECT_EQ(datagram.size(), 1023u);
  EXPECT_EQ(datagram.substr(0, 24), "<113>Mar 02 01:02:03 h m");
}

class SysLogSender : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(vlLog_SetLogFile(dir_.file("syslog.log").c_str()), 0);
    vlLog_SetLogLevel(5);
  }
  std::string log() const { return readFile(dir_.file("syslog.log")); }
  TempDir dir_;
};

TEST_F(SysLogSender, DatagramReachesTheReceiver) {
  UdpReceiver receiver;
  std::vector<std::string> progress;
  vltr::ProgressList list = [&](const std::string &line) { progress.push_back(line); };
  ASSERT_EQ(vlTRSysLog_Send(&list, "127.0.0.1", receiver.port(), 14, 1, "printhost",
                            "Printer LJ4 jammed"),
            1)
      << log();
  std::string datagram;
  ASSERT_TRUE(receiver.receive(&datagram));
  // The time stamp is the moment of sending; its shape is fixed.
  ASSERT_EQ(datagram.size(),
            std::string("<113>Dec 09 16:11:16 printhost Printer LJ4 jammed").size());
  EXPECT_EQ(datagram.substr(0, 5), "<113>");
  EXPECT_EQ(datagram.substr(20), " printhost Printer LJ4 jammed");
  EXPECT_EQ(datagram[8], ' ');
  EXPECT_EQ(datagram[11], ' ');
  EXPECT_EQ(progress, (std::vector<std::string>{"Transmitting data ...",
                                                "The SysLog message was sent successfully ..."}));

  // A name, resolved.
  ASSERT_EQ(vlTRSysLog_Send(nullptr, "localhost", receiver.port(), 0, 0, "h", "m"), 1) << log();
  ASSERT_TRUE(receiver.receive(&datagram));
  EXPECT_EQ(datagram.substr(0, 3), "<0>");
}

TEST_F(SysLogSender, UnresolvableNameFailsBeforeAnySocket) {
  std::vector<std::string> progress;
  vltr::ProgressList list = [&](const std::string &line) { progress.push_back(line); };
  EXPECT_EQ(vlTRSysLog_Send(&list, "no-such-host.invalid", 514, 14, 1, "h", "m"), 0);
  EXPECT_NE(log().find("Unable to resolve the host name no-such-host.invalid"), std::string::npos);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), "Error: Cannot resolve the host name ...");
  // No data is transmitted after the resolution fails.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "Transmitting data ..."), 0);
}

} // namespace
