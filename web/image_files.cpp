// Images; see image_files.h. An image is read with one open, one fstat and
// one read, and leaves with its header in one send.
#include "web/image_files.h"

#include "console/requests.h"
#include "foundation/ascii_text.h"
#include "runtime/process_state.h"
#include "web/responses.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vltr::web {

namespace {

// An image up to this size leaves in one send with its header; a larger
// one is read and sent a chunk at a time.
constexpr std::size_t kWholeImageLimit = 256 * 1024;
constexpr std::size_t kImageChunk = 64 * 1024;

// The name after "/images/", when it is one that could lie inside the
// directory: not empty, not absolute, without control bytes (a NUL would
// cut the name the kernel opens) or ".." components.
std::optional<std::string> imageName(std::string_view page) {
  namespace fs = std::filesystem;
  if (page.size() <= kImagesPrefix.size() + 1)
    return std::nullopt;
  std::string name(page.substr(kImagesPrefix.size() + 1));
  if (!console::IsPlainFileName(name) || name[0] == '/' || name[0] == '\\')
    return std::nullopt;
  for (const fs::path &part : fs::path(name))
    if (part == "..")
      return std::nullopt;
  return name;
}

// Opens name beneath the directory, no link leading out of it; -1 with
// errno set otherwise.
int openBeneath(const std::string &directory, const std::string &name) {
  int directoryFd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0)
    return -1;
  open_how how{};
  // Not blocking: a FIFO put among the images must not hold the worker.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, directoryFd, name.c_str(), &how, sizeof how);
  int error = errno;
  close(directoryFd);
  errno = error;
  return static_cast<int>(fd);
}

// Closes fd unless it is a regular file; the fd or -1.
int regularFileOnly(int fd) {
  struct stat info {};
  if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to size bytes at the end of text; false on a read error.
bool readInto(int fd, std::string &text, std::size_t size) {
  const std::size_t start = text.size();
  text.resize(start + size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, text.data() + start + got, size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      break; // the file shrank since its size was taken
    got += static_cast<std::size_t>(n);
  }
  text.resize(start + got);
  return true;
}

} // namespace

std::optional<std::string> ImageFilePath(const std::string &imagesDirectory,
                                         std::string_view page) {
  namespace fs = std::filesystem;
  std::optional<std::string> name = imageName(page);
  if (imagesDirectory.empty() || !name)
    return std::nullopt;
  std::error_code error;
  fs::path base = fs::canonical(imagesDirectory, error);
  if (error)
    return std::nullopt;
  fs::path file = fs::canonical(base / *name, error);
  if (error)
    return std::nullopt;
  // The resolved file, links followed, must still lie below the directory.
  auto [baseEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (baseEnd != base.end() || fileAt == file.end())
    return std::nullopt;
  return file.string();
}

int OpenImageFile(const std::string &imagesDirectory, std::string_view page) {
  std::optional<std::string> name = imageName(page);
  if (imagesDirectory.empty() || !name)
    return -1;
  int fd = openBeneath(imagesDirectory, *name);
  if (fd >= 0)
    return regularFileOnly(fd);
  if (errno == ENOENT || errno == ENOTDIR)
    return -1;
  // Refused by the kernel (a link that is absolute or leads out, or no
  // openat2 here): the resolution in user space has the last word.
  std::optional<std::string> path = ImageFilePath(imagesDirectory, page);
  if (!path)
    return -1;
  return regularFileOnly(open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

std::string ImageContentType(std::string_view name) {
  const std::string extension = ascii::lowerCase(std::filesystem::path(name).extension().string());
  if (extension == ".gif")
    return "image/gif";
  if (extension == ".jpg" || extension == ".jpeg")
    return "image/jpeg";
  if (extension == ".png")
    return "image/png";
  if (extension == ".bmp")
    return "image/bmp";
  if (extension == ".ico")
    return "image/x-icon";
  if (extension == ".css")
    return "text/css";
  return "application/octet-stream";
}

void ServeImage(VLIPHANDLE connection, std::string_view page) {
  int fd = OpenImageFile(base::processState().settings.imagesDirectory, page);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    if (fd >= 0)
      close(fd);
    SendHTTPError(connection, kErrorNotFound);
    return;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  std::string date = GetHTTPDate();
  std::string reply = std::string(kPageStatusLine) + "\r\nContent-type: " + ImageContentType(page) +
                      "\r\nContent-Length: " + std::to_string(size) + "\r\nDate: " + date +
                      "\r\nLast-Modified: " + date + "\r\n\r\n";
  if (size <= kWholeImageLimit) {
    if (readInto(fd, reply, size))
      vlIP_Send(connection, reply, 0);
    close(fd);
    return;
  }
  int result = vlIP_Send(connection, reply, 0);
  for (std::size_t left = size; result == VLIP_OK && left > 0;) {
    std::string chunk;
    if (!readInto(fd, chunk, std::min(left, kImageChunk)) || chunk.empty())
      break;
    left -= chunk.size();
    result = vlIP_SendBytes(connection, chunk.data(), chunk.size());
  }
  close(fd);
}

} // namespace vltr::web
