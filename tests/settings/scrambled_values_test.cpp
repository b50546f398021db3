// Scrambled registry values: every byte survives the scrambling, the stored
// form is the little-endian word per character, and the edge cases of reading
// back (empty, full buffer, missing value, small capacity, missing key).
#include "config_stores/vlTRREG.h"
#include "foundation/vlTRLog.h"
#include "settings/scrambled_values.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

using vltr::test::readFile;
using vltr::test::TempDir;

const std::string kKey = "Software\\Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion";

class ScrambledValuesTest : public ::testing::Test {
protected:
  // Pointing VLTR_REGISTRY at a file in the temporary directory gives each test its own registry.
  // The key is created first because writing a value needs an existing key.
  void SetUp() override {
    setenv("VLTR_REGISTRY", dir_.file("registry.reg").c_str(), 1);
    ASSERT_NE(vlLog_SetLogFile(logFile_.c_str()), 0);
    ASSERT_EQ(vlREG_CreateKey(kKey), 1);
  }

  std::string log() const { return readFile(logFile_); }

  TempDir dir_;
  // This initialiser uses dir_, which works only because dir_ is declared first and so is
  // constructed first.
  std::string logFile_ = dir_.file("test.log");
};

// Returns all 256 byte values in ascending order.
std::string allCharacters() {
  std::string text;
  for (int c = 0; c < 256; ++c)
    text += static_cast<char>(c);
  return text;
}

TEST(ScramblingTest, EveryByteValueRoundTrips) {
  std::set<std::uint32_t> words;
  for (int c = 0; c < 256; ++c) {
    char character = static_cast<char>(c);
    std::uint32_t word = vltr::scrambled::scrambleCharacter(character);
    // Every scrambled word must stay below 65536.
    EXPECT_LT(word, 65536u) << "a residue of the modulus";
    EXPECT_EQ(vltr::scrambled::unscrambleWord(word), character) << "byte " << c;
    words.insert(word);
  }
  // Distinct characters give distinct words, and the words do not show the text.
  EXPECT_EQ(words.size(), 256u);
  int unchanged = 0;
  for (int c = 2; c < 128; ++c)
    unchanged +=
        vltr::scrambled::scrambleCharacter(static_cast<char>(c)) == static_cast<std::uint32_t>(c);
  // Fewer than 10 of the characters checked may come out unchanged.
  EXPECT_LT(unchanged, 10);
}

TEST_F(ScrambledValuesTest, StoredValueIsOneLittleEndianWordPerCharacter) {
  // The byte \xE9 is above 127, so a signed char holds it as a negative value, and that value must
  // still round-trip.
  const std::string secret = "S3cret\xE9!";
  ASSERT_EQ(vlHlpSvc1(secret, vlRootKey::HKeyLocalMachine, kKey, "Data2"), 1);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(vlREG_ReadBinary(kKey, "Data2", &bytes), VLREG_OK);
  // Each character is stored as a 4-byte word, so 8 characters take 32 bytes.
  ASSERT_EQ(bytes.size(), secret.size() * 4);
  for (std::size_t i = 0; i < secret.size(); ++i) {
    std::uint32_t word = vltr::scrambled::scrambleCharacter(secret[i]);
    EXPECT_EQ(bytes[i * 4], word & 0xff);
    EXPECT_EQ(bytes[i * 4 + 1], (word >> 8) & 0xff);
    EXPECT_EQ(bytes[i * 4 + 2], (word >> 16) & 0xff);
    EXPECT_EQ(bytes[i * 4 + 3], (word >> 24) & 0xff);
  }
  // The plain text must not appear anywhere in the registry file.
  EXPECT_EQ(readFile(dir_.file("registry.reg")).find("S3cret"), std::string::npos);
}

