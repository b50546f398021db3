// A key path as an administrator types it on a command line.
//
// Registry Editor shows and exports full paths ("HKEY_LOCAL_MACHINE\Software\..."
// or "HKLM\..."), and people used to file systems reach for "/" and "..".
// The registry operations take a path below HKEY_LOCAL_MACHINE only, and would
// quietly create a key named "HKLM" or "a/b"; this check turns the first form
// into the second and refuses the others with a reason, before anything is
// read or written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vltr::reg {

// The path below HKEY_LOCAL_MACHINE that text names ("" for the root), or
// nullopt with the reason in error: "/" separators, an empty key name between
// two backslashes, "." or "..", a line break, or another root key.
std::optional<std::string> keyPathFromArgument(std::string_view text, std::string *error);

} // namespace vltr::reg
