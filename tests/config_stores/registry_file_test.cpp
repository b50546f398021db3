// The .reg text format: what the writer produces reads back as the same tree,
// hand-written files in regedit's forms are understood, and a bad line is
// named by its number.
#include "config_stores/registry_file.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vltr::reg {
namespace {

// writeRegText begins its output with this header and the parser expects it; an empty tree is
// written as this text alone.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Each helper builds a Value of one kind and fills only the content field that kind uses.
Value text(const std::string &name, const std::string &content) {
  Value value;
  value.name = name;
  value.kind = ValueKind::Text;
  value.text = content;
  return value;
}

Value number(const std::string &name, std::uint32_t content) {
  Value value;
  value.name = name;
  value.kind = ValueKind::Number;
  value.number = content;
  return value;
}

Value binary(const std::string &name, std::vector<std::uint8_t> content) {
  Value value;
  value.name = name;
  value.kind = ValueKind::Binary;
  value.bytes = std::move(content);
  return value;
}

// The text is parsed and its sections applied to an empty root. A failed parse reports the line,
// the message and the whole text but still returns a tree, so the calling test goes on to its own
// checks.
Key parseTree(const std::string &content) {
  ParseResult parsed = parseRegText(content);
  EXPECT_TRUE(parsed.ok) << "line " << parsed.errorLine << ": " << parsed.error << "\n" << content;
  Key root;
  applySections(root, parsed.sections);
  return root;
}

// Byte i is i*7+3, reduced to 8 bits by the cast, so the run starts 03,0a,11,18. That is the start
// the wrapped-binary case expects. Varied bytes make misplaced data at a line break show as a
// wrong value.
std::vector<std::uint8_t> byteRange(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(RegistryFileTest, WrittenValuesReadBackExactly) {
  struct Case {
    const char *what;
    Value value;
    std::string expectedLine; // the value's first line in the written text
  };
  // Bytes 1 to 255 in ascending order, every value except NUL.
  std::string allBytes;
  for (int c = 1; c < 256; ++c)
    allBytes += static_cast<char>(c);
  // Text is written quoted when it can be: quotes and backslashes get a backslash escape, and
  // bytes from 0x80 up pass through unchanged. A line break, tab, DEL or NUL switches the value to
  // hex(1) bytes. The empty name is written as @, while a value really named @ is quoted. A dword
  // is written as eight lower-case hex digits.
  const std::vector<Case> cases = {
      {"plain text", text("Name", "hello world"), "\"Name\"=\"hello world\""},
      {"empty text", text("Empty", ""), "\"Empty\"=\"\""},
      {"quotes and backslashes", text("Path", "C:\\dir\\\"x\"\\"),
       "\"Path\"=\"C:\\\\dir\\\\\\\"x\\\"\\\\\""},
      {"name with quote and backslash", text("a\"b\\c", "v"), "\"a\\\"b\\\\c\"=\"v\""},
      {"UTF-8 passes through", text("Gruss", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"),
       "\"Gruss\"=\"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\""},
      {"line break in text", text("Multi", "one\r\ntwo\n"),
       "\"Multi\"=hex(1):6f,6e,65,0d,0a,74,77,6f,0a"},
      {"tab and DEL", text("Ctl", "a\tb\x7f"), "\"Ctl\"=hex(1):61,09,62,7f"},
      {"NUL inside text", text("Nul", std::string("a\0b", 3)), "\"Nul\"=hex(1):61,00,62"},
      {"every byte but NUL", text("All", allBytes), "\"All\"=hex(1):01,02,03,04,"},
      {"default value", text("", "dflt"), "@=\"dflt\""},
      {"name @ is not the default", text("@", "x"), "\"@\"=\"x\""},
      {"dword zero", number("Zero", 0), "\"Zero\"=dword:00000000"},
      {"dword ten", number("Ten", 10), "\"Ten\"=dword:0000000a"},
      {"dword max", number("Max", 0xFFFFFFFFu), "\"Max\"=dword:ffffffff"},
      {"empty binary", binary("Bin", {}), "\"Bin\"=hex:"},
      {"short binary", binary("Bin", {0x00, 0xab, 0xff}), "\"Bin\"=hex:00,ab,ff"},
      {"big binary is wrapped", binary("Big", byteRange(3000)), "\"Big\"=hex:03,0a,11,18,"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Key root;
    createKey(root, {"Software", "Test"}).values.push_back(c.value);
    std::string written = writeRegText(root);
    // The expected line is searched for after a newline, so it must start a line and not merely
    // occur in one.
    EXPECT_NE(written.find("\n" + c.expectedLine), std::string::npos) << written;
    std::istringstream lines(written);
    // Every line must stay within the name's length plus 200, which forces long hex data to be
    // wrapped.
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), c.value.name.size() + 200) << "line too long: " << line;
    // The written text must parse back into a tree equal to the one written.
    EXPECT_EQ(parseTree(written), root);
  }
}

TEST(RegistryFileTest, LongHexDataIsWrappedAsRegeditDoes) {
  Key root;
  createKey(root, {"K"}).values.push_back(binary("Big", byteRange(1000)));
  std::string written = writeRegText(root);
  std::istringstream lines(written);
  int continuationLines = 0;
  for (std::string line; std::getline(lines, line);) {
    // Every line fits in 80 characters. A line starting with two blanks is a continuation and must
    // have no third blank.
    EXPECT_LE(line.size(), 80u) << line;
    if (line.starts_with("  ")) {
      ++continuationLines;
      EXPECT_NE(line[2], ' ') << "indented by two blanks only";
    }
  }
  // 1000 bytes of "xx," need about 40 lines of 25 bytes.
  EXPECT_GE(continuationLines, 38);
  // The wrapped text must still read back as the same 1000 bytes.
  EXPECT_EQ(parseTree(written), root);
}

TEST(RegistryFileTest, TreeKeepsOrderAndFirstSpellingOfNames) {
  // Zeta is named twice with different spellings. The second section must add to the first key
  // rather than make a second one.
  Key root = parseTree(kHeader + "[HKEY_LOCAL_MACHINE\\Software\\Zeta]\n"
                                 "\"Second\"=\"2\"\n"
                                 "\"first\"=\"1\"\n"
                                 "\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Alpha]\n"
                                 "\n"
                                 "[hkey_local_machine\\SOFTWARE\\zeta]\n"
                                 "\"FIRST\"=\"one\"\n"
                                 "\"Third\"=dword:3\n");
  // The lookup ignores case, but the key keeps its first spelling "Zeta". "FIRST" replaces the
  // content of "first" in place, keeping its position and spelling, and "Third" is appended after
  // it.
  const Key *zeta = findKey(root, {"software", "ZETA"});
  ASSERT_NE(zeta, nullptr);
  EXPECT_EQ(zeta->name, "Zeta");
  ASSERT_EQ(zeta->values.size(), 3u);
  EXPECT_EQ(zeta->values[0].name, "Second");
  EXPECT_EQ(zeta->values[1].name, "first");
  EXPECT_EQ(zeta->values[1].text, "one");
  EXPECT_EQ(zeta->values[2].name, "Third");
  const Key *software = findKey(root, {"Software"});
  ASSERT_NE(software, nullptr);
  // Subkeys keep file order, Zeta before Alpha, and are not sorted. Alpha has no values but still
  // exists as a key.
  ASSERT_EQ(software->subKeys.size(), 2u);
  EXPECT_EQ(software->subKeys[0].name, "Zeta");
  EXPECT_EQ(software->subKeys[1].name, "Alpha");
  // Writing and reading again changes nothing, the empty key included.
  EXPECT_EQ(parseTree(writeRegText(root)), root);
}

TEST(RegistryFileTest, HandWrittenFormsAreUnderstood) {
  struct Case {
    const char *what;
    std::string content;
    Value expected; // the value "V" of key K
  };
  // The forms accepted here are a leading UTF-8 BOM with CRLF line ends and ; comments, indented
  // ones included. Blank lines, an upper-case DWORD and hex digits, and blanks around = or at the
  // end are also accepted. Hex data may continue after a backslash on lines indented with blanks
  // or a tab, and hex(1) reads as text. A later value whose name matches without case replaces an
  // earlier one of any kind, and the first spelling "V" stays.
  const std::vector<Case> cases = {
      {"CRLF line ends and a BOM",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
       "\"V\"=\"x\"\r\n",
       text("V", "x")},
      {"comments and blank lines",
       kHeader + "; a comment\n[HKEY_LOCAL_MACHINE\\K]\n  ; indented\n\n"
                 "\"V\"=dword:1\n",
       number("V", 1)},
      {"upper-case hex digits", kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=DWORD:00ABCDEF\n",
       number("V", 0xABCDEF)},
      {"blanks around =", kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"V\" = \"x\"  \n", text("V", "x")},
      {"hex continued on indented lines",
       kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex:01,02,\\\n  03,04,\\\n\t05\n",
       binary("V", {1, 2, 3, 4, 5})},
      {"hex with nothing on the first line",
       kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex:\\\n  0a,0B\n", binary("V", {10, 11})},
      {"hex(1) is text", kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex(1):41,42\n",
       text("V", "AB")},
      {"later value replaces earlier",
       kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"a\"\n\"v\"=dword:7\n", number("V", 7)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Key root = parseTree(c.content);
    const Key *key = findKey(root, {"K"});
    ASSERT_NE(key, nullptr);
    // Exactly one value must remain, so a replaced value must not leave a duplicate behind.
    ASSERT_EQ(key->values.size(), 1u);
    EXPECT_EQ(key->values[0], c.expected);
  }
}

TEST(RegistryFileTest, DeletionsApplyInFileOrder) {
  // The file first builds A\B\C and A\D. Then [-a\b] removes B with C below it, although it is
  // spelt in another case. "DROP"=- removes Drop. Removing a value or a key that does not exist is
  // not an error.
  Key root = parseTree(kHeader + "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"Deep\"=\"x\"\n"
                                 "[HKEY_LOCAL_MACHINE\\A\\D]\n\"Keep\"=\"1\"\n\"Drop\"=\"2\"\n"
                                 "[-HKEY_LOCAL_MACHINE\\a\\b]\n"
                                 "[HKEY_LOCAL_MACHINE\\A\\D]\n\"DROP\"=-\n\"Missing\"=-\n"
                                 "[-HKEY_LOCAL_MACHINE\\Never\\There]\n");
  EXPECT_EQ(findKey(root, {"A", "B"}), nullptr);
  const Key *d = findKey(root, {"A", "D"});
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->values.size(), 1u);
  EXPECT_EQ(d->values[0].name, "Keep");
  EXPECT_EQ(findKey(root, {"Never"}), nullptr);
}

TEST(RegistryFileTest, BadLineRejectsTheWholeText) {
  struct Case {
    const char *what;
    std::string content;
    std::size_t line;
    std::string message; // part of the error
  };
  const std::string k = "[HKEY_LOCAL_MACHINE\\K]\n";
  // Each error names the 1-based line of the fault. For hex continued over lines this is the line
  // of the bad byte (5), but a continuation with nothing after it is reported on the value's first
  // line (4). Only HKEY_LOCAL_MACHINE is accepted, and it must match whole, not as a prefix. A
  // doubled or trailing backslash means an empty key name. A value below a [-key] section is
  // refused.
  const std::vector<Case> cases = {
      {"no header", "[HKEY_LOCAL_MACHINE\\K]\n", 1, "header"},
      {"old header", "REGEDIT4\n\n" + k, 1, "header"},
      {"value before any key", kHeader + "\"V\"=\"x\"\n", 3, "outside of a [key]"},
      {"unknown escape", kHeader + k + "\"V\"=\"C:\\temp\"\n", 4, "unknown escape \\t"},
      {"closing quote missing", kHeader + k + "\"V\"=\"abc\n", 4, "closing quote"},
      {"name quote missing", kHeader + k + "\"V=\"abc\"\n", 4, "="},
      {"text after the quote", kHeader + k + "\"V\"=\"a\"b\n", 4, "after the closing quote"},
      {"nine dword digits", kHeader + k + "\"V\"=dword:000000001\n", 4, "dword"},
      {"dword not hex", kHeader + k + "\"V\"=dword:12g4\n", 4, "dword"},
      {"empty dword", kHeader + k + "\"V\"=dword:\n", 4, "dword"},
      {"bad hex on a continuation line", kHeader + k + "\"V\"=hex:01,02,\\\n  03,zz,\\\n  05\n", 5,
       "bad hex byte \"zz\""},
      {"three hex digits", kHeader + k + "\"V\"=hex:012\n", 4, "bad hex byte"},
      {"trailing comma", kHeader + k + "\"V\"=hex:01,\n", 4, "hex byte missing"},
      {"continuation at the end", kHeader + k + "\"V\"=hex:01,\\\n", 4, "continuation"},
      {"unsupported hex type", kHeader + k + "\"V\"=hex(2):41,00\n", 4, "hex(2) is not supported"},
      {"unknown value form", kHeader + k + "\"V\"=42\n", 4, "unknown value type"},
      {"another hive", kHeader + "[HKEY_CURRENT_USER\\K]\n", 3, "HKEY_LOCAL_MACHINE"},
      {"hive prefix only", kHeader + "[HKEY_LOCAL_MACHINEX\\K]\n", 3, "HKEY_LOCAL_MACHINE"},
      {"empty key name", kHeader + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 3, "empty key name"},
      {"trailing backslash", kHeader + "[HKEY_LOCAL_MACHINE\\A\\]\n", 3, "empty key name"},
      {"bracket not closed", kHeader + "[HKEY_LOCAL_MACHINE\\A\n", 3, "]"},
      {"value under a deleted key", kHeader + "[-HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"x\"\n", 4,
       "being deleted"},
      {"root deleted", kHeader + "[-HKEY_LOCAL_MACHINE]\n", 3, "cannot be deleted"},
      {"stray text", kHeader + k + "V=x\n", 4, "expected"},
      {"error after good lines", kHeader + k + "\"A\"=\"1\"\n\"B\"=\"2\"\n\n[X]\n", 7,
       "HKEY_LOCAL_MACHINE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ParseResult parsed = parseRegText(c.content);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.errorLine, c.line);
    EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
    // A failed parse returns no sections, so applying them anyway changes nothing.
    EXPECT_TRUE(parsed.sections.empty());
  }
}

TEST(RegistryFileTest, KeyDepthIsBounded) {
  std::string deep = "[HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 512; ++i)
    deep += "\\k";
  // A path of 512 names below the root is accepted; one more is refused with a message saying the
  // key is deeper.
  ParseResult parsed = parseRegText(kHeader + deep + "]\n");
  EXPECT_TRUE(parsed.ok) << parsed.error;
  parsed = parseRegText(kHeader + deep + "\\k]\n");
  EXPECT_FALSE(parsed.ok);
  EXPECT_NE(parsed.error.find("deeper"), std::string::npos);
}

TEST(RegistryFileTest, BlankTextIsAnEmptyRegistry) {
  // Empty text, blank lines with or without CR, and the header alone all parse to no sections. The
  // header is required only when something follows it, as the "no header" case above shows.
  for (const std::string &content : std::vector<std::string>{"", "\n\n", "  \r\n", kHeader}) {
    ParseResult parsed = parseRegText(content);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.sections.empty());
  }
  // An empty tree writes just the header.
  EXPECT_EQ(writeRegText(Key{}), kHeader);
}

TEST(RegistryFileTest, KeyPathsAreSplitAndChecked) {
  struct Case {
    std::string path;
    std::optional<std::vector<std::string>> expected;
  };
  // Leading and trailing backslashes are dropped, even when doubled, and an empty path gives no
  // names. An empty name inside the path, or a line break in a name, gives nullopt.
  const std::vector<Case> cases = {
      {"", std::vector<std::string>{}},
      {"Software", std::vector<std::string>{"Software"}},
      {"\\Software\\A B\\", std::vector<std::string>{"Software", "A B"}},
      {"\\\\Software\\\\", std::vector<std::string>{"Software"}},
      {"Software\\\\A", std::nullopt},
      {"Software\\A\nB", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(splitKeyPath(c.path), c.expected) << c.path;
}

TEST(RegistryFileTest, BranchIsWrittenWithFullPaths) {
  Key root = parseTree(kHeader + "[HKEY_LOCAL_MACHINE\\A\\B]\n\"V\"=\"1\"\n"
                                 "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"W\"=dword:2\n"
                                 "[HKEY_LOCAL_MACHINE\\A\\Other]\n\"X\"=\"3\"\n");
  const Key *b = findKey(root, {"a", "b"});
  ASSERT_NE(b, nullptr);
  // The branch is written under the path passed in, with the key itself first and then what lies
  // below it. The sibling Other is left out. Each section ends with a blank line, and the dword is
  // padded to eight digits.
  EXPECT_EQ(writeRegBranch(*b, {"A", "B"}),
            kHeader + "[HKEY_LOCAL_MACHINE\\A\\B]\n\"V\"=\"1\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"W\"=dword:00000002\n\n");
}

} // namespace
} // namespace vltr::reg

namespace vltr::reg {
namespace {

// Reading along one key path (a single lookup) must give that key exactly as
// the full parse does, and refuse exactly the texts the full parse refuses,
// whatever stands in the sections it skips.
// Both reads along a path: the checking one against the full parse, and the
// one for a text known to parse (which does not read the sections off the
// way) against the checking one, section for section.
TEST(RegistryFileTest, ReadingAlongAPathAgreesWithTheFullParse) {
  // P2 is the key read along; P1, P2\Sub and Other lie off or below that path.
  const std::vector<std::string> target = {"Software", "Vendor", "Printers", "P2"};
  const std::string p1 = "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P1]\n";
  const std::string p2 = "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P2]\n";
  const std::string p2Sub = "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P2\\Sub]\n";
  const std::string other = "[HKEY_LOCAL_MACHINE\\Software\\Other]\n";
  // Valid files test that the path read reproduces P2 through repeated sections, deletions above
  // it, other spellings, and keys that exist only because keys below them were written. Files
  // whose only fault lies in a section off the path test that the path read still fails, at the
  // same line with the same message. Near-miss names such as P2x, P and XP2 must not be taken for
  // P2.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"plain values", p1 + "\"A\"=dword:00000001\n\"T\"=\"x\"\n" + p2 + "\"A\"=dword:2\n"},
      {"the key repeated and a value deleted", p2 + "\"A\"=\"one\"\n\"B\"=dword:1\n" + p1 +
                                                   "\"A\"=\"no\"\n" + p2 +
                                                   "\"a\"=\"two\"\n\"B\"=-\n"},
      {"a key above deleted and written again",
       p2 + "\"Old\"=dword:1\n[-HKEY_LOCAL_MACHINE\\Software\\Vendor]\n" + p2 +
           "\"New\"=dword:2\n"},
      {"names in other case",
       "[hkey_local_machine\\software\\VENDOR\\printers\\p2]\n\"X\"=\"y\"\n"},
      {"the key made only by keys below it",
       "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\p2\\Sub]\n\"A\"=dword:1\n" + p1 +
           "[-HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P2\\Sub]\n" + p2 + "\"B\"=dword:2\n"},
      {"escapes, hex and hex(1)",
       p2 + "\"Q\\\"\"=\"a\\\\b\"\n\"H\"=hex:01,02,\\\n  03\n\"S\"=hex(1):41,0a\n"},
      {"blanks and comments", p2 + "  \"A\" = \"b\"  \n; comment\n\r\n\"C\"=dword:0000000f\r\n"},
      {"bad escape in a skipped section", other + "\"A\"=\"a\\nb\"\n" + p2 + "\"A\"=dword:1\n"},
      {"bad dword in a skipped section", p1 + "\"A\"=dword:123456789\n" + p2},
      {"bad hex digit in a skipped section", p1 + "\"A\"=dword:0000000g\n" + p2},
      {"upper-case dword in a skipped section", p1 + "\"A\"=DWORD:1\n" + p2},
      {"name without closing quote in a skipped section", p1 + "\"A=dword:1\n" + p2},
      {"text after the closing quote in a skipped section", p1 + "\"A\"=\"b\"c\n" + p2},
      {"quote inside a text in a skipped section", p1 + "\"A\"=\"b\"\"\n" + p2},
      {"line break in a skipped name", p1 + "\"A\rB\"=dword:1\n" + p2},
      {"empty key name in a skipped section", "[HKEY_LOCAL_MACHINE\\Software\\\\X]\n" + p2},
      {"value under a deleted skipped key",
       "[-HKEY_LOCAL_MACHINE\\Software\\Other]\n\"A\"=dword:1\n"},
      {"unknown type in a skipped section", p1 + "\"A\"=hex(7):00\n" + p2},
      {"continuation missing at the end", p1 + "\"A\"=hex:01,\\\n"},
      {"brackets in a text, a comment and a name; a section line indented",
       p1 + "\"[A]\"=\"[HKEY_LOCAL_MACHINE\\\\Software]\"\n; " + p2 + "  \t" + p2 +
           "\"B\"=dword:1\n"},
      {"keys whose names begin or end like the key's",
       "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P2x]\n\"A\"=dword:1\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P]\n\"A\"=dword:2\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\XP2]\n\"A\"=dword:3\n" +
           p2 + "\"A\"=dword:4\n"},
      {"backslashes repeated after the root",
       "[HKEY_LOCAL_MACHINE\\\\Software\\Vendor\\Printers\\P2]\n\"A\"=dword:5\n" + p1},
      {"keys below the key before and after its deletion, spelt differently",
       "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\p2\\Sub]\n" + p2Sub +
           "[-HKEY_LOCAL_MACHINE\\Software\\Vendor\\Printers\\P2\\Sub]\n" + p2Sub +
           "[-HKEY_LOCAL_MACHINE\\Software\\Vendor]\n" + p2Sub + p2Sub + "\"A\"=dword:6\n"},
      {"hex data wrapped over lines, CRLF line ends",
       p1 + "\"H\"=hex:01,02,\\\r\n  03,04\r\n" + p2 + "\"H\"=hex(1):41,\\\r\n  42\r\n"},
  };
  // The key itself, a key above it and the root.
  const std::vector<std::vector<std::string>> paths = {target, {"Software", "Vendor"}, {}};
  for (const auto &[what, body] : cases) {
    SCOPED_TRACE(what);
    std::string content = kHeader + body;
    ParseResult full = parseRegText(content);
    ParseResult along = parseRegTextAlong(content, target);
    // Success, error line and message must all match exactly, not merely both fail.
    ASSERT_EQ(along.ok, full.ok) << full.error << " / " << along.error;
    EXPECT_EQ(along.errorLine, full.errorLine);
    EXPECT_EQ(along.error, full.error);
    if (!full.ok)
      continue;
    Key fullTree;
    applySections(fullTree, full.sections);
    Key alongTree;
    applySections(alongTree, along.sections);
    // Only the target key is compared, because the path read need not build the other keys.
    const Key *fromFull = findKey(fullTree, target);
    const Key *fromAlong = findKey(alongTree, target);
    ASSERT_EQ(fromAlong == nullptr, fromFull == nullptr);
    if (fromFull != nullptr) {
      EXPECT_EQ(fromAlong->name, fromFull->name);
      EXPECT_EQ(fromAlong->values, fromFull->values);
    }
    // The straight-into-the-tree parse builds the same tree as the two steps.
    Key direct;
    ASSERT_TRUE(parseRegTextInto(content, direct).ok);
    EXPECT_EQ(direct, fullTree);
    // Only texts that parse reach this loop, so both path reads must succeed here. The empty path,
    // the root, is the shortest path checked.
    for (const std::vector<std::string> &path : paths) {
      SCOPED_TRACE("along a path of " + std::to_string(path.size()) + " keys");
      ParseResult checking = parseRegTextAlong(content, path);
      ParseResult known = parseCheckedRegTextAlong(content, path);
      ASSERT_TRUE(checking.ok && known.ok);
      EXPECT_EQ(known.sections, checking.sections);
      Key checkingTree;
      applySections(checkingTree, checking.sections);
      const Key *fromChecking = findKey(checkingTree, path);
      const Key *key = findKey(fullTree, path);
      ASSERT_EQ(fromChecking == nullptr, key == nullptr);
      if (key != nullptr) {
        EXPECT_EQ(fromChecking->name, key->name);
        EXPECT_EQ(fromChecking->values, key->values);
      }
    }
  }
}

} // namespace
} // namespace vltr::reg

namespace vltr::reg {
namespace {

// A long list of sibling keys (a printer list) revisited in another case,
// after a deletion in its middle and after its parent moved in memory: each
// section must land in the key it names, never in a new twin.
TEST(RegistryFileTest, LongSiblingListsFindTheirKeys) {
  const std::string list = "[HKEY_LOCAL_MACHINE\\Software\\List";
  std::string content = kHeader;
  // Forty sibling keys P0 to P39, each with N equal to its index.
  for (int i = 0; i < 40; ++i)
    content += list + "\\P" + std::to_string(i) + "]\n\"N\"=dword:" + std::to_string(i) + "\n";
  // A lower-case revisit of P5 must add to P5 and keep its spelling.
  content += list + "\\p5]\n\"Again\"=\"five\"\n";
  // P3 is deleted from the middle of the list and is written again at the end, further down.
  content += "[-HKEY_LOCAL_MACHINE\\Software\\List\\P3]\n";
  content += list + "\\P20]\n\"Again\"=\"twenty\"\n";
  // Siblings of the list's parent, so that the list itself moves in memory.
  for (int i = 0; i < 40; ++i)
    content += "[HKEY_LOCAL_MACHINE\\Software\\Z" + std::to_string(i) + "]\n";
  content += list + "\\P39]\n\"Again\"=\"last\"\n";
  // P3 comes back as a new key, appended after P39 with only Back.
  content += list + "\\P3]\n\"Back\"=dword:1\n";

  Key root;
  ASSERT_TRUE(parseRegTextInto(content, root).ok);
  EXPECT_EQ(root, parseTree(content));
  const Key *parent = findKey(root, {"Software", "List"});
  ASSERT_NE(parent, nullptr);
  // 40 keys remain: 40 written, P3 deleted, then P3 made again.
  ASSERT_EQ(parent->subKeys.size(), 40u);
  EXPECT_EQ(parent->subKeys.back().name, "P3");
  EXPECT_EQ(parent->subKeys.back().values, std::vector<Value>{number("Back", 1)});
  const struct {
    const char *key;
    const char *again;
  } revisited[] = {{"P5", "five"}, {"P20", "twenty"}, {"P39", "last"}};
  for (const auto &r : revisited) {
    const Key *key = parent->findSubKey(r.key);
    ASSERT_NE(key, nullptr) << r.key;
    // Each revisited key holds its N plus Again in second place. Two values in one key show the
    // revisit did not go to a twin.
    ASSERT_EQ(key->values.size(), 2u) << r.key;
    EXPECT_EQ(key->values[1], text("Again", r.again)) << r.key;
  }
}

} // namespace
} // namespace vltr::reg
