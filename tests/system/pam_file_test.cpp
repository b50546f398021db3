// The PAM file the package installs for the remote command page, run by the
// real PAM library: with an authentication stack that accepts every
// password, root and the system accounts must still be refused, and an
// ordinary account admitted.
#include "system/pam_logon.h"

#include "tests/support/test_account.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sstream>

namespace {

using namespace vltr;
using vltr::test::TempDir;
using vltr::test::TestAccount;
using vltr::test::writeFile;

TEST(ShippedPamFile, RefusesRootAndSystemAccountsWhateverTheirPassword) {
  TestAccount account; // an ordinary account, where this run may make one
  TempDir pam;
  // The shipped file as it is, but for its includes, which name files of
  // this directory (PAM looks for relative ones in /etc/pam.d even here).
  std::istringstream shipped(test::readFile(test::sourceFile("packaging/pam.d/vltrprintq")));
  std::string file;
  for (std::string line; std::getline(shipped, line);)
    file +=
        (line.rfind("@include ", 0) == 0 ? "@include " + pam.file(line.substr(9)) : line) + "\n";
  ASSERT_NE(file.find("@include " + pam.file("common-auth")), std::string::npos) << file;
  writeFile(pam.file("vltrprintq"), file);
  // The files it includes: any password is right.
  writeFile(pam.file("common-auth"), "auth required pam_permit.so\n");
  writeFile(pam.file("common-account"), "account required pam_permit.so\n");
  writeFile(pam.file("common-session-noninteractive"), "session required pam_permit.so\n");
  ::setenv("VLTR_PAM_DIR", pam.path().c_str(), 1);

  struct Case {
    std::string user;
    bool admitted;
  } cases[] = {
      {"root", false},
      {"daemon", false},           // a system account (uid 1)
      {"nobody", false},           // uid 65534, above the ordinary range
      {"vltr-nobody-here", false}, // no such account
      {account.name(), true},
  };
  for (const Case &c : cases) {
    if (c.user.empty() || ::getpwnam(c.user.c_str()) == nullptr) {
      if (c.admitted || c.user != "vltr-nobody-here")
        continue; // not on this machine (or no throwaway account without root)
    }
    accounts::PamLogon logon;
    const int status = logon.Authenticate(c.user, "any password");
    EXPECT_EQ(status == PAM_SUCCESS, c.admitted) << c.user << ": " << logon.ErrorText(status);
  }
  ::unsetenv("VLTR_PAM_DIR");
}

} // namespace
