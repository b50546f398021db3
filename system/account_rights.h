// Account rights ("SeServiceLogonRight" ...) kept in the registry store: a
// key per account below the service's root key, named by the account's
// user id (names are matched without regard to case there; user names are
// not), holding one flag value per right and the account's name for the
// reader.
//
//   [...\CurrentVersion\AccountRights\1001]
//   "Account"="alice"
//   "SeServiceLogonRight"=dword:00000001
//
// An administrator grants a right by hand with
// vlTRReg set 'KEY\AccountRights\UID' SeServiceLogonRight --flag 1.
#pragma once

#include "system/accounts.h"

#include <string>

namespace vltr::accounts {

inline constexpr const char *kServiceLogonRight = "SeServiceLogonRight";

// The registry key of the account's rights.
std::string AccountRightsKey(const Account &account);

// Whether the account holds the right.
bool HoldsRight(const Account &account, const std::string &right);

// What a change of rights stopped at.
enum class RightsResult { Done, StoreUnavailable, WriteFailed };

// Grants or removes one right, leaving the account's others as they are.
RightsResult GrantRight(const Account &account, const std::string &right);
RightsResult RemoveRight(const Account &account, const std::string &right);

} // namespace vltr::accounts