TEST_F(ScrambledValuesTest, TextsReadBackAsWritten) {
  struct Case {
    const char *what;
    std::string text;
    std::size_t capacity;
  };
  std::string high;
  for (int c = 128; c < 256; ++c)
    high += static_cast<char>(c);
  // The capacity must be larger than the text length: 99 characters fit a capacity of 100, while
  // 100 characters fail. 128 characters make 512 bytes, exactly filling the read buffer.
  const std::vector<Case> cases = {
      {"empty text", "", 100},
      {"ordinary password", "pa55 word!", 100},
      {"128 characters fill the read buffer", std::string(128, 'x'), 260},
      {"characters above 127", high, 260},
      {"every byte but the last 128", allCharacters().substr(0, 128), 256},
      {"capacity minus one characters", std::string(99, 'q'), 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(vlHlpSvc1(c.text, vlRootKey::HKeyLocalMachine, kKey, "Data2"), 1);
    std::string buffer;
    EXPECT_EQ(vlHlpSvc2(vlRootKey::HKeyLocalMachine, kKey, "Data2", &buffer, c.capacity), 1);
    EXPECT_EQ(buffer, c.text);
  }
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(vlHlpSvc1("", vlRootKey::HKeyLocalMachine, kKey, "Empty"), 1);
  ASSERT_EQ(vlREG_ReadBinary(kKey, "Empty", &bytes), VLREG_OK);
  EXPECT_TRUE(bytes.empty()) << "an empty text is a value of length 0";
  // Writing and reading back a value must never put the text into the log.
  EXPECT_EQ(log().find("pa55"), std::string::npos);
}

TEST_F(ScrambledValuesTest, ReadingFailuresLeaveTheBufferAndSayWhy) {
  ASSERT_EQ(vlHlpSvc1(std::string(100, 'z'), vlRootKey::HKeyLocalMachine, kKey, "Data2"), 1);
  ASSERT_EQ(vlHlpSvc1(std::string(129, 'y'), vlRootKey::HKeyLocalMachine, kKey, "TooLong"), 1);

  std::string buffer = "unchanged";
  // A missing value returns 1 and leaves the buffer untouched, so the caller keeps its default.
  EXPECT_EQ(vlHlpSvc2(vlRootKey::HKeyLocalMachine, kKey, "Missing", &buffer, 100), 1);
  EXPECT_EQ(buffer, "unchanged");
  // 516 bytes do not fit the 512-byte read buffer: as unreadable as a missing value.
  EXPECT_EQ(vlHlpSvc2(vlRootKey::HKeyLocalMachine, kKey, "TooLong", &buffer, 260), 1);
  EXPECT_EQ(buffer, "unchanged");
  // Neither of those cases counts as an internal error.
  EXPECT_EQ(log().find("Internal error"), std::string::npos);

  // 100 characters with a capacity of 100 return 0 and log error #3 under both names, and the
  // buffer stays unchanged.
  EXPECT_EQ(vlHlpSvc2(vlRootKey::HKeyLocalMachine, kKey, "Data2", &buffer, 100), 0);
  EXPECT_EQ(buffer, "unchanged");
  EXPECT_NE(log().find("vlHlpSvcs"), std::string::npos);
  EXPECT_NE(log().find("vlHlpSvc2"), std::string::npos);
  EXPECT_NE(log().find("Internal error #3 - insufficient memory to read the requested value "
                       "from the Registry"),
            std::string::npos);

  // A key that does not exist returns 0 and logs error #1.
  EXPECT_EQ(vlHlpSvc2(vlRootKey::HKeyLocalMachine, kKey + "\\Missing", "Data2", &buffer, 100), 0);
  EXPECT_NE(log().find("Internal error #1 - unable to open the requested key in the Registry"),
            std::string::npos);
  EXPECT_EQ(buffer, "unchanged");
  EXPECT_EQ(log().find("zzzz"), std::string::npos) << "the text itself is never logged";
}

TEST_F(ScrambledValuesTest, WritingNeedsAnExistingKey) {
  // Writing under a subkey that does not exist fails with error #1.
  EXPECT_EQ(vlHlpSvc1("secret", vlRootKey::HKeyLocalMachine, kKey + "\\AlertLogging", "Data1"), 0);
  EXPECT_NE(log().find("Internal error #1 - unable to save the requested value to the Registry"),
            std::string::npos);
  VLREGKEY key = 0;
  // The failed write does not create the subkey.
  EXPECT_EQ(vlREG_OpenKey(kKey + "\\AlertLogging", VLREG_KEY_READ, &key), VLREG_NOT_FOUND);
  EXPECT_EQ(log().find("secret"), std::string::npos);
}

} // namespace
