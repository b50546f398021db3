// Whole-file reads with a size bound and crash-safe whole-file replacement.
//
// Every store of both programs (registry, profile files, service entries, the
// pending list, the simulated spooler) keeps small files that are read whole
// and rewritten whole. A replacement goes through a temporary file in the same
// directory that is written, flushed and renamed over the target, so a reader
// or a crash sees the old file or the new one, never a part. Temporary names
// end in ".tmp", so the service's start-up clean-up of its data directory
// removes what a crash leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace vltr::file {

// Owns an open file descriptor and closes it when it goes.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }
  // Closes now and returns 0 or the close's own failure (a delayed write error).
  int closeNow();

private:
  int fd_;
};

struct ReadResult {
  int error = 0;       // 0, or the errno value (EFBIG: larger than the bound)
  std::string text;    // the whole file when error is 0
  struct stat info {}; // the file read, when error is 0

  explicit operator bool() const { return error == 0; }
};

struct ReadOptions {
  bool followSymlink = true; // false: a symbolic link fails with ELOOP
  bool regularOnly = false;  // true: anything but a regular file fails with EINVAL
  // Read under a shared lock on the open file: for a file replaced through
  // ReplaceOptions::sparePath, whose inode a later write may reuse.
  bool sharedLock = false;
};

// Reads the whole file at path. A file larger than maxBytes fails with EFBIG.
ReadResult ReadWholeFile(const std::string &path, std::size_t maxBytes,
                         const ReadOptions &options = {});

struct ReplaceOptions {
  bool applyUmask = false; // the mode is filtered by the umask, as open() does
  bool durable = true;     // fsync the file and, after the rename, its directory
  // Set false (with durable) to skip the directory's fsync. A crash of the machine
  // may then bring back the previous file, but never an empty or partial
  // one; for a writer to which the previous generation is as good.
  bool syncDirectory = true;
  // The new file's owner (kept by a rewrite that runs as root); best effort.
  std::optional<std::pair<uid_t, gid_t>> owner;
  // When set, the new file's modification time is strictly later than this
  // (ns since the epoch), even when the clock has not moved on.
  std::optional<std::int64_t> modifiedAfterNs;
  // A fixed temporary name (created or truncated) instead of a unique one;
  // for callers that hold their own lock and whose temporary name is known.
  std::string temporaryPath;
  // A file beside path that keeps the previous generation's inode: the new
  // text is written into it in place and the two names are exchanged, so a
  // write neither creates nor frees an inode (together most of the cost of
  // a small file's replacement on ext4). Its readers must read with
  // ReadOptions::sharedLock, since the inode they opened may be the next one
  // written; a spare that a reader holds, or that is not a plain file of ours
  // with one name, is passed over for a new temporary file. For callers that
  // serialise their writers.
  std::string sparePath;
  struct stat *written = nullptr; // receives the new file's identity
};

// Replaces path by a file holding text with the given mode. Returns 0 or an
// errno value; on failure path is unchanged and no temporary file is left.
// A path that is a symbolic link is refused (ELOOP): the rename would replace
// the link itself, silently cutting the file off from where it points.
int ReplaceFileAtomically(const std::string &path, std::string_view text, mode_t mode,
                          const ReplaceOptions &options = {});

// Flushes the open file to disk: fsync's result (0, or -1 with errno). The
// stores flush through here and SyncDirectoryOf, so that the flushes of an
// operation can be counted.
int SyncFile(int fd);

// The flushes made through SyncFile and SyncDirectoryOf by the whole
// process so far; the difference over an operation is what it flushed.
std::uint64_t SyncCount();

// Writes all of text to fd, retrying short writes and interruptions; false
// on any other failure (errno tells which).
bool WriteAll(int fd, std::string_view text);

// Flushes the directory that holds path, so a rename or a new file in it
// survives a crash. Returns 0 or an errno value.
int SyncDirectoryOf(const std::string &path);

// Modification time of info in ns since the epoch.
std::int64_t ModificationTimeNs(const struct stat &info);

} // namespace vltr::file
