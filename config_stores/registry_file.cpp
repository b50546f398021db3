// The registry file format: parsing and writing "Registry Editor Version 5.00" text.
//
// The text is what regedit exports: a header line, then sections
// "[HKEY_LOCAL_MACHINE\...]" each followed by its values. Only the value forms
// the library writes are accepted ("text", dword:, hex:, hex(1):), plus the
// deletion forms of an import ("[-HKEY...]" and "Name"=-) and ';' comments.
// A text holding control characters cannot be written between quotes without
// breaking the line structure, so it is written as hex(1): with its raw bytes
// (not UTF-16 as on Windows) and read back as text.
#include "config_stores/registry_file.h"

#include "foundation/ascii_text.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <unordered_map>

namespace vltr::reg {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";
// regedit wraps hex data so that no line is longer than this.
constexpr std::size_t kHexLineWidth = 80;

struct LineError {
  std::size_t line;
  std::string message;
};

bool needsHexForm(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Checks the quoted string at the start of text (which begins with '"') and
// returns what stands between the quotes, escapes and all; text is left just
// after the closing quote.
std::optional<std::string_view> scanQuoted(std::string_view &text, std::string &error) {
  std::size_t pos = 1;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '"') {
      std::string_view inside = text.substr(1, pos - 1);
      text.remove_prefix(pos + 1);
      return inside;
    }
    if (c == '\\') {
      if (pos + 1 >= text.size())
        break;
      char next = text[pos + 1];
      if (next != '\\' && next != '"') {
        error = std::string("unknown escape \\") + next + " (only \\\\ and \\\" are allowed)";
        return std::nullopt;
      }
      pos += 2;
      continue;
    }
    ++pos;
  }
  error = "closing quote missing";
  return std::nullopt;
}

// The text of a quoted string that scanQuoted accepted.
std::string unquote(std::string_view inside) {
  if (inside.find('\\') == std::string_view::npos)
    return std::string(inside);
  std::string text;
  text.reserve(inside.size());
  for (std::size_t pos = 0; pos < inside.size(); ++pos) {
    if (inside[pos] == '\\')
      ++pos; // the escaped character follows
    text += inside[pos];
  }
  return text;
}

// Parses comma-separated hex bytes; pieces are the physical lines of the data
// (continuation backslashes removed) so that an error names its own line.
std::optional<std::vector<std::uint8_t>>
parseHexBytes(const std::vector<std::pair<std::string_view, std::size_t>> &pieces,
              LineError &error) {
  std::vector<std::uint8_t> bytes;
  std::string joined;
  std::vector<std::pair<std::size_t, std::size_t>> lineAt; // offset in joined -> line
  for (const auto &[piece, line] : pieces) {
    lineAt.emplace_back(joined.size(), line);
    joined += piece;
  }
  if (ascii::trim(joined).empty())
    return bytes;
  auto lineOf = [&](std::size_t offset) {
    std::size_t line = lineAt.front().second;
    for (const auto &[start, number] : lineAt)
      if (start <= offset)
        line = number;
    return line;
  };
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = joined.find(',', start);
    std::string_view token = std::string_view(joined).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string_view digits = ascii::trim(token);
    if (digits.size() != 2 || ascii::hexDigit(digits[0]) < 0 || ascii::hexDigit(digits[1]) < 0) {
      error = {lineOf(start), digits.empty() ? "hex byte missing"
                                             : "bad hex byte \"" + std::string(digits) + "\""};
      return std::nullopt;
    }
    bytes.push_back(
        static_cast<std::uint8_t>(ascii::hexDigit(digits[0]) * 16 + ascii::hexDigit(digits[1])));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return bytes;
}

