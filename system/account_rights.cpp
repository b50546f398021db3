// Account rights in the registry store; see account_rights.h.
#include "system/account_rights.h"

#include "config_stores/vlTRREG.h"

namespace vltr::accounts {

namespace {

// The key below which every account's rights are kept.
std::string rightsRoot() {
  return std::string(VLTR_ROOT_KEY) + "\\AccountRights";
}

} // namespace

std::string AccountRightsKey(const Account &account) {
  return rightsRoot() + "\\" + std::to_string(account.uid);
}

bool HoldsRight(const Account &account, const std::string &right) {
  bool held = false;
  return vlREG_ReadFlag(AccountRightsKey(account), right, &held) == VLREG_OK && held;
}

RightsResult GrantRight(const Account &account, const std::string &right) {
  // Granted at every logon when privileges are adjusted automatically: the
  // configuration file is rewritten only when something changes.
  std::string name;
  if (HoldsRight(account, right) &&
      vlREG_ReadString(AccountRightsKey(account), "Account", &name, 256) == VLREG_OK &&
      name == account.name)
    return RightsResult::Done;
  if (vlREG_CreateKey(rightsRoot()) != 1)
    return RightsResult::StoreUnavailable;
  const std::string key = AccountRightsKey(account);
  if (vlREG_WriteString(key, "Account", account.name) != VLREG_OK ||
      vlREG_WriteFlag(key, right, true) != VLREG_OK)
    return RightsResult::WriteFailed;
  return RightsResult::Done;
}

RightsResult RemoveRight(const Account &account, const std::string &right) {
  VLREGKEY key = 0;
  int opened = vlREG_OpenKey(AccountRightsKey(account), VLREG_KEY_ALL_ACCESS, &key);
  // An account without a key holds no right: there is nothing to remove.
  if (opened == VLREG_NOT_FOUND)
    return RightsResult::Done;
  if (opened != VLREG_OK)
    return RightsResult::StoreUnavailable;
  vlREG_DeleteValue(key, right);
  vlREG_CloseKey(key);
  return HoldsRight(account, right) ? RightsResult::WriteFailed : RightsResult::Done;
}

} // namespace vltr::accounts
