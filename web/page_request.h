// What the router hands a page builder and what the builder hands back, in a
// header of its own so that the builders need nothing of the router.
#pragma once

#include <optional>
#include <string>

namespace vltr::web {

// A builder composes its complete page into `page` and returns 1, or
// returns 0 when it fails. Builders that handle logons may replace the
// cookie to send.
struct PageRequest {
  std::optional<std::string> parameters;
  std::string address;
  std::string *cookieOut = nullptr;
  bool autoRefresh = false; // the status page's refresh flag
  std::string page;         // the page as built, sent as it is
};

using PageBuilder = int (*)(PageRequest &request);

} // namespace vltr::web
