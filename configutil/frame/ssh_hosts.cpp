// Reading host names out of ssh_config and known_hosts text.
#include "configutil/frame/ssh_hosts.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vltr::cfg {

namespace {

constexpr std::size_t kMaxNameLength = 255;

// ASCII lower case, as host names compare.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char &c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A blank between words of a line (a stray CR included).
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A name ssh could be given as a host: no patterns, blanks, controls or quotes,
// and not one ssh would read as an option.
bool isPlainHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '-')
    return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f || c == '*' || c == '?' || c == '!' || c == '"' || c == '\'' ||
        c == ',' || c == '[' || c == ']' || c == '|' || c == '\\')
      return false;
  return true;
}

// Calls onLine for each line of the first kMaxHostFileBytes of text.
template <typename F> void forEachLine(std::string_view text, F &&onLine) {
  text = text.substr(0, std::min(text.size(), kMaxHostFileBytes));
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    onLine(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
}

// Splits a line into blank-separated words.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i]))
      ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i]))
      ++i;
    if (i > start)
      result.push_back(line.substr(start, i - start));
  }
  return result;
}

// Adds a plain name while there is room.
void keep(std::vector<std::string> &names, std::string_view name) {
  if (names.size() < kMaxHostNames && isPlainHostName(name))
    names.emplace_back(name);
}

} // namespace

// The names of the Host lines.
std::vector<std::string> hostsFromSshConfig(std::string_view text) {
  std::vector<std::string> names;
  forEachLine(text, [&](std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
      ++start;
    line.remove_prefix(start);
    if (line.size() < 5 || lowerCase(line.substr(0, 4)) != "host")
      return;
    char separator = line[4];
    if (!isBlank(separator) && separator != '=')
      return;
    std::string_view rest = line.substr(5);
    // "Host = a" and "Host=a": one equals sign may stand before the names.
    std::size_t first = rest.find_first_not_of(" \t\r");
    if (separator != '=' && first != std::string_view::npos && rest[first] == '=')
      rest.remove_prefix(first + 1);
    for (std::string_view name : words(rest)) {
      if (name.front() == '#')
        break;
      keep(names, name);
    }
  });
  return names;
}

// The plain names of the known hosts lines.
std::vector<std::string> hostsFromKnownHosts(std::string_view text) {
  std::vector<std::string> names;
  forEachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> fields = words(line);
    if (fields.empty() || fields[0].front() == '#' || fields[0].front() == '@')
      return; // comments, @cert-authority and @revoked lines
    std::string_view hosts = fields[0];
    while (!hosts.empty()) {
      std::size_t comma = hosts.find(',');
      std::string_view name = hosts.substr(0, comma);
      if (name.starts_with('[')) {
        std::size_t close = name.find("]:");
        name = close != std::string_view::npos && name.substr(close + 2) == "22"
                   ? name.substr(1, close - 1)
                   : std::string_view();
      }
      keep(names, name);
      if (comma == std::string_view::npos)
        break;
      hosts.remove_prefix(comma + 1);
    }
  });
  return names;
}

// The merged, sorted list without this computer.
std::vector<std::string> serverListEntries(const std::vector<std::string> &names,
                                           const std::string &localName) {
  std::string local = lowerCase(localName);
  std::string localShort = local.substr(0, local.find('.'));
  std::vector<std::string> entries;
  std::set<std::string> seen;
  for (const std::string &name : names) {
    std::string lower = lowerCase(name);
    if (lower == local || lower == localShort || lower == "localhost" || lower == "::1" ||
        lower.starts_with("127.") || lower == "localhost.localdomain")
      continue;
    if (!seen.insert(lower).second)
      continue;
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::string &a, const std::string &b) { return lowerCase(a) < lowerCase(b); });
  return entries;
}

} // namespace vltr::cfg
