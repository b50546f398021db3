// INI documents: the line model, lookups and edits of ini_file.h.
#include "config_stores/ini_file.h"

#include "foundation/ascii_text.h"

#include <algorithm>

namespace vltr::ini {

namespace {

// The value as readers see it: trimmed, then one pair of quotes removed.
std::string decodeValue(std::string_view raw) {
  // Only one pair of quotes is removed, after trimming, so " \"\"x\"\" " reads as "\"x\"", and a
  // lone "\"" stays as it is.
  std::string_view value = ascii::trim(raw);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The value as it must be written so that decodeValue gives it back.
std::string encodeValue(std::string_view value) {
  std::string text(value);
  // A value must fit on one line, so line breaks become blanks rather than splitting the entry.
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  // Worked example: " x" would be trimmed when read, so it is written as "\" x\"", and decodeValue
  // strips that one pair to give " x" back; likewise "\"q\"" is written as "\"\"q\"\"".
  bool losesBlanks = !text.empty() && (ascii::isBlank(text.front()) || ascii::isBlank(text.back()));
  bool losesQuotes = text.size() >= 2 && text.front() == '"' && text.back() == '"';
  if (losesBlanks || losesQuotes)
    return '"' + text + '"';
  return text;
}

} // namespace

IniDocument::Line IniDocument::classify(std::string text) {
  Line line;
  line.text = std::move(text);
  // The length is checked before trimming, so blanks count. A damaged line keeps its text but gets
  // no name, so lookups and edits never match it.
  if (line.text.size() > kMaxLineLength) {
    line.kind = Kind::Damaged;
    return line;
  }
  std::string_view content = ascii::trim(line.text);
  if (content.empty()) {
    line.kind = Kind::Blank;
  } else if (content.front() == ';') {
    line.kind = Kind::Comment;
  } else if (content.front() == '[' && content.find(']') != std::string_view::npos) {
    line.kind = Kind::Section;
    line.name = std::string(ascii::trim(content.substr(1, content.find(']') - 1)));
  } else if (std::size_t equals = content.find('='); equals != std::string_view::npos) {
    std::string_view key = ascii::trim(content.substr(0, equals));
    line.kind = key.empty() ? Kind::Other : Kind::Entry;
    line.name = std::string(key);
  }
  return line;
}

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument document;
  // Only the first line decides the line end, so a file that mixes "\r\n" and "\n" is written back
  // with one kind throughout.
  std::size_t firstEnd = text.find('\n');
  if (firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r')
    document.lineEnd_ = "\r\n";
  // The loop stops when the rest is empty, so a final newline adds no empty last line: "a\n" gives
  // one line, and serialize writes "a\n" back, while "a" without a newline also comes back as
  // "a\n".
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Carriage returns before the line end belong to it, however many.
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    document.lines_.push_back(classify(std::string(line)));
  }
  return document;
}

std::string IniDocument::serialize() const {
  std::string text;
  for (const Line &line : lines_) {
    text += line.text;
    text += lineEnd_;
  }
  return text;
}

template <typename Visit>
void IniDocument::forEachInSection(std::string_view section, Visit visit) const {
  section = ascii::trim(section);
  bool inside = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line &line = lines_[i];
    // Every header resets inside, so later blocks with the same name are visited too, and lines
    // before the first header never are.
    if (line.kind == Kind::Section)
      inside = ascii::equalIgnoringCase(line.name, section);
    if (!inside || (line.kind != Kind::Section && line.kind != Kind::Entry))
      continue;
    if (!visit(i, line))
      return;
  }
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
  key = ascii::trim(key);
  std::optional<std::string> found;
  forEachInSection(section, [&](std::size_t, const Line &line) {
    // The search stops at the first match across all blocks; the text after the first '=' is the
    // value, so values may contain '='.
    if (line.kind == Kind::Entry && ascii::equalIgnoringCase(line.name, key))
      found = decodeValue(line.text.substr(line.text.find('=') + 1));
    return !found;
  });
  return found;
}

