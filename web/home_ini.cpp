// The home page's view of vlTRWebServer.ini; see home_ini.h.
#include "web/home_ini.h"

#include "config_stores/profile.h"
#include "foundation/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace vltr::web {

namespace {

// What the profile functions read at most: anything larger is not one of ours.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// Takes exactly the stat fields that FileVersion compares.
FileVersion versionOf(const struct stat &info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool sameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// Times are compared to the nanosecond. Any change in device, inode, size, modification time or
// change time makes two versions differ.
bool operator==(const FileVersion &a, const FileVersion &b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

// stat follows symbolic links, so this is the version of the target. A failed stat or anything
// other than a regular file gives nullopt.
std::optional<FileVersion> CurrentFileVersion(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return versionOf(info);
}

HomeIni::HomeIni(std::string file) : file_(std::move(file)) {
  file::ReadResult read =
      file::ReadWholeFile(file_, kMaxFileSize, {.followSymlink = true, .regularOnly = true});
  // A missing file, or a path component that is not a directory, parses as an empty document.
  // Lookups then return empty text and defaults, and version_ stays nullopt.
  if (read.error == ENOENT || read.error == ENOTDIR) {
    document_ = ini::IniDocument::parse("");
    return;
  }
  // Any other read failure, such as a file over kMaxFileSize or one that is not regular, leaves
  // document_ empty. Each lookup then goes to the profile functions.
  if (!read)
    return;
  ini::IniDocument document = ini::IniDocument::parse(read.text);
  if (!document.damagedLines().empty())
    return;
  // version_ is set only when the parsed document answers. This keeps version() nullopt whenever
  // the profile functions are used.
  document_ = std::move(document);
  version_ = versionOf(read.info);
}

std::vector<std::pair<std::string, std::string>>
HomeIni::entries(const std::string &section) const {
  return document_ ? document_->entries(section) : profile::sectionEntries(section, file_);
}

std::string HomeIni::text(const std::string &section, const std::string &key) const {
  if (!document_)
    return profile::getString(section, key, "", file_);
  return document_->value(section, key).value_or("");
}

int HomeIni::number(const std::string &section, const std::string &key, int defaultValue) const {
  if (!document_)
    return profile::getInt(section, key, defaultValue, file_);
  std::optional<std::string> value = document_->value(section, key);
  // A missing key gives defaultValue. A present value is converted by profile::numberOf with the
  // same default.
  return value ? vltr::profile::numberOf(*value, defaultValue) : defaultValue;
}

} // namespace vltr::web
