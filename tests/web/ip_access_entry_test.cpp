// The IP access list's entries: which clients each admits, and which texts
// are no entry at all. An entry matches whole numbers of an address, never
// a textual prefix of it.
#include "web/ip_access_entry.h"

#include <gtest/gtest.h>

namespace vltr {
namespace {

struct AdmitCase {
  const char *entry;
  const char *client;
  bool admitted;
};

TEST(IpAccessEntry, AdmitsWholeNumbersAndNetworksOnly) {
  const AdmitCase cases[] = {
      // A whole address admits itself only.
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.10", false},
      {"127.0.0.1", "127.0.0.100", false},
      {"127.0.0.1", "127.0.0.2", false},
      // The first numbers of an address, with or without their dot.
      {"192.168.1", "192.168.1.7", true},
      {"192.168.1", "192.168.10.7", false},
      {"192.168.1", "192.168.100.1", false},
      {"192.168.1.", "192.168.1.255", true},
      {"192.168.1.", "192.168.10.7", false},
      {"10", "10.200.3.4", true},
      {"10", "100.0.0.1", false},
      {"10.1", "10.1.2.3", true},
      {"10.1", "10.2.1.1", false},
      // IPv4 networks, at their edges.
      {"192.168.1.0/24", "192.168.1.0", true},
      {"192.168.1.0/24", "192.168.1.255", true},
      {"192.168.1.0/24", "192.168.2.0", false},
      {"10.0.0.0/8", "10.255.255.255", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"172.16.0.0/12", "172.15.255.255", false},
      {"192.168.1.77/24", "192.168.1.3", true}, // the host bits are ignored
      {"10.0.0.7/32", "10.0.0.7", true},
      {"10.0.0.7/32", "10.0.0.70", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},
      // IPv6: networks and whole addresses, compared as numbers.
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"fe80::/10", "FE80::1", true},
      {"fe80::/10", "fe80::1%eth0", true},
      {"fe80::/10", "fec0::1", false},
      {"2001:db8::1", "2001:0DB8:0:0:0:0:0:1", true},
      {"2001:db8::1", "2001:db8::10", false},
      {"2001:db8::/32", "2001:db9::1", false},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"127.0.0.1", "::1", false},
      // Mapped IPv4 on either side means the IPv4 address.
      {"::ffff:10.0.0.0/104", "10.9.8.7", true},
      {"::ffff:10.0.0.0/104", "11.9.8.7", false},
      {"::ffff:192.0.2.1", "192.0.2.1", true},
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},
      // A client text that is no address is never admitted.
      {"10.0.0.0/8", "10.1.2", false},
      {"10.0.0.0/8", "", false},
      {"0.0.0.0/0", "localhost", false},
  };
  for (const AdmitCase &c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.client);
    const std::optional<IpNetwork> network = ParseIpAccessEntry(c.entry);
    ASSERT_TRUE(network.has_value());
    const std::optional<IpNetwork> client = ParseClientAddress(c.client);
    EXPECT_EQ(client.has_value() && NetworkContains(*network, *client), c.admitted);
  }
}

TEST(IpAccessEntry, TextsThatAreNoEntry) {
  const char *cases[] = {
      "",
      ".",
      "10..1",
      ".10.1",
      "10.1.2.3.",
      "10.1.2.3.4",
      "256.1",
      "10.1.2.300",
      "01.2.3.4",
      "10.01",
      "-1",
      "+10",
      "1e3",
      "10.1 ",
      " 10.1",
      "10.1,10.2",
      "host.example",
      "10.1/16", // a network needs the whole address
      "10.0.0.0/",
      "10.0.0.0/33",
      "10.0.0.0/08",
      "10.0.0.0/-1",
      "10.0.0.0/8/8",
      "fd00::/129",
      "fd00::/",
      "fd00",
      "fe80::1%eth0",
      "fe80:::1",
      "1:2:3:4:5:6:7:8:9",
      "fd00::/8 ",
  };
  for (const char *text : cases)
    EXPECT_FALSE(ParseIpAccessEntry(text).has_value()) << '"' << text << '"';
}

// What the entries stand for, so the dialog and the service mean the same.
TEST(IpAccessEntry, EntriesNameTheirNetwork) {
  struct Case {
    const char *entry;
    bool v6;
    int prefixBits;
    std::array<std::uint8_t, 4> first;
  } cases[] = {
      {"192.168.1", false, 24, {192, 168, 1, 0}},
      {"192.168.1.", false, 24, {192, 168, 1, 0}},
      {"192.168.1.9", false, 32, {192, 168, 1, 9}},
      {"192.168.1.9/20", false, 20, {192, 168, 0, 0}},
      {"::ffff:192.168.1.9/120", false, 24, {192, 168, 1, 0}},
      {"FD00::/8", true, 8, {0xFD, 0, 0, 0}},
      {"fd00::1", true, 128, {0xFD, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    const std::optional<IpNetwork> network = ParseIpAccessEntry(c.entry);
    ASSERT_TRUE(network.has_value());
    EXPECT_EQ(network->v6, c.v6);
    EXPECT_EQ(network->prefixBits, c.prefixBits);
    for (std::size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ(network->bytes[i], c.first[i]) << i;
  }
}

} // namespace
} // namespace vltr
