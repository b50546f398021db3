// The IP access list; see access_list.h. The list is read once per run, so
// a change takes effect at the next service start. An entry matches whole
// numbers of an address: 192.168.1 admits 192.168.1.7 but not 192.168.10.7.
#include "web/access_list.h"

#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "web/web_state.h"

namespace vltr::web {

namespace {

AccessList readAccessList() {
  std::vector<std::string> ignored;
  AccessList list = MakeAccessList(settings::readList(settings::kWebAccessAddress), &ignored);
  for (const std::string &entry : ignored)
    vlLog_Line(kLogWarning, "vlTRWebSvr", "CheckWebAccessFromClient", "sss",
               "The IP access list entry ", entry,
               " is not an IP address, the beginning of one or a network. It is ignored");
  return list;
}

} // namespace

AccessList MakeAccessList(const std::vector<std::string> &values,
                          std::vector<std::string> *ignored) {
  AccessList list;
  for (const std::string &value : values) {
    std::size_t start = 0;
    while (start < value.size()) {
      std::size_t end = value.find_first_of(" ,\r", start);
      if (end == std::string::npos)
        end = value.size();
      if (end > start) {
        const std::string entry = value.substr(start, end - start);
        list.anyStored = true;
        if (std::optional<IpNetwork> network = ParseIpAccessEntry(entry))
          list.networks.push_back(*network);
        else if (ignored != nullptr)
          ignored->push_back(entry);
      }
      start = end + 1;
    }
  }
  return list;
}

bool AddressAllowed(std::string_view address, const AccessList &list) {
  if (!list.anyStored)
    return true;
  const std::optional<IpNetwork> client = ParseClientAddress(address);
  if (!client)
    return false;
  for (const IpNetwork &network : list.networks)
    if (NetworkContains(network, *client))
      return true;
  return false;
}

bool AddressAllowedByList(std::string_view address, const std::vector<std::string> &entries) {
  return AddressAllowed(address, MakeAccessList(entries));
}

int CheckWebAccessFromClient(int mode, const std::string &address) {
  WebState &state = webState();
  if (mode == kAccessFree) {
    // The list is kept for the run; freeing it at the listener's end only
    // matters for a restart in the same process, which reads it afresh.
    std::lock_guard lock(state.accessListLock);
    state.accessList.reset();
    return 1;
  }
  std::lock_guard lock(state.accessListLock);
  if (!state.accessList)
    state.accessList = readAccessList();
  return AddressAllowed(address, *state.accessList) ? 1 : 0;
}

} // namespace vltr::web
