// Checking a key path typed on a command line (see registry_key_argument.h).
#include "config_stores/registry_key_argument.h"

#include "config_stores/registry_file.h"

#include <array>

namespace vltr::reg {

namespace {

// The names of HKEY_LOCAL_MACHINE in Registry Editor's paths and reg.exe's.
constexpr std::array<std::string_view, 2> kOwnRootNames = {"HKEY_LOCAL_MACHINE", "HKLM"};
// Abbreviations of the other root keys, none of which is kept here.
constexpr std::array<std::string_view, 4> kOtherRootNames = {"HKCU", "HKCR", "HKU", "HKCC"};

// Removes a leading root name of HKEY_LOCAL_MACHINE with its backslash.
std::string_view withoutOwnRoot(std::string_view path) {
  for (std::string_view root : kOwnRootNames) {
    if (path.size() < root.size() || !namesEqual(path.substr(0, root.size()), root))
      continue;
    std::string_view rest = path.substr(root.size());
    if (rest.empty() || rest.front() == '\\')
      return rest;
  }
  return path;
}

bool isOtherRoot(std::string_view firstName) {
  if (firstName.size() > 5 && namesEqual(firstName.substr(0, 5), "HKEY_"))
    return true;
  for (std::string_view root : kOtherRootNames)
    if (namesEqual(firstName, root))
      return true;
  return false;
}

} // namespace

std::optional<std::string> keyPathFromArgument(std::string_view text, std::string *error) {
  if (text.find('/') != std::string_view::npos) {
    *error = "key names are separated by backslashes (\\), not \"/\"";
    return std::nullopt;
  }
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    *error = "a key name cannot hold a line break";
    return std::nullopt;
  }
  std::string_view path = withoutOwnRoot(text);
  // One backslash at either end is how a path below the root is often
  // written; a second one is an empty key name like any other.
  if (!path.empty() && path.front() == '\\')
    path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\')
    path.remove_suffix(1);
  for (std::size_t begin = 0; begin <= path.size() && !path.empty();) {
    std::size_t end = path.find('\\', begin);
    if (end == std::string_view::npos)
      end = path.size();
    std::string_view name = path.substr(begin, end - begin);
    if (name.empty()) {
      *error = "empty key name between two backslashes";
      return std::nullopt;
    }
    if (name == "." || name == "..") {
      *error = "\"" + std::string(name) +
               "\" is not a key name (a key path is not a file path: there is no "
               "current or parent key)";
      return std::nullopt;
    }
    if (begin == 0 && isOtherRoot(name)) {
      *error = "only HKEY_LOCAL_MACHINE is kept here; give a path below it, such as "
               "HKEY_LOCAL_MACHINE\\Software\\...";
      return std::nullopt;
    }
    begin = end + 1;
  }
  return std::string(path);
}

} // namespace vltr::reg
