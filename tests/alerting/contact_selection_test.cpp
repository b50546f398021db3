// Contact selection: the time window rule on a controlled clock, and the
// recipient lists built from the Contacts key by level and window.
#include "alerting/contacts.h"
#include "config_stores/vlTRREG.h"
#include "tests/console/console_environment.h"

#include <gtest/gtest.h>

namespace {

using vltr::alerting::ContactsKeyPath;
using vltr::alerting::ContactWindowOpenAt;
using vltr::alerting::EmailRecipient;
using vltr::alerting::EmailRecipientsFor;
using vltr::alerting::NetSendRecipientsFor;
using vltr::alerting::Recipients;
using vltr::test::ServiceEnvironment;

// Local time on a day of December 2026 (the 6th is a Sunday, the 7th a Monday).
std::time_t at(int day, int hour, int minute, int second = 0) {
  // Builds a local time; tm_mon 11 is December and tm_year counts from 1900.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A tm_isdst of -1 lets mktime choose whether daylight saving applies on that day.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

constexpr int kSunday = 6, kMonday = 7, kSaturday = 12;

TEST(ContactWindow, Table) {
  struct Case {
    const char *name;
    std::string mask, start, end;
    std::time_t now;
    bool open;
  };
  // A mask holds one character per weekday starting with Sunday, as the cases show: "1000000"
  // opens only Sunday, and here Saturday, kSaturday, is the last '0'.
  const std::string weekdays = "0111110";
  // The end minute is inclusive (18:00:59 open, 18:01 closed); 22:00 to 06:00 under a Sunday-only
  // mask covers Monday 02:00 but not Monday 23:00; a window ending a quarter hour before it starts
  // is expected never to open; an empty mask, start or end leaves the window open; days past a
  // short mask count as closed.
  const std::vector<Case> cases = {
      {"weekday start", weekdays, "08:00", "18:00", at(kMonday, 8, 0, 0), true},
      {"weekday end minute", weekdays, "08:00", "18:00", at(kMonday, 18, 0, 59), true},
      {"weekday after end", weekdays, "08:00", "18:00", at(kMonday, 18, 1, 0), false},
      {"weekday before start", weekdays, "08:00", "18:00", at(kMonday, 7, 59, 59), false},
      {"saturday noon", weekdays, "08:00", "18:00", at(kSaturday, 12, 0), false},
      {"sunday night", "1000000", "22:00", "06:00", at(kSunday, 23, 0), true},
      {"after midnight under sunday", "1000000", "22:00", "06:00", at(kMonday, 2, 0), true},
      {"monday night closed", "1000000", "22:00", "06:00", at(kMonday, 23, 0), false},
      {"monday after six", "1000000", "22:00", "06:00", at(kMonday, 6, 1), false},
      {"10:30 to 10:15 never open (at 10:20)", "1111111", "10:30", "10:15", at(kMonday, 10, 20),
       false},
      {"10:30 to 10:15 never open (at 23:00)", "1111111", "10:30", "10:15", at(kMonday, 23, 0),
       false},
      {"10:30 to 10:15 never open (at 05:00)", "1111111", "10:30", "10:15", at(kMonday, 5, 0),
       false},
      {"empty mask", "", "08:00", "09:00", at(kMonday, 12, 0), true},
      {"empty start", "0000000", "", "09:00", at(kMonday, 12, 0), true},
      {"empty end", "0000000", "08:00", "", at(kMonday, 12, 0), true},
      {"short mask counts as closed", "01", "00:00", "23:59", at(kSaturday, 12, 0), false},
      {"short mask open day", "01", "00:00", "23:59", at(kMonday, 12, 0), true},
      {"hours only", "1111111", "8", "9", at(kMonday, 9, 0, 30), true},
  };
  // Each case's name is printed with a failing comparison so the row can be found.
  for (const Case &c : cases)
    EXPECT_EQ(ContactWindowOpenAt(c.mask, c.start, c.end, c.now), c.open) << c.name;
}

TEST(ContactWindow, ReadsTheContactsValues) {
  ServiceEnvironment env;
  std::string key = ContactsKeyPath();
  // The mask is written as NETSENDMASK1 but asked for with the prefix "NetSend", so the test
  // relies on the name matching regardless of case.
  ASSERT_EQ(vlREG_WriteString(key, "NETSENDMASK1", "0111110"), 0);
  ASSERT_EQ(vlREG_WriteString(key, "NetSendStartTime1", "08:00"), 0);
  ASSERT_EQ(vlREG_WriteString(key, "NetSendEndTime1", "18:00"), 0);
  // The result is an int, 1 for open and 0 for closed; Sunday 09:00 is closed because the mask's
  // first character is '0'.
  EXPECT_EQ(vltr::alerting::IsContactWindowOpenAt(key, "NetSend", 1, at(kMonday, 9, 0)), 1);
  EXPECT_EQ(vltr::alerting::IsContactWindowOpenAt(key, "NetSend", 1, at(kSunday, 9, 0)), 0);
  // Contact 2 has no window values at all.
  EXPECT_EQ(vltr::alerting::IsContactWindowOpenAt(key, "NetSend", 2, at(kSunday, 9, 0)), 1);
}

class RecipientList : public ::testing::Test {
protected:
  // A contact is an EMAILn address plus an EMAILLEVELn number, written under the Contacts key.
  void contact(int n, const std::string &address, std::uint32_t level) {
    std::string key = ContactsKeyPath(), number = std::to_string(n);
    ASSERT_EQ(vlREG_WriteString(key, "EMAIL" + number, address), 0);
    ASSERT_EQ(vlREG_WriteNumber(key, "EMAILLEVEL" + number, level), 0);
  }
  // The addresses picked for an alert of mask.
  std::vector<std::string> addresses(int mask, std::size_t size = 7000) {
    Recipients<EmailRecipient> recipients = EmailRecipientsFor(mask, size);
    // A list that could not be read must not be taken for an empty one.
    EXPECT_TRUE(recipients.readable);
    std::vector<std::string> list;
    for (const EmailRecipient &recipient : recipients.list)
      list.push_back(recipient.address);
    return list;
  }
  ServiceEnvironment env_;
};

using Addresses = std::vector<std::string>;

// Levels act as bit masks here: mask 4 picks level 6 (6 & 4 = 4) but not 3 (3 & 4 = 0), and mask 1
// picks only level 3.
TEST_F(RecipientList, LevelMasks) {
  contact(1, "six@example.org", 6);
  contact(2, "three@example.org", 3);
  contact(3, "none@example.org", 0);
  EXPECT_EQ(addresses(4), Addresses{"six@example.org"});
  EXPECT_EQ(addresses(1), Addresses{"three@example.org"});
  // Mask 1023 returns even the level 0 contact, in contact number order.
  EXPECT_EQ(addresses(1023),
            (Addresses{"six@example.org", "three@example.org", "none@example.org"}));
  // Mask 512 shares no bit with 6, 3 or 0, so nobody is picked.
  EXPECT_EQ(addresses(512), Addresses{});
}

// Contact 1 has its own server and port, contact 2 a window shut every day, contact 3 a server and
// sender but no port, contact 4 a sender and port but no server.
TEST_F(RecipientList, OwnServersClosedWindowsAndTheEndOfTheList) {
  std::string key = ContactsKeyPath();
  contact(1, "own@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(key, "EMailServer1", "mail.example.org"), 0);
  ASSERT_EQ(vlREG_WriteNumber(key, "EMailPortNo1", 2525), 0);
  contact(2, "closed@example.org", 1023);
  // An all-zero mask shuts contact 2 every day, so it is left out even though its level matches.
  ASSERT_EQ(vlREG_WriteString(key, "EmailMask2", "0000000"), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EmailStartTime2", "00:00"), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EmailEndTime2", "23:59"), 0);
  contact(3, "sender@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(key, "EMailServer3", "other"), 0);
  ASSERT_EQ(vlREG_WriteString(key, "EMailSender3", "me@example.org"), 0);
  // Without a server of its own, the contact's sender and port are not used.
  contact(4, "plain@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(key, "EMailSender4", "ignored@example.org"), 0);
  ASSERT_EQ(vlREG_WriteNumber(key, "EMailPortNo4", 2626), 0);
  // A gap ends the list: contact 6 is never read.
  contact(6, "after-gap@example.org", 1023);
  // Mask 2 matches every contact, as each has level 1023.
  Recipients<EmailRecipient> recipients = EmailRecipientsFor(2);
  EXPECT_TRUE(recipients.readable);
  // A contact without a port gets 25, and contact 2, left out by its window, does not end the list
  // the way the missing contact 5 does.
  EXPECT_EQ(recipients.list,
            (std::vector<EmailRecipient>{{"own@example.org", "mail.example.org", "", 2525},
                                         {"sender@example.org", "other", "me@example.org", 25},
                                         {"plain@example.org", "", "", 25}}));
}

TEST_F(RecipientList, ContactsThatDoNotFitAreDroppedWithAWarning) {
  contact(1, std::string(40, 'a'), 1);
  contact(2, std::string(40, 'b'), 1);
  contact(3, "c", 1);
  // 40 + 3 < 50 fits; the second needs 40 + 40 + 3; the third fits again.
  EXPECT_EQ(addresses(1, 50), (Addresses{std::string(40, 'a'), "c"}));
  // The dropped contact is named in the log while selection carries on to contact 3.
  EXPECT_NE(env_.logText().find("Unable to notify " + std::string(40, 'b') +
                                " - too many users specified"),
            std::string::npos);
}

// A damaged registry is not an empty one: the selection says it could not
// read the contacts instead of returning nobody.
TEST_F(RecipientList, UnreadableRegistryIsNotAnEmptyList) {
  contact(1, "all@example.org", 1023);
  ASSERT_EQ(vlREG_WriteString(ContactsKeyPath(), "NetSend1", "alice"), 0);
  std::string good = vltr::test::readFile(vlREG_FilePath());
  // Overwriting the registry file with text that is not a registry makes both the e-mail and the
  // NetSend selections report readable as false.
  vltr::test::writeFile(vlREG_FilePath(), "this is not a registry file\n[broken\n");
  EXPECT_FALSE(EmailRecipientsFor(1023).readable);
  EXPECT_FALSE(NetSendRecipientsFor(1023).readable);
  // Restoring the saved file brings both selections back, so nothing of the failed read is kept.
  vltr::test::writeFile(vlREG_FilePath(), good);
  EXPECT_EQ(addresses(1023), Addresses{"all@example.org"});
  Recipients<std::string> names = NetSendRecipientsFor(1023);
  EXPECT_TRUE(names.readable);
  EXPECT_EQ(names.list, Addresses{"alice"});
}

} // namespace
