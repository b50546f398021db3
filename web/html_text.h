// Text from a request, a record or the spooler written into a page: escaped
// for HTML, so a name or parameter can never become markup or script.
#pragma once

#include <string>
#include <string_view>

namespace vltr::web {

// "&", "<", ">", '"' and "'" as character references.
std::string HtmlEscape(std::string_view text);

} // namespace vltr::web
