// Account permissions and logon; see permissions.h. Only root may run a
// command as another account, so root stands for the privilege the logon
// needs ("SeTcbPrivilege"); without it the logon fails before any password
// is tried.
#include "web/permissions.h"

#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "system/account_rights.h"
#include "system/sysinfo.h"

#include <strings.h>
#include <unistd.h>

namespace vltr::base {

namespace {

constexpr const char *kModule = "vlTRPermissions";
constexpr const char *kLogonFunction = "LogonToUserAndLoadProfile";

// True for the domain texts that name this computer.
bool isLocalDomain(const std::string &domain) {
  return domain.empty() || domain == "." || strcasecmp(domain.c_str(), computerName().c_str()) == 0;
}

// The logoff form: closes the session the logon opened and drops the token.
void logOff(int profile, LogonToken *token) {
  if (token == nullptr || !token->has_value())
    return;
  if (profile == 1 && (*token)->CloseSession() != 0)
    vlLog_Line(kLogWarning, kModule, kLogonFunction, "s",
               "Unable to unload user profile for the logged on user");
  token->reset();
}

// The line of a logon that PAM, the domain or the account's rights refused.
void logLogonFailure(const std::string &user) {
  vlLog_Line(kLogError, kModule, kLogonFunction, "sss",
             "Cannot impersonate user as the logon for user ", user,
             " failed. Please check configured values for domain, user and password");
}

} // namespace

int CurrentLogonType() {
  return processState().traceMode ? kLogonBatch : kLogonService;
}

} // namespace vltr::base

using namespace vltr;
using namespace vltr::base;

int MakeAccountServiceable(int grant, const std::string &account) {
  const bool granting = grant == 1;
  const char *function = "MakeAccountServiceable";
  std::optional<accounts::Account> found = accounts::FindAccount(account);
  if (!found) {
    vlLog_Line(kLogError, kModule, function, "ss", "Unable to retrieve account SID for user ",
               account);
    return 0;
  }
  // Only a right that changes hands is logged: a grant at every logon of an
  // account that holds it already writes and says nothing.
  const bool held = accounts::HoldsRight(*found, accounts::kServiceLogonRight);
  accounts::RightsResult result = granting
                                      ? accounts::GrantRight(*found, accounts::kServiceLogonRight)
                                      : accounts::RemoveRight(*found, accounts::kServiceLogonRight);
  if (result == accounts::RightsResult::StoreUnavailable) {
    vlLog_Line(kLogError, kModule, function, "s",
               granting ? "Unable to open the requested policy (Grant)"
                        : "Unable to open the requested policy (Revoke)");
    return 0;
  }
  if (result == accounts::RightsResult::WriteFailed) {
    vlLog_Line(kLogError, kModule, function, "ss",
               granting ? "Unable to assign requested privilege to user "
                        : "Unable to remove requested privilege to user ",
               account);
    return 0;
  }
  if (granting && !held)
    vlLog_Line(kLogProgress, kModule, function, "sss",
               "The right to log on as a service (SeServiceLogonRight) was granted to user ",
               account);
  return 1;
}

int LogonToUserAndLoadProfile(int logon, int profile, const std::string &domain,
                              const std::string &user, const std::string &password,
                              LogonToken *token, int adjust) {
  if (logon != 1) {
    logOff(profile, token);
    return 1;
  }
  if (token == nullptr)
    return 0;
  token->reset();
  if (::geteuid() != 0) {
    vlLog_Line(kLogError, kModule, kLogonFunction, "s",
               "Cannot impersonate user - insufficient permissions available for the local "
               "user #3");
    return 0;
  }
  if (!isLocalDomain(domain)) {
    logLogonFailure(user);
    return 0;
  }
  // PAM takes C texts: a password cut at a NUL would be another password.
  if (password.find('\0') != std::string::npos || user.find('\0') != std::string::npos) {
    logLogonFailure(user.substr(0, user.find('\0')));
    return 0;
  }
  accounts::PamLogon pam;
  const int status = pam.Authenticate(user, password);
  if (status != 0) {
    vlLog_Line(kLogDetail, kModule, kLogonFunction, "ssss", "PAM refused the user ", user, ": ",
               pam.ErrorText(status));
    logLogonFailure(user);
    return 0;
  }
  // The right is granted only to an account whose password was just
  // checked: a name alone must not change the configuration.
  if (adjust == 1)
    MakeAccountServiceable(1, user);
  const int type = CurrentLogonType();
  if (type == kLogonService && !accounts::HoldsRight(pam.account(), accounts::kServiceLogonRight)) {
    vlLog_Line(kLogWarning, kModule, kLogonFunction, "sss", "The user ", user,
               " does not hold the right to log on as a service (SeServiceLogonRight)");
    logLogonFailure(user);
    return 0;
  }
  if (profile == 1 && pam.OpenSession() != 0) {
    vlLog_Line(kLogError, kModule, kLogonFunction, "sss",
               "Cannot impersonate user as the target profile for user ", user,
               " could not be loaded");
    return 0;
  }
  token->emplace(std::move(pam));
  return 1;
}