std::optional<std::uint32_t> parseDword(std::string_view digits) {
  if (digits.empty() || digits.size() > 8)
    return std::nullopt;
  std::uint32_t number = 0;
  for (char c : digits) {
    int digit = ascii::hexDigit(c);
    if (digit < 0)
      return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

// Parses a section line ("[...]" already checked) into section.
// Walks the components of a key path as splitKeyPath splits it, into
// components; false when the path is invalid.
bool walkKeyPath(std::string_view path, std::vector<std::string_view> &components) {
  components.clear();
  while (!path.empty() && path.front() == '\\')
    path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\')
    path.remove_suffix(1);
  if (path.empty())
    return true;
  if (ascii::hasLineBreak(path))
    return false;
  for (;;) {
    std::size_t slash = path.find('\\');
    std::string_view component = path.substr(0, slash);
    if (component.empty() || components.size() == kMaxKeyDepth)
      return false;
    components.push_back(component);
    if (slash == std::string_view::npos)
      return true;
    path.remove_prefix(slash + 1);
  }
}

// Parses a section line ("[...]" already checked): whether it deletes, and
// the components of its key path (views into line).
std::optional<LineError> parseSectionLine(std::string_view line, std::size_t lineNo,
                                          bool &deleteKey,
                                          std::vector<std::string_view> &components) {
  components.clear();
  std::string_view inner = line.substr(1, line.size() - 2);
  deleteKey = !inner.empty() && inner.front() == '-';
  if (deleteKey)
    inner.remove_prefix(1);
  if (!ascii::startsWithIgnoringCase(inner, kRootName))
    return LineError{lineNo, "only keys below HKEY_LOCAL_MACHINE are kept here"};
  std::string_view rest = inner.substr(kRootName.size());
  if (!rest.empty()) {
    if (rest.front() != '\\')
      return LineError{lineNo, "only keys below HKEY_LOCAL_MACHINE are kept here"};
    rest.remove_prefix(1);
    if (ascii::hasLineBreak(rest))
      return LineError{lineNo, "key name holds a line break"};
    if (std::count(rest.begin(), rest.end(), '\\') >= static_cast<long>(kMaxKeyDepth))
      return LineError{lineNo, "key path is deeper than 512 keys"};
    if (!walkKeyPath(rest, components) || rest.empty() || rest.back() == '\\')
      return LineError{lineNo, "empty key name in the key path"};
  }
  if (deleteKey && components.empty())
    return LineError{lineNo, "HKEY_LOCAL_MACHINE itself cannot be deleted"};
  return std::nullopt;
}

// True for the two value lines that make up most of a registry, written as
// the library writes them: "Name"=dword:XXXXXXXX and "Name"="text" without
// escapes. The line parser accepts every line this accepts; a section that is
// only checked skips the parser's work for them.
bool isPlainValueLine(std::string_view line) {
  if (line.size() < 4 || line.front() != '"')
    return false;
  std::size_t nameEnd = line.find('"', 1);
  if (nameEnd == std::string_view::npos || nameEnd + 2 >= line.size() || line[nameEnd + 1] != '=')
    return false;
  for (std::size_t i = 1; i < nameEnd; ++i)
    if (line[i] == '\\' || line[i] == '\r')
      return false;
  std::string_view value = line.substr(nameEnd + 2);
  if (value.starts_with("dword:")) {
    std::string_view digits = value.substr(6);
    return !digits.empty() && digits.size() <= 8 &&
           std::all_of(digits.begin(), digits.end(),
                       [](char c) { return ascii::hexDigit(c) >= 0; });
  }
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return false;
  std::string_view inside = value.substr(1, value.size() - 2);
  return inside.find('"') == std::string_view::npos && inside.find('\\') == std::string_view::npos;
}

// The lines of a text one at a time, without their "\n" or "\r\n"; a
// text's lines are not stored, as a large registry has tens of thousands.
class LineReader {
public:
  explicit LineReader(std::string_view text) : rest_(text), size_(text.size()) {}

  bool next(std::string_view &line) {
    if (rest_.empty())
      return false;
    begin_ = size_ - rest_.size();
    std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    ++number_;
    return true;
  }
  // The 1-based number of the line last returned.
  std::size_t number() const { return number_; }
  // Byte offsets of the line last returned: its start, and just past its line end.
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return size_ - rest_.size(); }

  // Moves on to the next line whose first character after blanks is '[',
  // passing over the lines between unread (their numbers are not counted).
  // In a text that parses, no other line starts so: names and texts are
  // quoted, hex data is digits, comments start with ';'.
  void skipToSection() {
    for (std::size_t from = 0;;) {
      std::size_t bracket = rest_.find('[', from);
      if (bracket == std::string_view::npos) {
        rest_.remove_prefix(rest_.size());
        return;
      }
      std::size_t lineStart = bracket;
      while (lineStart > 0 && ascii::isBlank(rest_[lineStart - 1]))
        --lineStart;
      if (lineStart == 0 || rest_[lineStart - 1] == '\n') {
        rest_.remove_prefix(lineStart);
        return;
      }
      from = bracket + 1;
    }
  }

private:
  std::string_view rest_;
  std::size_t size_;
  std::size_t begin_ = 0;
  std::size_t number_ = 0;
};

class Parser {
public:
  using Sink = std::function<void(Section &&)>;

  // Kept sections are collected, or handed to sink one by one when it is set.
  // With along set, only the sections on the way to that key path are kept;
  // with skipUnkept, the value lines of the others are not even checked.
  Parser(std::string_view text, const std::vector<std::string> *along, Sink sink = {},
         bool skipUnkept = false)
      : lines_(text), along_(along), sink_(std::move(sink)), skipUnkept_(skipUnkept) {
    if (along_ == nullptr)
      return;
    alongText_ = kRootName;
    for (const std::string &name : *along_) {
      alongText_ += '\\';
      alongText_ += name;
    }
  }

  ParseResult run() {
    ParseResult result;
    if (auto error = parseAll(result.sections)) {
      result.errorLine = error->line;
      result.error = std::move(error->message);
      result.sections.clear();
      return result;
    }
    result.ok = true;
    return result;
  }

private:
  std::optional<LineError> parseAll(std::vector<Section> &sections) {
    std::string_view line;
    // The header is the first line that is not blank; a text of blanks is an empty registry.
    while (lines_.next(line)) {
      if (lines_.number() == 1 && line.starts_with("\xEF\xBB\xBF"))
        line.remove_prefix(3);
      line = ascii::trim(line);
      if (line.empty())
        continue;
      if (line != kHeader)
        return LineError{lines_.number(), "expected the header \"" + std::string(kHeader) + "\""};
      break;
    }
    // Sections the filter drops are checked all the same, then forgotten.
    bool inSection = false;
    bool kept = false;
    bool deleting = false;
    while (lines_.next(line)) {
      line = ascii::trim(line);
      std::size_t lineNo = lines_.number();
      if (line.empty() || line.front() == ';')
        continue;
      if (line.front() == '[') {
        if (line.back() != ']' || line.size() < 2)
          return LineError{lineNo, "closing ] missing"};
        if (skipUnkept_ && offTheWay(line)) {
          inSection = true;
          kept = false;
          lines_.skipToSection();
          continue;
        }
        Section section;
        if (auto error = parseSectionLine(line, lineNo, section.deleteKey, components_))
          return error;
        inSection = true;
        deleting = section.deleteKey;
        Along along = along_ == nullptr ? Along::Whole : alongOf(components_, section.deleteKey);
        kept = along == Along::Whole;
        // A key below the path's key says no more than that the key exists;
        // where it already does, such a section is dropped (a registry's
        // root key has thousands of them).
        if (along == Along::KeyOnly && keyStands_)
          along = Along::Skipped;
        if (along != Along::Skipped && section.deleteKey)
          keyStands_ = false;
        else if (along == Along::KeyOnly || (along_ != nullptr && along == Along::Whole &&
                                             components_.size() == along_->size()))
          keyStands_ = true;
        if (along != Along::Skipped) {
          section.below = along == Along::KeyOnly;
          if (section.below)
            components_.resize(along_->size());
          section.path.assign(components_.begin(), components_.end());
          section.textEnd = lines_.end();
          if (sink_ && !sections.empty())
            sink_(std::move(sections.back()));
          if (sink_)
            sections.clear();
          sections.push_back(std::move(section));
        }
        if (skipUnkept_ && !kept)
          lines_.skipToSection();
        continue;
      }
      if (line.front() != '"' && line.front() != '@')
        return LineError{lineNo, "expected [key], \"name\"=value or a ; comment"};
      if (!inSection)
        return LineError{lineNo, "value outside of a [key] section"};
      if (deleting)
        return LineError{lineNo, "value under a key that is being deleted"};
      if (!kept && isPlainValueLine(line))
        continue;
      ValueChange change;
      change.textBegin = lines_.begin();
      if (auto error = parseValueLine(line, change, kept))
        return error;
      if (kept) {
        change.textEnd = lines_.end();
        sections.back().textEnd = change.textEnd;
        sections.back().changes.push_back(std::move(change));
      }
    }
    if (sink_ && !sections.empty()) {
      sink_(std::move(sections.back()));
      sections.clear();
    }
    return std::nullopt;
  }

  // Parses a value line, and the continuation lines of hex data after it.
  // Without store the line is checked as strictly, but nothing is built.
  std::optional<LineError> parseValueLine(std::string_view line, ValueChange &change, bool store) {
    std::size_t lineNo = lines_.number();
    std::string error;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      auto name = scanQuoted(line, error);
      if (!name)
        return LineError{lineNo, "value name: " + error};
      // Escapes make no line break, so the raw name tells.
      if (ascii::hasLineBreak(*name))
        return LineError{lineNo, "value name holds a line break"};
      if (store)
        change.name = unquote(*name);
    }
    line = ascii::trim(line);
    if (line.empty() || line.front() != '=')
      return LineError{lineNo, "= missing after the value name"};
    line = ascii::trim(line.substr(1));

    Value value;
    if (line == "-")
      return std::nullopt; // deletion
    if (!line.empty() && line.front() == '"') {
      auto text = scanQuoted(line, error);
      if (!text)
        return LineError{lineNo, "text: " + error};
      if (!ascii::trim(line).empty())
        return LineError{lineNo, "unexpected text after the closing quote"};
      value.kind = ValueKind::Text;
      if (store)
        value.text = unquote(*text);
    } else if (ascii::startsWithIgnoringCase(line, "dword:")) {
      auto number = parseDword(line.substr(6));
      if (!number)
        return LineError{lineNo, "dword: needs 1 to 8 hex digits"};
      value.kind = ValueKind::Number;
      value.number = *number;
    } else if (ascii::startsWithIgnoringCase(line, "hex:") ||
               ascii::startsWithIgnoringCase(line, "hex(1):")) {
      bool isText = ascii::startsWithIgnoringCase(line, "hex(1):");
      auto pieces = hexPieces(line.substr(isText ? 7 : 4));
      if (!pieces)
        return LineError{lines_.number(), "continuation line missing after the final \\"};
      LineError hexError;
      auto bytes = parseHexBytes(*pieces, hexError);
      if (!bytes)
        return hexError;
      if (isText) {
        value.kind = ValueKind::Text;
        value.text.assign(bytes->begin(), bytes->end());
      } else {
        value.kind = ValueKind::Binary;
        value.bytes = std::move(*bytes);
      }
    } else if (ascii::startsWithIgnoringCase(line, "hex(")) {
      return LineError{lineNo, "value type " + std::string(line.substr(0, line.find(':'))) +
                                   " is not supported"};
    } else {
      return LineError{lineNo, "unknown value type (expected \"text\", dword:, hex: or -)"};
    }
    if (store) {
      value.name = change.name;
      change.value = std::move(value);
    }
    return std::nullopt;
  }

  // Collects hex data across lines ending in a backslash; nullopt when the
  // text ends where a continuation was promised.
  std::optional<std::vector<std::pair<std::string_view, std::size_t>>>
  hexPieces(std::string_view first) {
    std::vector<std::pair<std::string_view, std::size_t>> pieces;
    std::string_view piece = ascii::trim(first);
    for (;;) {
      bool continues = !piece.empty() && piece.back() == '\\';
      if (continues)
        piece.remove_suffix(1);
      pieces.emplace_back(piece, lines_.number());
      if (!continues)
        return pieces;
      std::string_view next;
      if (!lines_.next(next))
        return std::nullopt;
      piece = ascii::trim(next);
    }
  }

  // For a text known to parse: whether the section line names a key that
  // is not kept along the path, told by comparing its text with the path's
  // instead of splitting it. A key below the path's key counts only where the
  // key does not stand yet. Unusual spellings are left to the full reading.
  bool offTheWay(std::string_view line) const {
    std::string_view inner = line.substr(1, line.size() - 2);
    bool deletes = !inner.empty() && inner.front() == '-';
    if (deletes)
      inner.remove_prefix(1);
    if (inner.size() > kRootName.size() + 1 && inner[kRootName.size() + 1] == '\\')
      return false; // backslashes repeated after the root
    std::size_t common = std::min(inner.size(), alongText_.size());
    // Neighbouring keys mostly differ near the end of the shorter name.
    if (common > 0 && ascii::lower(inner[common - 1]) != ascii::lower(alongText_[common - 1]))
      return true;
    if (!namesEqual(inner.substr(0, common), std::string_view(alongText_).substr(0, common)))
      return true;
    if (inner.size() < alongText_.size())
      return alongText_[inner.size()] != '\\'; // a key above, or a name that only begins alike
    if (inner.size() == alongText_.size())
      return false;
    if (inner[alongText_.size()] != '\\')
      return true;
    return deletes || keyStands_;
  }

  LineReader lines_;
  // What a section means for the key at along_: the key itself or one above
  // it counts whole (a deletion above removes the key); a key below it makes
  // the key exist, with its own spelling of the key's name, and counts as a
  // section of the key without values; anything else does not count.
  enum class Along { Whole, KeyOnly, Skipped };
  Along alongOf(const std::vector<std::string_view> &path, bool deletes) const {
    std::size_t common = std::min(path.size(), along_->size());
    for (std::size_t i = 0; i < common; ++i)
      if (!namesEqual(path[i], (*along_)[i]))
        return Along::Skipped;
    if (path.size() <= along_->size())
      return Along::Whole;
    return deletes ? Along::Skipped : Along::KeyOnly;
  }

  const std::vector<std::string> *along_;
  Sink sink_;
  bool skipUnkept_;
  bool keyStands_ = false; // the kept sections so far leave the key at along_ in place
  std::string alongText_;  // along_ as a section line names it, without the brackets
  std::vector<std::string_view> components_; // of the current section line
};

