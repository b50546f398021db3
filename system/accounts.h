// Local accounts as the logon and the commands run for them need them: the
// password database entry and the group list the account's processes get.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vltr::accounts {

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
  std::string shell;
  std::vector<gid_t> groups; // what initgroups would set: the primary group first
};

// The account of that name from the password database, with its groups;
// nullopt when there is no such account.
std::optional<Account> FindAccount(const std::string &name);

} // namespace vltr::accounts
