// The IP access list; see access_list.h. The list is read once per run, so
// a change takes effect at the next service start. An entry matches as a
// prefix of the address text: 192.168.1 also admits 192.168.10.7.
#include "web/access_list.h"

#include "outside/vlTRREG.h"
#include "web/web_state.h"

#include <cctype>

namespace vltr::web {

namespace {

constexpr std::size_t kAddressCapacity = 260;

std::vector<std::string> readAccessList() {
  std::vector<std::string> entries;
  const std::string key = std::string(VLTR_ROOT_KEY) + "\\WebAccess";
  for (const std::string &value : vlREG_ReadStringList(key, "Address", kAddressCapacity)) {
    std::size_t start = 0;
    while (start < value.size()) {
      std::size_t end = value.find_first_of(" ,\r", start);
      if (end == std::string::npos)
        end = value.size();
      if (end > start)
        entries.push_back(value.substr(start, end - start));
      start = end + 1;
    }
  }
  return entries;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

} // namespace

bool AddressAllowedByList(std::string_view address, const std::vector<std::string> &entries) {
  if (entries.empty())
    return true;
  for (const std::string &entry : entries)
    if (!entry.empty() && startsWithIgnoringCase(address, entry))
      return true;
  return false;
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
  return AddressAllowedByList(address, *state.accessList) ? 1 : 0;
}

} // namespace vltr::web
