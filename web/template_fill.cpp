// Page files, templates, headers and footers; see template_fill.h.
#include "web/template_fill.h"

#include "base/process_state.h"
#include "platform/sysinfo.h"
#include "web/html_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The worker's page file between two pages, under its idle name until the
// next page takes it back; removed with the thread.
struct IdlePageFile {
  std::string pagePath; // the page file it was set aside from
  std::string idlePath; // empty: none set aside

  ~IdlePageFile() {
    if (!idlePath.empty())
      ::unlink(idlePath.c_str());
  }
};

thread_local IdlePageFile idlePageFile;

std::string idleNameOf(const std::string &pagePath) {
  constexpr std::string_view kExtension = ".htm";
  return pagePath.substr(0, pagePath.size() - kExtension.size()) + ".idle.htm";
}

// Puts the idle page file back under path when it was set aside from there.
void takeIdlePageFile(const std::string &path) {
  IdlePageFile &idle = idlePageFile;
  if (idle.idlePath.empty() || idle.pagePath != path)
    return;
  // Gone meanwhile (removed by hand): the page is created afresh.
  ::rename(idle.idlePath.c_str(), path.c_str());
  idle.idlePath.clear();
}

std::string localComputerName() {
  const std::string &name = base::processState().computerName;
  return name.empty() ? computerName() : name;
}

} // namespace

std::string PageFilePath() {
  // Neither changes while the thread lives; asked once, not at every page.
  static const long process = static_cast<long>(getpid());
  thread_local const long thread = static_cast<long>(syscall(SYS_gettid));
  return htmlDirectory() + "/PRQ" + std::to_string(process) + "_" + std::to_string(thread) + ".htm";
}

void DeletePageFile(const std::string &path) {
  IdlePageFile &idle = idlePageFile;
  if (path != PageFilePath()) {
    std::remove(path.c_str());
    return;
  }
  if (!idle.idlePath.empty()) {
    if (idle.pagePath == path) { // no page was written: it is still set aside
      std::remove(path.c_str());
      return;
    }
    ::unlink(idle.idlePath.c_str()); // the HTML directory has changed
    idle.idlePath.clear();
  }
  std::string idlePath = idleNameOf(path);
  if (::rename(path.c_str(), idlePath.c_str()) == 0) {
    idle.pagePath = path;
    idle.idlePath = std::move(idlePath);
    return;
  }
  std::remove(path.c_str());
}

PageFileOutput::PageFileOutput(const std::string &path, std::optional<std::string> *written)
    : std::ostream(nullptr), written_(written) {
  rdbuf(&page_);
  if (written_ != nullptr)
    written_->reset();
  takeIdlePageFile(path);
  // Not emptied here: on ext4 a file cut to nothing with data not yet on
  // disk is flushed when it is closed, a disk write per page. close()
  // writes the page over the old one and cuts it to the page's length.
  // Only the service reads a page file: pages carry session tokens and
  // remote command output.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    setstate(std::ios::badbit);
    return;
  }
  // A file of this name left by an earlier run (process and thread ids come
  // round again) keeps the mode it was created with; made private the first
  // time this thread writes it, then kept so through its idle renames.
  thread_local std::string madePrivate;
  if (madePrivate != path) {
    if (::fchmod(fd_, 0600) != 0) {
      ::close(fd_);
      fd_ = -1;
      setstate(std::ios::badbit);
      return;
    }
    madePrivate = path;
  }
}

PageFileOutput::~PageFileOutput() {
  close();
}

void PageFileOutput::close() {
  if (fd_ < 0)
    return;
  std::string bytes = std::move(page_).str();
  bool complete = !bad();
  for (std::size_t done = 0; complete && done < bytes.size();) {
    ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      complete = false;
    else
      done += static_cast<std::size_t>(wrote);
  }
  if (complete && ::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0)
    complete = false;
  if (::close(fd_) != 0)
    complete = false;
  fd_ = -1;
  if (!complete) {
    setstate(std::ios::failbit);
    return;
  }
  if (written_ != nullptr)
    *written_ = std::move(bytes);
}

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
