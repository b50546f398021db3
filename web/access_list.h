// The IP access list: administrators may name the client addresses that may
// reach the web port at all: whole addresses, their first numbers (10.1
// for 10.1.x.x) or networks (192.168.1.0/24, fd00::/8), as
// web/ip_access_entry.h reads them. It guards the pages and the console
// protocol alike.
#pragma once

#include "web/ip_access_entry.h"

#include <string>
#include <string_view>
#include <vector>

namespace vltr::web {

enum AccessListMode : int { kAccessCheck = 0, kAccessFree = 1 };

// The list as the service keeps it: the networks of its valid entries, and
// whether any entry was stored at all (only a list without entries admits
// everyone: one whose entries are all invalid admits no one).
struct AccessList {
  bool anyStored = false;
  std::vector<IpNetwork> networks;
};

// The list of the texts of the WebAccess values: each is split at blanks,
// commas and CRs; an entry that is not valid is ignored, and named in
// *ignored when it is given.
AccessList MakeAccessList(const std::vector<std::string> &values,
                          std::vector<std::string> *ignored = nullptr);

// True when the list has no entries or one of them contains the address.
bool AddressAllowed(std::string_view address, const AccessList &list);
// The same over entries given as texts.
bool AddressAllowedByList(std::string_view address, const std::vector<std::string> &entries);

// Mode 0: 1 when the address may connect (the list is read from WebAccess on
// the first call of the run, each ignored entry logged then). Mode 1: frees
// the cached list.
int CheckWebAccessFromClient(int mode, const std::string &address);

} // namespace vltr::web