bool setValue(Key &key, Value value) {
  if (Value *existing = key.findValue(value.name)) {
    value.name = existing->name; // the first spelling stays
    if (*existing == value)
      return false;
    *existing = std::move(value);
    return true;
  }
  key.values.push_back(std::move(value));
  return true;
}

bool deleteValue(Key &key, std::string_view name) {
  auto found = std::find_if(key.values.begin(), key.values.end(),
                            [&](const Value &value) { return namesEqual(value.name, name); });
  if (found == key.values.end())
    return false;
  key.values.erase(found);
  return true;
}

bool deleteKey(Key &root, const std::vector<std::string> &path) {
  if (path.empty())
    return false;
  Key *parent = findKey(root, std::vector<std::string>(path.begin(), path.end() - 1));
  if (parent == nullptr)
    return false;
  auto found = std::find_if(parent->subKeys.begin(), parent->subKeys.end(),
                            [&](const Key &key) { return namesEqual(key.name, path.back()); });
  if (found == parent->subKeys.end())
    return false;
  parent->subKeys.erase(found);
  return true;
}

void appendQuoted(std::string &out, std::string_view text) {
  out += '"';
  if (text.find('\\') == std::string_view::npos && text.find('"') == std::string_view::npos) {
    out += text;
    out += '"';
    return;
  }
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  out += '"';
}

