// Account lookup; see accounts.h. The group list is read here, in the
// caller's process, because reading it needs the name service, which a
// child forked from a threaded process must not call.
#include "system/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace vltr::accounts {

std::optional<Account> FindAccount(const std::string &name) {
  if (name.empty())
    return std::nullopt;
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd *found = nullptr;
  for (;;) {
    int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != ERANGE)
      break;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr)
    return std::nullopt;

  Account account;
  account.name = found->pw_name;
  account.uid = found->pw_uid;
  account.gid = found->pw_gid;
  account.home = found->pw_dir != nullptr ? found->pw_dir : "";
  account.shell =
      found->pw_shell != nullptr && *found->pw_shell != '\0' ? found->pw_shell : "/bin/sh";
  int count = 32;
  account.groups.resize(static_cast<std::size_t>(count));
  while (getgrouplist(account.name.c_str(), account.gid, account.groups.data(), &count) < 0)
    account.groups.resize(static_cast<std::size_t>(count));
  account.groups.resize(static_cast<std::size_t>(count));
  return account;
}

} // namespace vltr::accounts
