// The servers the user can pick: host names from the user's SSH client
// configuration (Host lines without patterns) and known hosts (plain names;
// hashed entries cannot be read back). Pure functions over text so they can
// be fuzzed; input is bounded in size and in the number of names kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vltr::cfg {

// Bytes of one file that are read; the rest is ignored.
inline constexpr std::size_t kMaxHostFileBytes = 1024 * 1024;
// Names kept from one file.
inline constexpr std::size_t kMaxHostNames = 4096;

// Names of "Host" lines (keyword in any case, "Host=a b" too) that hold no
// pattern characters or negation.
std::vector<std::string> hostsFromSshConfig(std::string_view text);
// Names of known_hosts lines: the comma-separated first field, without
// markers, hashed names, patterns, or a port other than 22 ("[name]:22" is name).
std::vector<std::string> hostsFromKnownHosts(std::string_view text);
// The list box entries: the two lists merged, without the local computer
// (localName, its short name, localhost and loopback addresses), each name
// once whatever its case, sorted without regard to case.
std::vector<std::string> serverListEntries(const std::vector<std::string> &names,
                                           const std::string &localName);

} // namespace vltr::cfg