void appendHexBytes(std::string &out, std::size_t lineStart, const std::uint8_t *bytes,
                    std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t tokenSize = (i + 1 < count) ? 3 : 2;
    // Leave room for the backslash; a line holds at least one byte.
    if (out.size() - lineStart + tokenSize + 1 > kHexLineWidth && out.size() - lineStart > 2) {
      out += "\\\n  ";
      lineStart = out.size() - 2;
    }
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xf];
    if (i + 1 < count)
      out += ',';
  }
}

void appendValue(std::string &out, const Value &value) {
  std::size_t lineStart = out.size();
  if (value.name.empty())
    out += '@';
  else
    appendQuoted(out, value.name);
  out += '=';
  switch (value.kind) {
  case ValueKind::Text:
    if (needsHexForm(value.text)) {
      out += "hex(1):";
      appendHexBytes(out, lineStart, reinterpret_cast<const std::uint8_t *>(value.text.data()),
                     value.text.size());
    } else {
      appendQuoted(out, value.text);
    }
    break;
  case ValueKind::Number: {
    static const char digits[] = "0123456789abcdef";
    out += "dword:";
    for (int shift = 28; shift >= 0; shift -= 4)
      out += digits[(value.number >> shift) & 0xf];
    break;
  }
  case ValueKind::Binary:
    out += "hex:";
    appendHexBytes(out, lineStart, value.bytes.data(), value.bytes.size());
    break;
  }
  out += '\n';
}

