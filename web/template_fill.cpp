// Templates, headers and footers; see template_fill.h.
#include "web/template_fill.h"

#include "runtime/process_state.h"
#include "system/sysinfo.h"
#include "web/html_text.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// What a worker last saw of the HTML target directory: the names it holds.
// Every page looks for its branding files, which mostly do not exist; a
// name the directory does not hold is not opened, so a page costs a look
// at the directory instead of an open per file. The names are read again
// when the directory at the path is another one or has changed (its
// change times), and are not kept while its last change is under a second
// old: a file time is as coarse as the clock's tick, so a change in the
// tick of the reading could leave the time as it was.
struct DirectoryNames {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::vector<std::string> names;
};

// A directory of more names is looked into file by file, as before.
constexpr std::size_t kMostNamesKept = 256;

thread_local std::optional<DirectoryNames> listedNames;

bool sameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool settled(const timespec &modified) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - modified.tv_sec > 1 ||
         (now.tv_sec - modified.tv_sec == 1 && now.tv_nsec >= modified.tv_nsec);
}

// The names in directory, or null when they are not known (every file is
// then opened to see).
const std::vector<std::string> *namesIn(const std::string &directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    listedNames.reset();
    return nullptr;
  }
  if (listedNames && listedNames->path == directory && listedNames->device == info.st_dev &&
      listedNames->inode == info.st_ino && sameTime(listedNames->modified, info.st_mtim) &&
      sameTime(listedNames->changed, info.st_ctim))
    return &listedNames->names;
  listedNames.reset();
  if (!settled(info.st_mtim))
    return nullptr;
  DIR *dir = ::opendir(directory.c_str());
  if (dir == nullptr)
    return nullptr;
  DirectoryNames listed{directory, info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, {}};
  bool complete = true;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // A name beyond ASCII might match a branding file's name on a file
    // system that folds case: then no name is ruled out.
    if (listed.names.size() == kMostNamesKept || std::any_of(name.begin(), name.end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0x80;
        })) {
      complete = false;
      break;
    }
    listed.names.emplace_back(name);
  }
  ::closedir(dir);
  if (!complete)
    return nullptr;
  listedNames = std::move(listed);
  return &listedNames->names;
}

// Copies the first of the files named in directory that exists to out and
// tells which it was. A name is compared ignoring case, so a file system
// that ignores it still finds its file.
std::optional<std::size_t> copyFirstFile(const std::string &directory,
                                         std::initializer_list<std::string> names,
                                         std::ostream &out) {
  const std::vector<std::string> *held = namesIn(directory);
  std::size_t index = 0;
  for (const std::string &name : names) {
    const bool mayExist =
        held == nullptr || std::any_of(held->begin(), held->end(), [&](const std::string &entry) {
          return strcasecmp(entry.c_str(), name.c_str()) == 0;
        });
    if (mayExist && copyFile(directory + "/" + name, out))
      return index;
    ++index;
  }
  return std::nullopt;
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
  const std::optional<std::size_t> copied =
      copyFirstFile(htmlDirectory(), {pageName + "-HEADER.htm", "TR-HEADER.htm"}, out);
  if (!copied)
    return false;
  if (*copied == 0)
    return true;
  out << "<p align=\"center\"><font face=\"Arial\" size=\"4\">" << HtmlEscape(title)
      << "</font></p>";
  return true;
}

void WritePageFooter(const std::string &pageName, std::ostream &out) {
  if (copyFirstFile(htmlDirectory(), {pageName + "-FOOTER.htm", "TR-FOOTER.htm"}, out))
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
