// The encodings a .reg file arrives in.
//
// Registry Editor on Windows exports UTF-16 little-endian with a byte order
// mark by default; editors elsewhere write UTF-8, sometimes with a mark. The
// parser reads UTF-8 only, so an imported file is turned into UTF-8 first,
// recognised by its byte order mark alone: a file without one is taken as it
// stands, which keeps every byte string our own writer produces unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vltr::reg {

// The text of a .reg file as UTF-8 without a byte order mark: UTF-16 (LE or
// BE, with its mark) is converted, a UTF-8 mark removed, anything else is
// returned as it is. nullopt, with the reason in error, for UTF-16 that
// cannot be converted (an odd number of bytes, a lone surrogate).
std::optional<std::string> decodeRegFileText(std::string_view bytes, std::string *error);

} // namespace vltr::reg