void appendSection(std::string &out, const Key &key, const std::string &pathText) {
  out += '[';
  out += pathText;
  out += "]\n";
  for (const Value &value : key.values)
    appendValue(out, value);
  out += '\n';
}

// Writes key (at pathText) and its sub-keys in tree order; pathText is
// extended for each sub-key and given back as it came.
void appendBranch(std::string &out, const Key &key, std::string &pathText) {
  appendSection(out, key, pathText);
  std::size_t length = pathText.size();
  for (const Key &subKey : key.subKeys) {
    pathText += '\\';
    pathText += subKey.name;
    appendBranch(out, subKey, pathText);
    pathText.resize(length);
  }
}

// Appends what turns before into after, both at pathText.
void appendDifference(std::string &out, const Key &before, const Key &after,
                      std::string &pathText) {
  std::string lines;
  for (const Value &value : before.values)
    if (after.findValue(value.name) == nullptr) {
      if (value.name.empty())
        lines += '@';
      else
        appendQuoted(lines, value.name);
      lines += "=-\n";
    }
  for (const Value &value : after.values) {
    const Value *old = before.findValue(value.name);
    if (old == nullptr || !(old->kind == value.kind && old->text == value.text &&
                            old->number == value.number && old->bytes == value.bytes))
      appendValue(lines, value);
  }
  if (!lines.empty())
    out += '[' + pathText + "]\n" + lines + '\n';
  std::size_t length = pathText.size();
  for (const Key &old : before.subKeys)
    if (after.findSubKey(old.name) == nullptr)
      out += "[-" + pathText + '\\' + old.name + "]\n\n";
  for (const Key &subKey : after.subKeys) {
    pathText += '\\';
    pathText += subKey.name;
    if (const Key *old = before.findSubKey(subKey.name))
      appendDifference(out, *old, subKey, pathText);
    else
      appendBranch(out, subKey, pathText);
    pathText.resize(length);
  }
}

