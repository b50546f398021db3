// Key paths as an administrator types them for vlTRReg: Registry Editor's
// full paths are taken, file-system habits and other root keys are refused
// with a reason instead of becoming keys of those names.
#include "config_stores/registry_key_argument.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vltr::reg::keyPathFromArgument;

TEST(RegistryKeyArgument, FullPathsBecomePathsBelowTheRoot) {
  struct Case {
    const char *typed;
    const char *path;
  };
  const std::vector<Case> cases = {
      {"Software\\Oskarn", "Software\\Oskarn"},
      {"HKEY_LOCAL_MACHINE\\Software\\Oskarn", "Software\\Oskarn"},
      {"HKLM\\Software\\Oskarn", "Software\\Oskarn"},
      {"hklm\\Software", "Software"},
      {"hkey_local_machine\\Software\\", "Software"},
      {"\\Software\\Oskarn\\", "Software\\Oskarn"},
      {"HKEY_LOCAL_MACHINE", ""},
      {"HKLM\\", ""},
      {"", ""},
      // Only a whole first name is a root name.
      {"HKLMX\\Software", "HKLMX\\Software"},
      {"Software\\HKLM", "Software\\HKLM"},
      {"Software\\a.b\\...", "Software\\a.b\\..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    std::string error;
    auto path = keyPathFromArgument(c.typed, &error);
    ASSERT_TRUE(path.has_value()) << error;
    EXPECT_EQ(*path, c.path);
  }
}

TEST(RegistryKeyArgument, MistakesAreRefusedWithTheirReason) {
  struct Case {
    const char *typed;
    const char *reason;
  };
  const std::vector<Case> cases = {
      {"Software/Oskarn", "not \"/\""},
      {"HKLM/Software", "not \"/\""},
      {"Software\\\\Oskarn", "empty key name"},
      {"HKLM\\\\Software", "empty key name"},
      {"\\\\Software", "empty key name"},
      {"Software\\\\", "empty key name"},
      {"Software\\..\\Other", "\"..\" is not a key name"},
      {"..", "\"..\" is not a key name"},
      {"Software\\.", "\".\" is not a key name"},
      {"HKEY_CURRENT_USER\\Software", "only HKEY_LOCAL_MACHINE"},
      {"HKCU\\Software", "only HKEY_LOCAL_MACHINE"},
      {"hku", "only HKEY_LOCAL_MACHINE"},
      {"Software\nOther", "line break"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    std::string error;
    EXPECT_FALSE(keyPathFromArgument(c.typed, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

} // namespace
