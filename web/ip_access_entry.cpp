// The IP access list's entries; see ip_access_entry.h.
#include "web/ip_access_entry.h"

#include <arpa/inet.h>
#include <string>

namespace vltr {

namespace {

constexpr int kIpv4Bits = 32;
constexpr int kIpv6Bits = 128;
// The length of the ::ffff:0:0/96 prefix under which IPv4 addresses are mapped into IPv6.
constexpr int kMappedPrefixBits = 96;

// A decimal number without sign or leading zeros, at most max; -1 otherwise.
int parseNumber(std::string_view text, int max) {
  // At most three digits, so the value cannot overflow. "0" alone is accepted; "01" and "" are
  // not. With max 32, "33" gives -1.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
    return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return -1;
    value = value * 10 + (c - '0');
  }
  return value <= max ? value : -1;
}

// Clears the bits past the prefix.
void maskHostBits(IpNetwork &network) {
  const int size = network.v6 ? 16 : 4;
  for (int i = 0; i < size; ++i) {
    const int bitsHere = network.prefixBits - 8 * i;
    if (bitsHere >= 8)
      continue;
    network.bytes[i] &= bitsHere <= 0 ? 0 : static_cast<std::uint8_t>(0xFF << (8 - bitsHere));
  }
}

// An address within ::ffff:0:0/96 as the IPv4 network it stands for.
void unwrapMapped(IpNetwork &network) {
  if (!network.v6 || network.prefixBits < kMappedPrefixBits)
    return;
  for (int i = 0; i < 10; ++i)
    if (network.bytes[i] != 0)
      return;
  if (network.bytes[10] != 0xFF || network.bytes[11] != 0xFF)
    return;
  IpNetwork v4;
  for (int i = 0; i < 4; ++i)
    v4.bytes[i] = network.bytes[12 + i];
  v4.prefixBits = network.prefixBits - kMappedPrefixBits;
  network = v4;
}

// "a", "a.b", "a.b.c" (each with or without a final dot) or "a.b.c.d".
std::optional<IpNetwork> parseIpv4(std::string_view text, bool wholeOnly) {
  // The prefix is eight bits per number read. "192.168.1." gives three numbers and /24. "1.2.3.4."
  // and "" are refused, and a fifth number is refused at the top of the loop. An empty number, as
  // in "1..2", fails parseNumber.
  IpNetwork network;
  int count = 0;
  std::size_t at = 0;
  bool endsWithDot = false;
  while (at < text.size()) {
    if (count == 4)
      return std::nullopt;
    std::size_t dot = text.find('.', at);
    std::string_view number = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
    int value = parseNumber(number, 255);
    if (value < 0)
      return std::nullopt;
    network.bytes[count++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos)
      break;
    at = dot + 1;
    endsWithDot = at == text.size();
  }
  if (count == 0 || (count == 4 && endsWithDot) || (wholeOnly && count < 4))
    return std::nullopt;
  network.prefixBits = 8 * count;
  return network;
}

std::optional<IpNetwork> parseIpv6(std::string_view text) {
  // Copied because inet_pton needs a NUL-terminated string.
  const std::string address(text);
  IpNetwork network;
  network.v6 = true;
  if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) != 1)
    return std::nullopt;
  network.prefixBits = kIpv6Bits;
  return network;
}

} // namespace

std::optional<IpNetwork> ParseIpAccessEntry(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  const bool v6 = address.find(':') != std::string_view::npos;
  std::optional<IpNetwork> network =
      v6 ? parseIpv6(address) : parseIpv4(address, slash != std::string_view::npos);
  if (!network)
    return std::nullopt;
  if (slash != std::string_view::npos) {
    const int bits = parseNumber(text.substr(slash + 1), v6 ? kIpv6Bits : kIpv4Bits);
    if (bits < 0)
      return std::nullopt;
    network->prefixBits = bits;
    maskHostBits(*network);
  }
  unwrapMapped(*network);
  return network;
}

std::optional<IpNetwork> ParseClientAddress(std::string_view text) {
  std::optional<IpNetwork> network;
  // The zone after "%" is dropped, since inet_pton does not accept it.
  if (text.find(':') != std::string_view::npos)
    network = parseIpv6(text.substr(0, text.find('%')));
  else
    network = parseIpv4(text, true);
  if (network)
    unwrapMapped(*network);
  return network;
}

bool NetworkContains(const IpNetwork &network, const IpNetwork &address) {
  if (network.v6 != address.v6)
    return false;
  const int whole = network.prefixBits / 8;
  for (int i = 0; i < whole; ++i)
    if (network.bytes[i] != address.bytes[i])
      return false;
  const int rest = network.prefixBits % 8;
  if (rest == 0)
    return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (network.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

} // namespace vltr