std::string headerText() {
  return std::string(kHeader) + "\n\n";
}

} // namespace

bool namesEqual(std::string_view a, std::string_view b) {
  return ascii::equalIgnoringCase(a, b);
}

const Value *Key::findValue(std::string_view valueName) const {
  for (const Value &value : values)
    if (namesEqual(value.name, valueName))
      return &value;
  return nullptr;
}

Value *Key::findValue(std::string_view valueName) {
  return const_cast<Value *>(static_cast<const Key *>(this)->findValue(valueName));
}

const Key *Key::findSubKey(std::string_view keyName) const {
  for (const Key &key : subKeys)
    if (namesEqual(key.name, keyName))
      return &key;
  return nullptr;
}

Key *Key::findSubKey(std::string_view keyName) {
  return const_cast<Key *>(static_cast<const Key *>(this)->findSubKey(keyName));
}

std::optional<std::vector<std::string>> splitKeyPath(std::string_view path) {
  std::vector<std::string_view> components;
  if (!walkKeyPath(path, components))
    return std::nullopt;
  return std::vector<std::string>(components.begin(), components.end());
}

bool isValidValueName(std::string_view name) {
  return !ascii::hasLineBreak(name);
}

ParseResult parseRegText(std::string_view text) {
  return Parser(text, nullptr).run();
}