std::vector<std::string> IniDocument::sectionNames() const {
  std::vector<std::string> names;
  for (const Line &line : lines_) {
    if (line.kind != Kind::Section)
      continue;
    bool known = std::any_of(names.begin(), names.end(), [&](const std::string &name) {
      return ascii::equalIgnoringCase(name, line.name);
    });
    if (!known)
      names.push_back(line.name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>>
IniDocument::entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> result;
  forEachInSection(section, [&](std::size_t, const Line &line) {
    if (line.kind != Kind::Entry)
      return true;
    // A key already taken from an earlier line, even in an earlier block, is skipped, so the first
    // duplicate wins.
    bool seen = std::any_of(result.begin(), result.end(), [&](const auto &entry) {
      return ascii::equalIgnoringCase(entry.first, line.name);
    });
    if (!seen)
      result.emplace_back(line.name, decodeValue(line.text.substr(line.text.find('=') + 1)));
    return true;
  });
  return result;
}

std::vector<std::size_t> IniDocument::damagedLines() const {
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::Damaged)
      numbers.push_back(i + 1);
  return numbers;
}

bool IniDocument::isWritable(std::string_view section, std::string_view key,
                             std::optional<std::string_view> value) {
  section = ascii::trim(section);
  key = ascii::trim(key);
  if (section.empty() || ascii::hasLineBreak(section) ||
      section.find(']') != std::string_view::npos)
    return false;
  // The 2 accounts for the brackets of the header line.
  if (section.size() + 2 > kMaxLineLength)
    return false;
  if (key.empty() || ascii::hasLineBreak(key) || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';')
    return false;
  // The length is counted as written, quotes included: for key "k" and value " x" it is 1 + 1 + 4
  // = 6.
  std::size_t valueLength = value ? encodeValue(*value).size() : 0;
  return key.size() + 1 + valueLength <= kMaxLineLength;
}

EditResult IniDocument::setValue(std::string_view section, std::string_view key,
                                 std::optional<std::string_view> value) {
  if (!isWritable(section, key, value))
    return EditResult::Invalid;
  section = ascii::trim(section);
  key = ascii::trim(key);

  if (!value) {
    std::vector<std::size_t> doomed;
    forEachInSection(section, [&](std::size_t index, const Line &line) {
      if (line.kind == Kind::Entry && ascii::equalIgnoringCase(line.name, key))
        doomed.push_back(index);
      return true;
    });
    // Erasing from the back keeps the indices still to be erased valid.
    for (auto index = doomed.rbegin(); index != doomed.rend(); ++index)
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
    return doomed.empty() ? EditResult::Unchanged : EditResult::Changed;
  }

  std::optional<std::size_t> existing;
  std::optional<std::size_t> header;
  std::size_t insertAfter = 0;
  bool inFirstBlock = false;
  forEachInSection(section, [&](std::size_t index, const Line &line) {
    if (line.kind == Kind::Section) {
      // Only the first block moves insertAfter, so a new key never lands in a later block of the
      // same name; an existing key is still found and updated in any block.
      inFirstBlock = !header; // new keys go to the first block of the name
      if (!header)
        header = insertAfter = index;
      return true;
    }
    if (ascii::equalIgnoringCase(line.name, key)) {
      existing = index;
      return false;
    }
    if (inFirstBlock)
      insertAfter = index;
    return true;
  });

  if (existing) {
    Line &line = lines_[*existing];
    // Everything up to and including '=' is kept, so the key's case and spacing survive: "Key =
    // old" set to "new" becomes "Key =new".
    std::string written = line.text.substr(0, line.text.find('=') + 1) + encodeValue(*value);
    // Returning Unchanged lets the caller skip rewriting the file.
    if (written == line.text)
      return EditResult::Unchanged;
    line = classify(std::move(written));
    return EditResult::Changed;
  }
  Line entry = classify(std::string(key) + "=" + encodeValue(*value));
  if (header) {
    // The entry goes directly after the header or after the last entry of the first block, so
    // comments and blank lines that follow that entry end up after the new one.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1), std::move(entry));
    return EditResult::Changed;
  }
  // A blank line separates the new section from earlier text, unless the document is empty or
  // already ends with a blank line.
  if (!lines_.empty() && lines_.back().kind != Kind::Blank)
    lines_.push_back(classify(""));
  // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + string.
  std::string sectionLine;
  sectionLine.reserve(section.size() + 2);
  sectionLine.append("[").append(section).append("]");
  lines_.push_back(classify(sectionLine));
  lines_.push_back(std::move(entry));
  return EditResult::Changed;
}

EditResult IniDocument::removeSection(std::string_view section) {
  section = ascii::trim(section);
  if (section.empty())
    return EditResult::Invalid;
  std::vector<Line> kept;
  bool inside = false;
  bool removed = false;
  // Inside stays set until a header with another name, so comments and blank lines that follow a
  // removed block go with it, while lines before the first header are always kept.
  for (Line &line : lines_) {
    if (line.kind == Kind::Section)
      inside = ascii::equalIgnoringCase(line.name, section);
    if (inside) {
      removed = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  return removed ? EditResult::Changed : EditResult::Unchanged;
}

} // namespace vltr::ini
