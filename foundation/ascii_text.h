// Small ASCII text rules shared by every floor: case folding, blanks and hex
// digits. Protocol words, registry and INI names, printer names and network
// addresses compare by ASCII letters only, so bytes above 0x7f (UTF-8
// sequences, other code pages) are never folded, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vltr::ascii {

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowerCase(std::string text) {
  for (char &c : text)
    c = lower(c);
  return text;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && lower(a[i]) != lower(b[i]))
      return false;
  return true;
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The first position at or after from where needle begins, ignoring case;
// npos when there is none. An empty needle is never found.
inline std::size_t findIgnoringCase(std::string_view text, std::string_view needle,
                                    std::size_t from = 0) {
  if (needle.empty() || text.size() < needle.size())
    return std::string_view::npos;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at)
    if (equalIgnoringCase(text.substr(at, needle.size()), needle))
      return at;
  return std::string_view::npos;
}

inline bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  return findIgnoringCase(text, needle) != std::string_view::npos;
}

// A blank between words: space or tab. Line ends are not blanks.
constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The text without the blanks at either end.
constexpr std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

constexpr bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace vltr::ascii