ParseResult parseRegTextAlong(std::string_view text, const std::vector<std::string> &path) {
  return Parser(text, &path).run();
}

ParseResult parseCheckedRegTextAlong(std::string_view text, const std::vector<std::string> &path) {
  return Parser(text, &path, {}, true).run();
}

namespace {

// Applies sections in order; moves their values when they may be consumed.
// Consecutive sections mostly share a long prefix (a printer, then each of its
// checks), so the keys along the previous section's path are remembered and
// only the rest of the path is looked up among siblings.
class SectionApplier {
public:
  explicit SectionApplier(Key &root) : root_(root) {}

  template <typename S> void apply(S &&section) {
    constexpr bool kConsume = std::is_rvalue_reference_v<S &&>;
    if (section.deleteKey) {
      changed_ = deleteKey(root_, section.path) || changed_;
      trail_.clear(); // a deletion moves siblings in memory
      indexParent_ = nullptr;
      return;
    }
    std::size_t shared = 0;
    while (shared < trail_.size() && shared < section.path.size() &&
           namesEqual(trail_[shared].first, section.path[shared]))
      ++shared;
    trail_.resize(shared);
    Key *key = shared == 0 ? &root_ : trail_.back().second;
    for (std::size_t depth = shared; depth < section.path.size(); ++depth) {
      key = subKey(*key, section.path[depth]);
      trail_.emplace_back(key->name, key);
    }
    // A key read from a file gets its values in one section: room for all
    // of them at once, rather than growing by doubling, leaves no unused
    // slots in the tree for as long as it is kept.
    if (key->values.empty())
      key->values.reserve(section.changes.size());
    for (auto &change : section.changes) {
      if (!change.value)
        changed_ = deleteValue(*key, change.name) || changed_;
      else if constexpr (kConsume)
        changed_ = setValue(*key, std::move(*change.value)) || changed_;
      else
        changed_ = setValue(*key, *change.value) || changed_;
    }
  }
  bool changed() const { return changed_; }

private:
  // A parent with this many sub-keys (a printer list) gets an index of their
  // names, so that loading N printers does not compare N * N names.
  static constexpr std::size_t kIndexFrom = 32;

  // Finds or creates the sub-key. Adding one may move its siblings, never
  // the keys above them.
  Key *subKey(Key &parent, const std::string &name) {
    std::vector<Key> &children = parent.subKeys;
    if (children.size() < kIndexFrom)
      return findOrAdd(parent, name, parent.findSubKey(name));
    // The index stands for one parent's sub-keys as they were when it was
    // last brought up to date; anything else rebuilds it.
    if (indexParent_ != &parent || indexData_ != children.data() || indexSize_ != children.size()) {
      index_.clear();
      for (std::size_t i = 0; i < children.size(); ++i)
        index_.emplace(ascii::lowerCase(children[i].name), i); // the first of equal names wins
      indexParent_ = &parent;
    }
    std::string lower = ascii::lowerCase(name);
    auto found = index_.find(lower);
    Key *key = findOrAdd(parent, name, found == index_.end() ? nullptr : &children[found->second]);
    if (found == index_.end())
      index_.emplace(std::move(lower), children.size() - 1);
    indexData_ = children.data();
    indexSize_ = children.size();
    return key;
  }

