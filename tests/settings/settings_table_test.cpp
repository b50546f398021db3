// The settings table: entries whose rules contradict each other, names that
// would read another value, state values the store would put in the wrong
// file, and reads that must fall back to the defaults the readers always used.
#include "settings/settings_table.h"

#include "config_stores/registry_state_names.h"
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace {

namespace settings = vltr::settings;
using settings::Outcome;
using vltr::test::TempDir;

// Builds a lowercase copy byte by byte; each char goes through unsigned char first because passing
// a negative char to std::tolower is undefined, which matters for bytes above 0x7F where char is
// signed.
std::string lower(std::string_view text) {
  std::string out;
  for (char c : text)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Flags count as numbers here because the table keeps their default in defaultNumber and checks it
// with inRange, while the other kinds keep a defaultText checked with allowedText.
bool isNumberKind(const settings::Descriptor &d) {
  return d.kind == settings::Kind::Number || d.kind == settings::Kind::Flag;
}

// Walks every descriptor once; SCOPED_TRACE tags any failure with the entry's name, so a bad row
// in the table is named in the output.
TEST(SettingsTable, EveryEntryHasARangeThatHoldsItsDefault) {
  for (const settings::Descriptor &d : settings::allSettings()) {
    SCOPED_TRACE(d.name);
    // ASSERT rather than EXPECT: a null name would be undefined when wrapped in string_view on the
    // next line, so the whole test stops here instead.
    ASSERT_NE(d.name, nullptr);
    EXPECT_FALSE(std::string_view(d.name).empty());
    EXPECT_LE(d.min, d.max);
    if (d.kind == settings::Kind::Flag) {
      // Together with min <= max, this keeps a flag's range inside 0..1.
      EXPECT_LE(d.max, 1u);
    }
    // Number and Flag entries must hold their default inside [min, max]; every other kind is
    // checked as text instead.
    if (isNumberKind(d)) {
      EXPECT_TRUE(settings::inRange(d.id, d.defaultNumber));
    } else {
      // A text entry needs room for at least something, a default its own allowed-text rule
      // accepts, and never the zero-is-default rule.
      EXPECT_GT(d.capacity, 0u);
      EXPECT_TRUE(settings::allowedText(d.id, d.defaultText));
      EXPECT_EQ(d.zeroIsDefault, false);
    }
    // Checked in both directions: a Binary entry must be scrambled, and no other kind may be.
    EXPECT_EQ(d.scrambled, d.kind == settings::Kind::Binary);
  }
}

// Names match without regard to case; a numbered name followed by digits
// must not be the name of another value of the same key either.
TEST(SettingsTable, NoTwoValuesOfAKeyShareAStoredName) {
  auto span = settings::allSettings();
  // Every ordered pair is visited, so the one-sided test below sees each pair in both roles.
  for (const settings::Descriptor &a : span)
    for (const settings::Descriptor &b : span) {
      // Only values under the same key can collide in the store; an entry is never compared with
      // itself.
      if (a.id == b.id || a.key != b.key)
        continue;
      const std::string an = lower(a.name);
      const std::string bn = lower(b.name);
      // The same lowercase name is allowed only when one entry is numbered and the other is not.
      EXPECT_FALSE(an == bn && a.numbered == b.numbered) << a.name << " and " << b.name;
      // A numbered value is stored as its name plus a number (kEmailAddress number 3 is stored as
      // EMail3), so an unnumbered name such as EMail12 beside a numbered EMail would be read back
      // as number 12.
      if (a.numbered && !b.numbered && bn.size() > an.size() && bn.compare(0, an.size(), an) == 0) {
        const std::string rest = bn.substr(an.size());
        // find_first_not_of returns npos exactly when the rest is all digits, which is the clash
        // being reported.
        EXPECT_FALSE(rest.find_first_not_of("0123456789") == std::string::npos)
            << b.name << " reads as a number of " << a.name;
      }
    }
}

// The store keeps state values in the state file by their key and name: a
// value the table calls state that the store does not (or the other way
// round) would be written into the administrator's configuration.
TEST(SettingsTable, StateValuesAreTheOnesTheStoreKeepsApart) {
  std::size_t stateEntries = 0;
  for (const settings::Descriptor &d : settings::allSettings()) {
    // keyPath turns the Key enum into the full key path text that kStateValues lists.
    const std::string key = settings::keyPath(d.key);
    bool listed = false;
    // Linear scan; strcasecmp makes both the key path and the value name match without regard to
    // case.
    for (const vltr::reg::StateValueName &state : vltr::reg::kStateValues)
      listed = listed || (strcasecmp(std::string(state.key).c_str(), key.c_str()) == 0 &&
                          strcasecmp(std::string(state.name).c_str(), d.name) == 0);
    // Holds in both directions: a listed value must be a State entry, and a State entry must be
    // listed.
    EXPECT_EQ(listed, d.effect == settings::Effect::State) << d.name;
    stateEntries += d.effect == settings::Effect::State ? 1 : 0;
  }
  // With the check above, this catches kStateValues entries that match no descriptor or appear
  // twice, since either makes the list longer than the table's count.
  EXPECT_EQ(stateEntries, std::size(vltr::reg::kStateValues));
}

TEST(SettingsTable, EveryWindowPrefixFindsItsThreeValues) {
  for (const char *prefix :
       {"Email", "NetSend", "ScriptCMD", "ScriptVB", "ScriptSMTP", "ScriptSysLog", "ScriptHTTP"}) {
    SCOPED_TRACE(prefix);
    // windowNamed returns the three setting ids of a time window, or nullopt when the prefix names
    // none.
    const auto window = settings::windowNamed(prefix);
    ASSERT_TRUE(window.has_value());
    // Compared lowercased, so only the spelling and not the case of each name must follow prefix
    // plus Mask, StartTime or EndTime.
    EXPECT_EQ(lower(settings::describe(window->mask).name), lower(std::string(prefix) + "Mask"));
    EXPECT_EQ(lower(settings::describe(window->startTime).name),
              lower(std::string(prefix) + "StartTime"));
    EXPECT_EQ(lower(settings::describe(window->endTime).name),
              lower(std::string(prefix) + "EndTime"));
  }
  // Printer is a real word in these settings but has no window, so a lookup that only guessed
  // names would fail here.
  EXPECT_FALSE(settings::windowNamed("Printer").has_value());
}

class SettingsStoreTest : public ::testing::Test {
protected:
  // Points both store files into the fixture's temporary directory through the environment, so
  // each test starts from an empty registry and state file.
  void SetUp() override {
    setenv("VLTR_REGISTRY", dir_.file("registry.reg").c_str(), 1);
    setenv("VLTR_STATE_REGISTRY", dir_.file("state.reg").c_str(), 1);
    ASSERT_NE(vlLog_SetLogFile(dir_.file("test.log").c_str()), 0);
    // Numbered and patterned writes below go into existing keys, so the three keys must be created
    // first; a result of 1 is success here.
    for (settings::Key key :
         {settings::Key::Root, settings::Key::Contacts, settings::Key::AlertLogging})
      ASSERT_EQ(vlREG_CreateKey(settings::keyPath(key)), 1);
  }
  void TearDown() override { unsetenv("VLTR_STATE_REGISTRY"); }

  // Constructed with the fixture, before SetUp, so the paths it hands out are ready when SetUp
  // runs.
  TempDir dir_;
};

// What each kind of reader got before from a missing value, a value of the
// wrong kind, and the values its rule treats as missing.
TEST_F(SettingsStoreTest, UnusableValuesReadAsTheDefaultsTheReadersUsed) {
  struct NumberCase {
    settings::Setting setting;
    // When nullopt the case writes the text "7" instead, which a number read must treat as the
    // wrong kind.
    std::optional<std::uint32_t> stored; // nullopt: a text is stored instead
    std::uint32_t expected;
  };
  // Worked cases: kDateFormat reads 1 when missing or 0 but keeps a stored 2; kMaxStoredMsgs turns
  // 0 into 50; kWebSvrIPRetryLimit and kPrinterInterval keep their 0.
  const NumberCase numbers[] = {
      {settings::kDateFormat, std::nullopt, 1},
      {settings::kDateFormat, 0, 1},
      {settings::kDateFormat, 2, 2},
      {settings::kMaxStoredMsgs, 0, 50},
      {settings::kActionTimeout, 0, 120},
      {settings::kWebJSRefreshTime, 0, 15},
      {settings::kWebSvrIPRetryLimit, 0, 0}, // 0 retries is a choice
      {settings::kLogLevel, std::nullopt, 3},
      {settings::kPrinterInterval, 0, 0}, // 0 turns monitoring off
      {settings::kDefaultMailServerPort, std::nullopt, 25},
  };
  for (const NumberCase &c : numbers) {
    SCOPED_TRACE(settings::describe(c.setting).name);
    if (c.stored)
      ASSERT_TRUE(settings::writeNumber(c.setting, *c.stored));
    else
      ASSERT_TRUE(settings::writeText(c.setting, "7"));
    // readNumber applies the entry's fallback rules, so it never fails and returns the default for
    // a wrong kind or a zero its rule treats as missing.
    EXPECT_EQ(settings::readNumber(c.setting), c.expected);
    // Seeded with 99 so the test can tell whether fetchNumber wrote the output.
    std::uint32_t raw = 99;
    // fetchNumber is the raw read: a stored number, even 0, comes back as Ok with no default put
    // in its place, and a text is WrongKind.
    const Outcome outcome = settings::fetchNumber(c.setting, &raw);
    EXPECT_EQ(outcome, c.stored ? Outcome::Ok : Outcome::WrongKind);
    // On Ok the raw value is what was stored (0 for kMaxStoredMsgs, not 50); on failure it is
    // still 99.
    EXPECT_EQ(raw, c.stored.value_or(99)) << "a failed read leaves the output alone";
  }

  // A missing console flag reads as on; the text "no" is the wrong kind and changes nothing; only
  // a stored number 0 turns it off.
  EXPECT_TRUE(settings::readFlag(settings::kEnableConsoleSupport));
  ASSERT_TRUE(settings::writeText(settings::kEnableConsoleSupport, "no"));
  EXPECT_TRUE(settings::readFlag(settings::kEnableConsoleSupport));
  ASSERT_TRUE(settings::writeFlag(settings::kEnableConsoleSupport, false));
  EXPECT_FALSE(settings::readFlag(settings::kEnableConsoleSupport));

  // A missing or empty log file name both fall back to VLTR.LOG, and a number stored where
  // kMessageText expects text reads as NONE.
  EXPECT_EQ(settings::readText(settings::kLogFile), "VLTR.LOG");
  ASSERT_TRUE(settings::writeText(settings::kLogFile, ""));
  EXPECT_EQ(settings::readText(settings::kLogFile), "VLTR.LOG");
  ASSERT_TRUE(settings::writeNumber(settings::kMessageText, 4));
  EXPECT_EQ(settings::readText(settings::kMessageText), "NONE");
  // An empty title is the administrator's choice; only a missing one is not.
  ASSERT_TRUE(settings::writeText(settings::kTitleText, ""));
  EXPECT_EQ(settings::readText(settings::kTitleText), "");
}

TEST_F(SettingsStoreTest, TextsAreCutToTheReadersCapacity) {
  // The write keeps all 150 characters; only reads cut them.
  ASSERT_TRUE(settings::writeText(settings::kWebHomeURLPrefix, std::string(150, 'h')));
  // With no capacity given, the descriptor's applies and gives 100 characters.
  EXPECT_EQ(settings::readText(settings::kWebHomeURLPrefix), std::string(100, 'h'));
  // An explicit capacity counts one place beyond the text: 11 gives 10 characters.
  EXPECT_EQ(settings::readText(settings::kWebHomeURLPrefix, {}, 11), std::string(10, 'h'));
}

TEST_F(SettingsStoreTest, ScrambledValuesAreStoredScrambledAndReadBackPlain) {
  // kSmtpPassword is a Binary entry, so writeText scrambles it before storing.
  ASSERT_TRUE(settings::writeText(settings::kSmtpPassword, "s3cret pass"));
  std::vector<std::uint8_t> stored;
  // Read straight from the store, bypassing the settings layer, to see the stored bytes as they
  // are.
  ASSERT_EQ(vlREG_ReadBinary(settings::keyPath(settings::Key::Contacts), "SMTPPassword", &stored),
            VLREG_OK);
  // The 11-character password takes 44 bytes, four per character.
  EXPECT_EQ(stored.size(), 4u * 11u);
  EXPECT_EQ(std::string(stored.begin(), stored.end()).find("s3cret"), std::string::npos);
  // readText undoes the scrambling, so callers see the plain text.
  EXPECT_EQ(settings::readText(settings::kSmtpPassword), "s3cret pass");
  // The root's Data2 and AlertLogging's Data2 are different values.
  EXPECT_EQ(settings::readText(settings::kAdministratorsPassword), "");
  // A scrambled value that was never written reads as empty text.
  EXPECT_EQ(settings::readText(settings::kDatabasePassword), "");
}

TEST_F(SettingsStoreTest, NumberedAndPatternedValuesUseTheirOwnNames) {
  // checkKeyPath(2, name) builds the root key's Printers\Printer2\<name> path.
  const std::string check = settings::checkKeyPath(2, "Check Printer Paused");
  EXPECT_EQ(check, std::string(VLTR_ROOT_KEY) + "\\Printers\\Printer2\\Check Printer Paused");
  // The patterned key must exist before a value can be written into it.
  ASSERT_EQ(vlREG_CreateKey(check), 1);
  // The key path option overrides the descriptor's own key; the flag lands under the name Enabled
  // as the number 1.
  ASSERT_TRUE(settings::writeFlag(settings::kCheckEnabled, true, {check}));
  std::uint32_t enabled = 0;
  ASSERT_EQ(vlREG_ReadNumber(check, "Enabled", &enabled), VLREG_OK);
  EXPECT_EQ(enabled, 1u);

  // The number option appends 3 to the stored name, giving EMail3 in the Contacts key.
  ASSERT_TRUE(settings::writeText(settings::kEmailAddress, "a@example.com", {.number = 3}));
  std::string address;
  ASSERT_EQ(vlREG_ReadString(settings::keyPath(settings::Key::Contacts), "EMail3", &address, 260),
            VLREG_OK);
  EXPECT_EQ(address, "a@example.com");

  ASSERT_TRUE(settings::writeText(settings::kWebAccessAddress, "10.0.0.1", {.number = 1}));
  ASSERT_TRUE(settings::writeText(settings::kWebAccessAddress, "10.0.0.2", {.number = 2}));
  // readList gathers the numbered values in number order, starting at 1.
  EXPECT_EQ(settings::readList(settings::kWebAccessAddress),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}

// The overloads that take an open key handle and a trailing number must read, write and delete the
// same stored values as the path forms.
TEST_F(SettingsStoreTest, KeyHandleFormsReadAndWriteTheSameValues) {
  VLREGKEY key = 0;
  ASSERT_EQ(vlREG_OpenKey(settings::keyPath(settings::Key::Contacts), VLREG_KEY_ALL_ACCESS, &key),
            VLREG_OK);
  EXPECT_TRUE(settings::writeNumber(key, settings::kEmailPortNo, 2525, 1));
  EXPECT_TRUE(settings::writeText(key, settings::kEmailServer, "relay", 1));
  std::uint32_t port = 0;
  EXPECT_EQ(settings::fetchNumber(key, settings::kEmailPortNo, &port, 1), Outcome::Ok);
  EXPECT_EQ(port, 2525u);
  // Number 2 was never written, so the result is Missing.
  EXPECT_EQ(settings::fetchNumber(key, settings::kEmailPortNo, &port, 2), Outcome::Missing);
  EXPECT_TRUE(settings::deleteValue(key, settings::kEmailServer, 1));
  // The value is already gone, so a second delete reports false.
  EXPECT_FALSE(settings::deleteValue(key, settings::kEmailServer, 1));
  // Closed before the path-based read below, which then sees what the handle wrote.
  vlREG_CloseKey(key);
  EXPECT_EQ(settings::readNumber(settings::kEmailPortNo, {.number = 1}), 2525u);
}

TEST_F(SettingsStoreTest, ADamagedRegistryFileIsUnreadableNotMissing) {
  // A valid 2 is stored first, so reading 1 afterwards can only come from the damage.
  ASSERT_TRUE(settings::writeNumber(settings::kDateFormat, 2));
  {
    // Truncates and overwrites the registry file that the fixture's environment points at.
    std::ofstream damaged(dir_.file("registry.reg"), std::ios::trunc);
    damaged << "this is no registry file\n";
  }
  std::uint32_t value = 0;
  // Unreadable is kept apart from Missing, so callers can tell a damaged store from an absent
  // value.
  EXPECT_EQ(settings::fetchNumber(settings::kDateFormat, &value), Outcome::Unreadable);
  // readNumber still falls back to kDateFormat's default of 1.
  EXPECT_EQ(settings::readNumber(settings::kDateFormat), 1u);
}

// Both ends of a range are allowed values; allowed texts match without regard
// to case, as the readers compare them.
TEST(SettingsRanges, BothEndsAreAllowed) {
  // The listen port range is 1..65535: 0 and 65536 lie just outside it.
  EXPECT_FALSE(settings::inRange(settings::kHttpListenPortNo, 0));
  EXPECT_TRUE(settings::inRange(settings::kHttpListenPortNo, 1));
  EXPECT_TRUE(settings::inRange(settings::kHttpListenPortNo, 65535));
  EXPECT_FALSE(settings::inRange(settings::kHttpListenPortNo, 65536));
  EXPECT_TRUE(settings::allowedText(settings::kSmtpSecurity, "STARTTLS"));
  // ssl fails because it is not among the allowed texts in any case, not because of its case.
  EXPECT_FALSE(settings::allowedText(settings::kSmtpSecurity, "ssl"));
}

} // namespace
