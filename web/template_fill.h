// The page-file machinery of the page builders: each worker writes its page
// into a file of its own in the HTML target directory, filling a template
// compiled into the program up to each named marker ("##NAME##") and
// writing the marker's value there; administrators brand the pages with
// header and footer files beside them.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

// The template compiled from web/templates/NAME.htm; empty when unknown.
std::string_view EmbeddedPageTemplate(std::string_view name);

namespace vltr::web {

inline constexpr const char *kMonitorName = "Velorin Trelli Print Queue Monitor";
inline constexpr const char *kMonitorVersion = "4.2";

// This worker's page file: HTML target directory, "PRQ", process id, "_",
// thread id, ".htm".
std::string PageFilePath();

// Deletes the page file at path after its response. The worker's own page
// file is set aside under an idle name (its name with ".idle.htm" in place
// of ".htm", which the start-up clean-up matches) to be written over by its
// next page, and removed when the worker ends: on ext4 creating a file and
// freeing one per page cost a third of the server's processor time under
// load. Any other path is removed.
void DeletePageFile(const std::string &path);

// A page file being written. The file is created when the page starts, so a
// page that cannot be written fails there as it always did, but the page is
// composed in memory and reaches the file in one write at close(); the
// bytes written can be kept for the response, so the page is not read back
// from the disk. Like an ofstream, `!out` tells that the file could not be
// created, and after close() that the page did not reach it.
class PageFileOutput : public std::ostream {
public:
  // Opens or creates path; when written is given, close() leaves the
  // page's bytes there once they are in the file.
  explicit PageFileOutput(const std::string &path, std::optional<std::string> *written = nullptr);
  ~PageFileOutput() override;
  PageFileOutput(const PageFileOutput &) = delete;
  PageFileOutput &operator=(const PageFileOutput &) = delete;

  // Writes the page into the file and closes it; failbit when that fails.
  void close();

private:
  std::stringbuf page_;
  int fd_ = -1;
  std::optional<std::string> *written_ = nullptr;
};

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
