// How the page builders fill a template compiled into the program: up to
// each named marker ("##NAME##"), then the marker's value; administrators
// brand the pages with header and footer files in the HTML target
// directory.
#pragma once

#include "runtime/product.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The template compiled from web/templates/NAME.htm; empty when unknown.
std::string_view EmbeddedPageTemplate(std::string_view name);

namespace vltr::web {

inline constexpr const char *kMonitorName = runtime::kProductName;
inline constexpr const char *kMonitorVersion = runtime::kMonitorVersion;

// Copies the template from position (0: its start) up to its next marker to
// out (nothing when out is null), names the marker in *marker and returns
// the position after it. At the end of the template the rest is copied and
// the result is empty.
std::optional<std::size_t> FillTemplateToNextMarker(std::ostream *out, std::size_t position,
                                                    std::string_view pageTemplate,
                                                    std::string *marker);

// Copies HTMLDIR/PAGE-HEADER.htm, else HTMLDIR/TR-HEADER.htm followed by the
// title; false when neither exists.
bool WritePageHeader(const std::string &pageName, const std::string &title, std::ostream &out);
// Copies HTMLDIR/PAGE-FOOTER.htm, else HTMLDIR/TR-FOOTER.htm, else writes
// the built-in footer.
void WritePageFooter(const std::string &pageName, std::ostream &out);
// The common page top of the logon and home pages.
void WriteGenericHeader(const std::string &pageName, const std::string &title,
                        const std::string &descriptionTitle, const std::string &descriptionText,
                        std::ostream &out);

} // namespace vltr::web
