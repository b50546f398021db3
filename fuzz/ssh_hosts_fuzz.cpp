// The server list's reading of ~/.ssh/config and ~/.ssh/known_hosts: any
// bytes, within the bounds, give plain host names and never crash.
#include "configutil/frame/ssh_hosts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> names = vltr::cfg::hostsFromSshConfig(text);
  std::vector<std::string> known = vltr::cfg::hostsFromKnownHosts(text);
  names.insert(names.end(), known.begin(), known.end());
  for (const std::string &name : names)
    if (name.empty() || name.front() == '-' ||
        name.find_first_of(" \t\r\n*?!,") != std::string::npos)
      std::abort(); // a name ssh would misread
  std::vector<std::string> entries = vltr::cfg::serverListEntries(names, "fuzzhost");
  if (entries.size() > names.size())
    std::abort();
  return 0;
}
