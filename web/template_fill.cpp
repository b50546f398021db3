// Templates, headers and footers; see template_fill.h.
#include "web/template_fill.h"

#include "base/process_state.h"
#include "platform/sysinfo.h"
#include "web/html_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vltr::web {

namespace {

constexpr std::string_view kMarkerFence = "##";

bool isMarkerCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::string htmlDirectory() {
  return base::processState().settings.htmlTargetDirectory;
}

// Copies a file's bytes to out; false when it cannot be opened. Every page
// asks for its header and footer files, which mostly do not exist, so a
// plain open rather than a stream with its locale.
bool copyFile(const std::string &path, std::ostream &out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    out.write(buffer, got);
  }
  ::close(fd);
  return true;
}

std::string localComputerName() {
  const std::string &name = base::processState().computerName;
  return name.empty() ? computerName() : name;
}

} // namespace

std::optional<std::size_t> FillTemplateToNextMarker(std::ostream *out, std::size_t position,
                                                    std::string_view pageTemplate,
                                                    std::string *marker) {
  if (marker != nullptr)
    marker->clear();
  if (position > pageTemplate.size())
    return std::nullopt;
  // A marker is a name of letters, digits, "_" and "-" between two fences;
  // any other "##" is page text.
  for (std::size_t at = pageTemplate.find(kMarkerFence, position); at != std::string_view::npos;
       at = pageTemplate.find(kMarkerFence, at + 1)) {
    std::size_t nameStart = at + kMarkerFence.size();
    std::size_t nameEnd = nameStart;
    while (nameEnd < pageTemplate.size() && isMarkerCharacter(pageTemplate[nameEnd]))
      ++nameEnd;
    if (nameEnd == nameStart || pageTemplate.substr(nameEnd, kMarkerFence.size()) != kMarkerFence)
      continue;
    if (out != nullptr)
      out->write(pageTemplate.data() + position, static_cast<std::streamsize>(at - position));
    if (marker != nullptr)
      *marker = std::string(pageTemplate.substr(nameStart, nameEnd - nameStart));
    return nameEnd + kMarkerFence.size();
  }
  if (out != nullptr)
    out->write(pageTemplate.data() + position,
               static_cast<std::streamsize>(pageTemplate.size() - position));
  return std::nullopt;
}

bool WritePageHeader(const std::string &pageName, const std::string &title, std::ostream &out) {
  const std::string directory = htmlDirectory();
  if (copyFile(directory + "/" + pageName + "-HEADER.htm", out))
    return true;
  if (!copyFile(directory + "/TR-HEADER.htm", out))
    return false;
  out << "<p align=\"center\"><font face=\"Arial\" size=\"4\">" << HtmlEscape(title)
      << "</font></p>";
  return true;
}

void WritePageFooter(const std::string &pageName, std::ostream &out) {
  const std::string directory = htmlDirectory();
  if (copyFile(directory + "/" + pageName + "-FOOTER.htm", out) ||
      copyFile(directory + "/TR-FOOTER.htm", out))
    return;
  out << "<p align=\"center\"><img border=\"0\" src=\"images/Line2.jpg\" width=\"775\" "
         "height=\"3\" alt=\"\"></p>\n"
      << "<p align=\"center\"><font face=\"Arial\" size=\"2\">Thank you for choosing Velorin as "
         "your monitoring solution. For news and updates, please visit the Velorin web "
         "site.</font></p>\n"
      << "<p align=\"center\"><img border=\"0\" src=\"images/velorinbaselogo.gif\" width=\"132\" "
         "height=\"71\" alt=\"Velorin\"></p>\n";
}

void WriteGenericHeader(const std::string &pageName, const std::string &title,
                        const std::string &descriptionTitle, const std::string &descriptionText,
                        std::ostream &out) {
  const std::string_view page = EmbeddedPageTemplate("generic_header");
  std::string marker;
  std::optional<std::size_t> position = FillTemplateToNextMarker(&out, 0, page, &marker);
  while (position) {
    if (marker == "HTML-HEADER-START" && WritePageHeader(pageName, title, out)) {
      // The branding file replaces the template's own header.
      while (position && marker != "HTML-HEADER-END")
        position = FillTemplateToNextMarker(nullptr, *position, page, &marker);
      if (!position)
        break;
    } else if (marker == "DESC_TITLE") {
      out << HtmlEscape(descriptionTitle);
    } else if (marker == "DESC-TEXT") {
      out << HtmlEscape(descriptionText);
    } else if (marker == "LOCALSERVER") {
      out << HtmlEscape(localComputerName());
    } else if (marker == "MONITOR") {
      out << kMonitorName;
    } else if (marker == "VERSION") {
      out << kMonitorVersion;
    }
    position = FillTemplateToNextMarker(&out, *position, page, &marker);
  }
}

} // namespace vltr::web
