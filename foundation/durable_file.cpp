// Whole-file reads and atomic replacement: one implementation for every store.
//
// A unique temporary name is made of the target's name, the process id and a
// per-process counter, opened with O_EXCL so that two writers (threads or
// processes) never share one, and O_NOFOLLOW so that a link planted under
// that name is never written through.
#include "foundation/durable_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vltr::file {

namespace {

// Tries a few names in a row: a leftover of a crashed process with the same
// pid may hold one.
constexpr int kTemporaryNameTries = 100;

std::atomic<std::uint64_t> syncCount{0};

std::string directoryOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a new temporary file beside path; sets temporary to its name.
int openTemporary(const std::string &path, const ReplaceOptions &options, mode_t createMode,
                  std::string *temporary) {
  if (!options.temporaryPath.empty()) {
    *temporary = options.temporaryPath;
    return open(temporary->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                createMode);
  }
  static std::atomic<unsigned> counter{0};
  std::string directory = directoryOf(path);
  std::string prefix = (directory == "/" ? "" : directory) + "/." + baseNameOf(path) + "." +
                       std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    *temporary = prefix + std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd =
        open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1; // errno is EEXIST
}

struct timespec laterThan(std::int64_t afterNs) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  if (nowNs <= afterNs)
    nowNs = afterNs + 1;
  return {static_cast<time_t>(nowNs / 1000000000), static_cast<long>(nowNs % 1000000000)};
}

// Everything between creating the temporary file and closing it. A reused
// file (inPlace) may hold more than text, which is cut off.
int fillTemporary(int fd, std::string_view text, mode_t mode, const ReplaceOptions &options,
                  bool inPlace = false) {
  if (options.owner && geteuid() == 0) {
    [[maybe_unused]] int ignored = fchown(fd, options.owner->first, options.owner->second);
  }
  // The mode is set before any byte is written, so a file holding secrets is
  // never readable by others, not even for a moment.
  if (!options.applyUmask && fchmod(fd, mode) != 0)
    return errno;
  if (!WriteAll(fd, text))
    return errno;
  if (inPlace && ftruncate(fd, static_cast<off_t>(text.size())) != 0)
    return errno;
  if (options.modifiedAfterNs) {
    struct timespec times[2] = {{0, UTIME_NOW}, laterThan(*options.modifiedAfterNs)};
    if (futimens(fd, times) != 0)
      return errno;
  }
  if (options.durable && SyncFile(fd) != 0)
    return errno;
  if (options.written != nullptr && fstat(fd, options.written) != 0)
    return errno;
  return 0;
}

// Opens the spare for a rewrite in place, locked against readers of the
// generation it still holds; -1 when it cannot be used now. *mtimeNs is its
// modification time: the generation written into it must look newer.
int openSpare(const std::string &spare, mode_t createMode, std::int64_t *mtimeNs) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the writer.
  int fd =
      open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, createMode);
  if (fd < 0)
    return -1;
  struct stat info {};
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  // A second name would make the rewrite change another file as well.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      info.st_uid != geteuid() || fcntl(fd, F_OFD_SETLK, &request) != 0) {
    close(fd);
    return -1;
  }
  *mtimeNs = ModificationTimeNs(info);
  return fd;
}

// The spare could not be used; the caller makes a new temporary file.
constexpr int kSpareUnusable = -1;