  Key *findOrAdd(Key &parent, const std::string &name, Key *found) {
    if (found != nullptr)
      return found;
    parent.subKeys.push_back(Key{name, {}, {}});
    changed_ = true;
    return &parent.subKeys.back();
  }

  Key &root_;
  std::vector<std::pair<std::string_view, Key *>> trail_; // the previous section's keys
  bool changed_ = false;
  std::unordered_map<std::string, std::size_t> index_;
  const Key *indexParent_ = nullptr;
  const Key *indexData_ = nullptr;
  std::size_t indexSize_ = 0;
};

} // namespace

bool applySections(Key &root, const std::vector<Section> &sections) {
  SectionApplier applier(root);
  for (const Section &section : sections)
    applier.apply(section);
  return applier.changed();
}

bool applySections(Key &root, std::vector<Section> &&sections) {
  SectionApplier applier(root);
  for (Section &section : sections)
    applier.apply(std::move(section));
  return applier.changed();
}

// Gives every list of sub-keys exactly its size. A tree read from a file is
// kept for as long as the file does not change, and lists grown one key at
// a time (a printer's checks, the printers) held up to half of their room
// unused. Values are sized as they are read (SectionApplier::apply).
static void fitSubKeys(Key &key) {
  key.subKeys.shrink_to_fit();
  for (Key &subKey : key.subKeys)
    fitSubKeys(subKey);
}

ParseResult parseRegTextInto(std::string_view text, Key &root) {
  SectionApplier applier(root);
  ParseResult result =
      Parser(text, nullptr, [&](Section &&section) { applier.apply(std::move(section)); }).run();
  if (result.ok)
    fitSubKeys(root);
  return result;
}

const Key *findKey(const Key &root, const std::vector<std::string> &path) {
  const Key *key = &root;
  for (const std::string &name : path) {
    key = key->findSubKey(name);
    if (key == nullptr)
      return nullptr;
  }
  return key;
}

Key *findKey(Key &root, const std::vector<std::string> &path) {
  return const_cast<Key *>(findKey(static_cast<const Key &>(root), path));
}

Key &createKey(Key &root, const std::vector<std::string> &path) {
  Key *key = &root;
  for (const std::string &name : path) {
    Key *next = key->findSubKey(name);
    if (next == nullptr) {
      key->subKeys.push_back(Key{name, {}, {}});
      next = &key->subKeys.back();
    }
    key = next;
  }
  return *key;
}

std::string writeValueLine(const Value &value) {
  std::string line;
  appendValue(line, value);
  return line;
}

std::string writeRegText(const Key &root) {
  std::string out = headerText();
  std::string rootPath(kRootName);
  if (!root.values.empty())
    appendSection(out, root, rootPath);
  for (const Key &subKey : root.subKeys) {
    std::string pathText = rootPath + "\\" + subKey.name;
    appendBranch(out, subKey, pathText);
  }
  return out;
}

std::string writeRegBranch(const Key &branch, const std::vector<std::string> &path) {
  if (path.empty())
    return writeRegText(branch);
  std::string out = headerText();
  std::string pathText(kRootName);
  for (const std::string &name : path)
    pathText += "\\" + name;
  appendBranch(out, branch, pathText);
  return out;
}

std::string writeRegDifference(const Key &before, const Key &after) {
  std::string out = headerText();
  std::string pathText(kRootName);
  appendDifference(out, before, after, pathText);
  return out;
}

} // namespace vltr::reg
