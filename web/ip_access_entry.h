// Entries of the IP access list: what the service matches client addresses
// against and what the utility's address dialog accepts. Both read an entry
// through this one parser, so the dialog takes exactly the entries the
// service understands.
//
// An entry matches whole numbers of an address, never part of one: 10.1
// admits 10.1.2.3 but not 10.10.2.3, and 127.0.0.1 admits only itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vltr {

// A network: the leading prefixBits bits of bytes (4 bytes for IPv4, 16 for
// IPv6); the bits after the prefix are zero.
struct IpNetwork {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
  int prefixBits = 0;

  bool operator==(const IpNetwork &) const = default;
};

// The network an entry stands for, or nothing when the text is not an entry:
// - a whole IPv4 address (itself only);
// - its first one to three numbers, with or without a dot after them
//   (192.168.1 and 192.168.1. both stand for 192.168.1.0/24);
// - an IPv4 network a.b.c.d/n, n from 0 to 32 (bits past n are ignored);
// - a whole IPv6 address, or an IPv6 network such as fd00::/8 (n 0 to 128).
// An IPv6 entry within ::ffff:0:0/96 stands for its IPv4 addresses, since
// clients that reach the server that way are reported as dotted IPv4.
// Numbers are decimal without leading zeros; no blanks are allowed.
std::optional<IpNetwork> ParseIpAccessEntry(std::string_view text);

// A client's address as the server reports it (dotted IPv4, or IPv6 with or
// without a zone after "%") as a network of that one address.
std::optional<IpNetwork> ParseClientAddress(std::string_view text);

// True when the address lies in the network (same family, same leading bits).
bool NetworkContains(const IpNetwork &network, const IpNetwork &address);

} // namespace vltr
