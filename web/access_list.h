// The IP access list: administrators may name the client addresses (or
// their beginnings) that may reach the web port at all. It guards the pages
// and the console protocol alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vltr::web {

enum AccessListMode : int { kAccessCheck = 0, kAccessFree = 1 };

// True when address begins with one of the entries (ignoring case); an
// empty list allows every client. Entries are split at blanks, commas and CRs.
bool AddressAllowedByList(std::string_view address, const std::vector<std::string> &entries);

// Mode 0: 1 when the address may connect (the list is read from WebAccess on
// the first call of the run). Mode 1: frees the cached list.
int CheckWebAccessFromClient(int mode, const std::string &address);

} // namespace vltr::web
