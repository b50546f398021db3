// A value stored as another kind than its reader expects (a flag written as
// text by hand) is taken as missing, as before, but is now named in the log:
// once per value for each load of the file, however often it is read.
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::writeFile;

const std::string kKey = "Software\\Oskarn\\WrongKind";
const std::string kRegistryText = "Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Oskarn\\WrongKind]\n"
                                  "\"Enabled\"=\"1\"\n"
                                  "\"Port\"=dword:00000019\n"
                                  "\"Password\"=\"plain\"\n"
                                  "\"Address1\"=\"10.0.0.1\"\n"
                                  "\"Address2\"=dword:00000002\n";

class RegistryWrongKindTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VLTR_REGISTRY", registry_.c_str(), 1);
    ASSERT_NE(vlLog_SetLogFile(log_.c_str()), 0);
    writeFile(registry_, kRegistryText);
  }

  // How many warnings name the value.
  std::size_t warningsFor(const std::string &name) const {
    const std::string log = readFile(log_);
    const std::string needle = "registry value \"" + name + "\" of the key";
    std::size_t count = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
      ++count;
    return count;
  }

  TempDir dir_;
  std::string registry_ = dir_.file("registry.reg");
  std::string log_ = dir_.file("test.log");
};

TEST_F(RegistryWrongKindTest, EveryReaderNamesTheValueOncePerLoad) {
  std::uint32_t number = 0;
  bool flag = false;
  std::string text;
  std::vector<std::uint8_t> bytes;
  struct Case {
    const char *what;
    const char *value;
    std::function<int()> read;
  };
  const std::vector<Case> cases = {
      {"flag stored as text", "Enabled", [&] { return vlREG_ReadFlag(kKey, "Enabled", &flag); }},
      {"same value read as a number", "Enabled",
       [&] { return vlREG_ReadNumber(kKey, "enabled", &number); }},
      {"text stored as a number", "Port",
       [&] { return vlREG_ReadString(kKey, "Port", &text, 100, "dflt"); }},
      {"binary stored as text", "Password",
       [&] { return vlREG_ReadBinary(kKey, "Password", &bytes); }},
      {"through a key handle", "Enabled",
       [&] {
         VLREGKEY key = 0;
         if (vlREG_OpenKey(kKey, VLREG_KEY_READ, &key) != VLREG_OK)
           return -1;
         int code = vlREG_ReadKeyNumber(key, "Enabled", &number);
         vlREG_CloseKey(key);
         return code;
       }},
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.read(), VLREG_WRONG_KIND);
    }
    // A numbered list ends at the entry of the wrong kind, and says so.
    EXPECT_EQ(vlREG_ReadStringList(kKey, "Address", 100).size(), 1u);
  }
  EXPECT_EQ(text, "dflt") << "the caller's default still applies";
  for (const char *name : {"Enabled", "Port", "Password", "Address2"})
    EXPECT_EQ(warningsFor(name), 1u) << name << "\n" << readFile(log_);
  EXPECT_NE(readFile(log_).find("The registry value \"Enabled\" of the key "
                                "HKEY_LOCAL_MACHINE\\Software\\Oskarn\\WrongKind is text where a "
                                "number (dword) is expected; it is taken as missing until it is "
                                "corrected (" +
                                registry_ + ")"),
            std::string::npos)
      << readFile(log_);

  // Values of the right kind, and missing ones, are nothing to report.
  EXPECT_EQ(vlREG_ReadNumber(kKey, "Port", &number), VLREG_OK);
  EXPECT_EQ(vlREG_ReadNumber(kKey, "Absent", &number), VLREG_NOT_FOUND);
  EXPECT_EQ(warningsFor("Absent"), 0u);

  // An edited file that still holds the mistake is reported again, once.
  writeFile(registry_, kRegistryText + "\"Added\"=dword:00000001\n");
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_EQ(vlREG_ReadFlag(kKey, "Enabled", &flag), VLREG_WRONG_KIND);
  EXPECT_EQ(warningsFor("Enabled"), 2u);
  EXPECT_EQ(warningsFor("Port"), 1u) << "a value not read since the edit is not reported";
}

} // namespace