// ReplaceFileAtomically through options.sparePath: 0, an errno value, or
// kSpareUnusable. The lock on the spare is held until the names are exchanged.
int replaceThroughSpare(const std::string &path, std::string_view text, mode_t mode,
                        const ReplaceOptions &options) {
  const std::string &spare = options.sparePath;
  std::int64_t spareMtimeNs = 0;
  FileDescriptor fd(openSpare(spare, options.applyUmask ? mode : 0600, &spareMtimeNs));
  if (fd.get() < 0)
    return kSpareUnusable;
  ReplaceOptions fill = options;
  fill.modifiedAfterNs = std::max(options.modifiedAfterNs.value_or(0), spareMtimeNs);
  int error = fillTemporary(fd.get(), text, mode, fill, true);
  if (error != 0)
    return error; // the file is untouched; the spare is rewritten next time
  if (renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    // No file yet to exchange with, or a file system that cannot exchange:
    // the spare becomes the file, and a new spare is made next time.
    if (errno != ENOENT && errno != EINVAL)
      return errno;
    if (rename(spare.c_str(), path.c_str()) != 0)
      return errno;
  }
  return fd.closeNow();
}

} // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0)
    close(fd_);
}

int FileDescriptor::closeNow() {
  int result = close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

ReadResult ReadWholeFile(const std::string &path, std::size_t maxBytes,
                         const ReadOptions &options) {
  ReadResult result;
  int flags = O_RDONLY | O_CLOEXEC | (options.followSymlink ? 0 : O_NOFOLLOW);
  FileDescriptor fd(open(path.c_str(), flags));
  if (fd.get() < 0) {
    result.error = errno;
    return result;
  }
  if (options.sharedLock) {
    struct flock request {};
    request.l_type = F_RDLCK;
    request.l_whence = SEEK_SET;
    int locked;
    do
      locked = fcntl(fd.get(), F_OFD_SETLKW, &request);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      result.error = errno;
      return result;
    }
  }
  // Taken after the lock: with it, the identity of the text read.
  if (fstat(fd.get(), &result.info) != 0) {
    result.error = errno;
    return result;
  }
  if (options.regularOnly && !S_ISREG(result.info.st_mode)) {
    result.error = EINVAL;
    return result;
  }
  if (S_ISREG(result.info.st_mode)) {
    if (static_cast<std::uint64_t>(result.info.st_size) > maxBytes) {
      result.error = EFBIG;
      return result;
    }
    result.text.reserve(static_cast<std::size_t>(result.info.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      result.error = errno;
      result.text.clear();
      return result;
    }
    if (got == 0)
      return result;
    // The file may grow while it is read: the bound holds for what is read.
    if (result.text.size() + static_cast<std::size_t>(got) > maxBytes) {
      result.error = EFBIG;
      result.text.clear();
      return result;
    }
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
}

int ReplaceFileAtomically(const std::string &path, std::string_view text, mode_t mode,
                          const ReplaceOptions &options) {
  struct stat target {};
  const bool present = lstat(path.c_str(), &target) == 0;
  if (present && S_ISLNK(target.st_mode))
    return ELOOP;
  if (!options.sparePath.empty() && (!present || S_ISREG(target.st_mode))) {
    int error = replaceThroughSpare(path, text, mode, options);
    if (error != kSpareUnusable) {
      if (error == 0 && options.durable && options.syncDirectory)
        SyncDirectoryOf(path);
      return error;
    }
  }
  std::string temporary;
  FileDescriptor fd(openTemporary(path, options, options.applyUmask ? mode : 0600, &temporary));
  if (fd.get() < 0)
    return errno;
  int error = fillTemporary(fd.get(), text, mode, options);
  int closeError = fd.closeNow();
  if (error == 0)
    error = closeError;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  // The rename itself is durable only once the directory is on disk too.
  if (options.durable && options.syncDirectory)
    SyncDirectoryOf(path);
  return 0;
}

int SyncFile(int fd) {
  syncCount.fetch_add(1, std::memory_order_relaxed);
  return fsync(fd);
}

std::uint64_t SyncCount() {
  return syncCount.load(std::memory_order_relaxed);
}

bool WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written == 0)
      errno = EIO; // a write that makes no progress would loop for ever
    if (written <= 0)
      return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

int SyncDirectoryOf(const std::string &path) {
  int fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int result = SyncFile(fd) == 0 ? 0 : errno;
  close(fd);
  return result;
}

std::int64_t ModificationTimeNs(const struct stat &info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace vltr::file
