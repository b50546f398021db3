// The logon of a local account through PAM, under the service name
// "vlTRPrintQ", whose file Linux-PAM reads in lower case
// (packaging/pam.d/vltrprintq, installed to /etc/pam.d). The
// service stays who it is: the logon only proves the password and opens
// the account's session; commands then run as the account in a child.
//
// $VLTR_PAM_DIR, when set, names the directory the service file is read
// from instead of /etc/pam.d, so tests bring their own.
#pragma once

#include "system/accounts.h"

#include <string>
#include <vector>

struct pam_handle;

namespace vltr::accounts {

inline constexpr const char *kPamServiceName = "vlTRPrintQ";

// One PAM transaction: authenticated by Authenticate, its session opened
// by OpenSession. Ends the transaction (closing an open session) when
// destroyed.
class PamLogon {
public:
  PamLogon() = default;
  PamLogon(const PamLogon &) = delete;
  PamLogon &operator=(const PamLogon &) = delete;
  PamLogon(PamLogon &&other) noexcept;
  PamLogon &operator=(PamLogon &&other) noexcept;
  ~PamLogon();

  // Checks the password and that the account may log on now. Returns 0,
  // or a PAM error code (ErrorText says what it means).
  int Authenticate(const std::string &user, const std::string &password);
  // Establishes the account's credentials and opens its session, and takes
  // the environment the session's modules set. Returns 0 or a PAM code.
  int OpenSession();
  // Closes the session; 0 or a PAM code. Without an open session, 0.
  int CloseSession();

  const Account &account() const { return account_; }
  bool sessionOpen() const { return sessionOpen_; }
  // "NAME=value" entries that the session's modules set (pam_env ...).
  const std::vector<std::string> &sessionEnvironment() const { return environment_; }

  // The PAM text of an error code.
  std::string ErrorText(int code) const;

private:
  void end();
  pam_handle *handle_ = nullptr;
  bool sessionOpen_ = false;
  int lastStatus_ = 0;
  Account account_;
  std::vector<std::string> environment_;
};

} // namespace vltr::accounts
