// Whole-file reads and atomic replacement: the outcomes every store relies on
// (content, mode, errors, links refused, nothing left behind on failure).
#include "foundation/durable_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::writeFile;

// Names in the directory, so a test can see that no temporary file is left.
std::vector<std::string> entriesOf(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // Sorting makes comparisons with expected name lists independent of the order in which the
  // directory is listed.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::string &path) {
  struct stat info {};
  // lstat reports a link's own mode rather than its target's, so a replacement that left a link at
  // the path would not pass as a file with the right mode.
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits, so the
  // result compares directly with values such as 0640.
  return info.st_mode & 07777;
}

// Runs the replacement as an unprivileged user when the test runs as root,
// for whom no directory is unwritable. Returns its result.
int replaceAsUnprivileged(const std::string &path, const std::string &text) {
  // Directory permissions already apply to a process that is not root, so the call can run here.
  if (geteuid() != 0)
    return vltr::file::ReplaceFileAtomically(path, text, 0600);
  // Only the forked child drops privileges; the test process stays root so it can restore
  // permissions and remove the temporary directory afterwards.
  pid_t child = fork();
  if (child == 0) {
    // The group goes before the user because a process that has given up root can no longer change
    // its group; 255 marks a failed drop.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(255);
    // The result travels back as the exit status, so it must fit in eight bits, as error numbers
    // such as EACCES do.
    _exit(vltr::file::ReplaceFileAtomically(path, text, 0600));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child that ended by a signal yields -1, which matches no expected result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ReplaceCase {
  const char *name;
  const char *existing;           // content before, nullptr: no file
  enum { Plain, Symlink } before; // what stands at the path
  mode_t mode;
  // With the umask fixed at 022 for the call, a requested 0666 becomes 0666 & ~022 = 0644.
  bool applyUmask;
  bool unwritableDirectory;
  int error;           // expected result
  const char *content; // expected content after (of the link's target for Symlink)
  // Zero where the case expects failure, since the mode is then not checked.
  mode_t expectedMode; // checked when the call succeeds
};

TEST(DurableFileTest, ReplaceFileAtomically) {
  const ReplaceCase cases[] = {
      {"new file gets exactly the mode", nullptr, ReplaceCase::Plain, 0640, false, false, 0,
       "new text", 0640},
      {"replacing sets the given mode", "old text", ReplaceCase::Plain, 0600, false, false, 0,
       "new text", 0600},
      {"the umask filters the mode when asked", nullptr, ReplaceCase::Plain, 0666, true, false, 0,
       "new text", 0644},
      {"unwritable directory leaves the old file", "old text", ReplaceCase::Plain, 0600, false,
       true, EACCES, "old text", 0},
      {"a link is refused and its target untouched", "old text", ReplaceCase::Symlink, 0600, false,
       false, ELOOP, "old text", 0},
  };
  for (const ReplaceCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string directory = dir.file("data");
    fs::create_directory(directory);
    std::string path = directory + "/file.reg";
    std::string target = dir.file("elsewhere");
    if (c.existing != nullptr) {
      // For a link, the old text goes to a target outside the data directory, so the only entry in
      // that directory is the link itself.
      writeFile(c.before == ReplaceCase::Symlink ? target : path, c.existing);
      if (c.before == ReplaceCase::Symlink)
        fs::create_symlink(target, path);
    }
    // Snapshot of the entries, compared after a failed call to show that no temporary file was
    // left.
    std::vector<std::string> before = entriesOf(directory);

    vltr::file::ReplaceOptions options;
    options.applyUmask = c.applyUmask;
    // A fixed umask makes the applyUmask case give the same mode wherever the test runs; the old
    // mask is restored right after the call.
    mode_t oldMask = umask(022);
    int error = 0;
    if (c.unwritableDirectory) {
      // The parent must be searchable for the unprivileged child to reach the data directory at
      // all.
      chmod(dir.path().c_str(), 0755);
      // With write permission gone, no file can be created or renamed in the data directory, so
      // EACCES is expected.
      chmod(directory.c_str(), 0555);
      error = replaceAsUnprivileged(path, "new text");
      // Restored so the temporary directory can be removed at the end of the case.
      chmod(directory.c_str(), 0755);
    } else {
      error = vltr::file::ReplaceFileAtomically(path, "new text", c.mode, options);
    }
    umask(oldMask);

    EXPECT_EQ(error, c.error) << std::strerror(error);
    // For the link case this reads the target, showing that the replacement did not write through
    // the link.
    EXPECT_EQ(readFile(c.before == ReplaceCase::Symlink ? target : path), c.content);
    if (c.error == 0) {
      EXPECT_EQ(modeOf(path), c.expectedMode);
    } else {
      EXPECT_EQ(entriesOf(directory), before) << "a failed replacement leaves nothing behind";
    }
    if (c.before == ReplaceCase::Symlink) {
      EXPECT_TRUE(fs::is_symlink(path));
    }
  }
}

TEST(DurableFileTest, TemporaryFilesEndInTmpAndReadersKeepTheOldFile) {
  TempDir dir;
  std::string path = dir.file("list");
  writeFile(path, "old");
  // The descriptor pins the inode that holds "old"; a replacement by rename leaves that inode as
  // it was.
  int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(vltr::file::ReplaceFileAtomically(path, "new", 0644), 0);
  // The zeroed buffer keeps the three bytes read terminated for EXPECT_STREQ.
  char buffer[8] = {};
  EXPECT_EQ(pread(reader, buffer, sizeof buffer, 0), 3);
  EXPECT_STREQ(buffer, "old") << "the file was rewritten in place, not replaced";
  close(reader);
  EXPECT_EQ(readFile(path), "new");
  // Only the final name remains, so the temporary file was renamed and no copy was left.
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"list"});

  // A temporary left by a crash must be one the data directory's clean-up removes:
  // make the rename fail (a directory stands at the path) and look at the name tried.
  std::string blocked = dir.file("blocked");
  fs::create_directory(blocked);
  // A non-empty directory at the path makes renaming a file onto it fail.
  writeFile(blocked + "/keep", "");
  EXPECT_NE(vltr::file::ReplaceFileAtomically(blocked, "x", 0644), 0);
  // After the failure, only the two earlier names remain, so the temporary that was tried has been
  // removed.
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"blocked", "list"}));
}

TEST(DurableFileTest, FixedTemporaryNameIsNeverWrittenThroughALink) {
  TempDir dir;
  std::string path = dir.file("Unsent.prq");
  std::string temporary = dir.file("Unsent.tmp.prq");
  std::string victim = dir.file("victim");
  writeFile(path, "a\nb\n");
  writeFile(victim, "precious");
  // A link at the fixed temporary name must not lead the write into the victim file.
  fs::create_symlink(victim, temporary);
  vltr::file::ReplaceOptions options;
  options.temporaryPath = temporary;
  // ELOOP is returned, and neither the victim nor the file at the path changes.
  EXPECT_EQ(vltr::file::ReplaceFileAtomically(path, "b\n", 0644, options), ELOOP);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_EQ(readFile(path), "a\nb\n");

  fs::remove(temporary);
  // A stale regular file longer than the new text: the result must hold exactly "b\n", so the
  // leftover is replaced or truncated and not merely overwritten from the start.
  writeFile(temporary, "stale leftover that is longer");
  ASSERT_EQ(vltr::file::ReplaceFileAtomically(path, "b\n", 0644, options), 0);
  EXPECT_EQ(readFile(path), "b\n");
  EXPECT_FALSE(vltr::test::fileExists(temporary));
}

TEST(DurableFileTest, ModificationTimeMovesPastTheGivenOne) {
  TempDir dir;
  std::string path = dir.file("registry.reg");
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // One hour past the current second, in nanoseconds; for a tv_sec of 1700000000 that is
  // 1700003600 * 10^9, about 1.7e18, well inside int64.
  std::int64_t future = (static_cast<std::int64_t>(now.tv_sec) + 3600) * 1000000000;
  struct stat written {};
  vltr::file::ReplaceOptions options;
  options.modifiedAfterNs = future;
  // Receives the status of the file that was written, so the caller learns its inode and time
  // without a further stat.
  options.written = &written;
  ASSERT_EQ(vltr::file::ReplaceFileAtomically(path, "x", 0600, options), 0);
  EXPECT_GT(vltr::file::ModificationTimeNs(written), future);
  struct stat onDisk {};
  ASSERT_EQ(stat(path.c_str(), &onDisk), 0);
  // The same inode shows that written describes the file now standing at the path.
  EXPECT_EQ(onDisk.st_ino, written.st_ino);
  EXPECT_EQ(vltr::file::ModificationTimeNs(onDisk), vltr::file::ModificationTimeNs(written));
}

ino_t inodeOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Replaces path through the spare beside it.
int replaceThroughSpare(const std::string &path, const std::string &text,
                        struct stat *written = nullptr) {
  vltr::file::ReplaceOptions options;
  // The spare sits beside the file with ".spare" appended, as the assertions below expect.
  options.sparePath = path + ".spare";
  options.written = written;
  return vltr::file::ReplaceFileAtomically(path, text, 0600, options);
}

TEST(DurableFileTest, ASpareKeepsTwoInodesInTurnAndNewerTimes) {
  TempDir dir;
  std::string path = dir.file("state.reg");
  std::string spare = path + ".spare";
  ASSERT_EQ(replaceThroughSpare(path, "generation 0"), 0);
  // After two generations both names exist, holding two inodes that the loop then expects to
  // alternate.
  ASSERT_EQ(replaceThroughSpare(path, "generation 1, longer than the others"), 0);
  const std::vector<ino_t> pair = {inodeOf(path), inodeOf(spare)};
  std::int64_t lastMtime = 0;
  for (int i = 2; i < 12; ++i) {
    // The same size every time: only the time tells the generations apart.
    std::string text = "generation " + std::to_string(i % 10);
    struct stat written {};
    ASSERT_EQ(replaceThroughSpare(path, text, &written), 0);
    // Generation 1 was longer than every later text, so this shows that a reused inode is
    // truncated to the new length.
    EXPECT_EQ(readFile(path), text) << "the longer text before is cut off";
    EXPECT_EQ(modeOf(path), 0600u);
    // The two names swap the two inodes of the pair.
    EXPECT_EQ(inodeOf(path), pair[(i + 1) % 2]) << "no inode is created or freed";
    EXPECT_EQ(inodeOf(spare), pair[i % 2]);
    // Modification times must rise strictly with each generation, because texts of the same size
    // can only be told apart by time.
    EXPECT_GT(vltr::file::ModificationTimeNs(written), lastMtime);
    lastMtime = vltr::file::ModificationTimeNs(written);
  }
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"state.reg", "state.reg.spare"}));

  // A reader may have cached the spare's inode with its time: the next
  // generation written into it must look newer even when the clock is behind.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // UTIME_OMIT leaves the access time alone; only the spare's modification time is set one hour
  // ahead.
  struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, spare.c_str(), times, 0), 0);
  struct stat written {};
  ASSERT_EQ(replaceThroughSpare(path, "generation 2", &written), 0);
  // The next generation goes into the spare's inode, so its time must pass the future time set on
  // that inode.
  EXPECT_GT(vltr::file::ModificationTimeNs(written),
            static_cast<std::int64_t>(now.tv_sec + 3600) * 1000000000);
}

struct SpareCase {
  const char *name;
  enum { Symlink, HardLink, HeldByReader, Fifo } spare;
};

// A spare that cannot be rewritten safely is passed over: the write goes
// through a new temporary file and whatever the spare stands for is untouched.
TEST(DurableFileTest, ASpareThatIsNotOursAloneIsPassedOver) {
  const SpareCase cases[] = {
      {"a link to another file", SpareCase::Symlink},
      {"a second name of another file", SpareCase::HardLink},
      {"held by a reader of the generation it holds", SpareCase::HeldByReader},
      {"a FIFO", SpareCase::Fifo},
  };
  for (const SpareCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("state.reg");
    std::string spare = path + ".spare";
    std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    // Creates the file at the path; the case then puts its own kind of entry at the spare's name.
    ASSERT_EQ(replaceThroughSpare(path, "old"), 0);
    int reader = -1;
    if (c.spare == SpareCase::Symlink)
      fs::create_symlink(victim, spare);
    if (c.spare == SpareCase::HardLink)
      fs::create_hard_link(victim, spare);
    if (c.spare == SpareCase::Fifo) {
      ASSERT_EQ(mkfifo(spare.c_str(), 0600), 0);
    }
    if (c.spare == SpareCase::HeldByReader) {
      ASSERT_EQ(replaceThroughSpare(path, "held"), 0);
      // Each replacement swaps the file and the spare, so the inode holding "held" now stands at
      // the spare's name.
      ASSERT_EQ(replaceThroughSpare(path, "next"), 0); // "held" is now the spare
      reader = open(spare.c_str(), O_RDONLY);
      ASSERT_GE(reader, 0);
      struct flock request {};
      request.l_type = F_RDLCK;
      // The zeroed request covers the whole file; an open file description lock belongs to this
      // descriptor and lasts until it is closed.
      ASSERT_EQ(fcntl(reader, F_OFD_SETLK, &request), 0);
    }

    ASSERT_EQ(replaceThroughSpare(path, "new"), 0);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(victim), "precious");
    if (reader >= 0) {
      char buffer[8] = {};
      // The reader still sees the four bytes "held", so the locked inode was not rewritten.
      EXPECT_EQ(pread(reader, buffer, sizeof buffer, 0), 4);
      EXPECT_STREQ(buffer, "held");
      close(reader);
    }
    std::vector<std::string> left = entriesOf(dir.path());
    // The passed-over spare must not cost a temporary file that is left behind.
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string &name) { return name.ends_with(".tmp"); }),
              0);
  }
}

// Whether /proc/locks shows someone waiting for a lock on the file at path.
bool someoneWaitsToLock(const std::string &path) {
  // Lines in /proc/locks hold device and inode as "major:minor:inode" followed by a space, so
  // ":inode " matches the inode field.
  std::string needle = ":" + std::to_string(inodeOf(path)) + " ";
  std::string locks = readFile("/proc/locks");
  std::size_t line = 0;
  while (line < locks.size()) {
    std::size_t end = locks.find('\n', line);
    std::string text = locks.substr(line, end - line);
    // A line containing "->" describes a request that is waiting behind a held lock.
    if (text.find("->") != std::string::npos && text.find(needle) != std::string::npos)
      return true;
    // When the text has no final newline, the last line runs to the end and the loop stops.
    line = end == std::string::npos ? locks.size() : end + 1;
  }
  return false;
}

// A reader under the shared lock never sees a rewrite in place half done.
TEST(DurableFileTest, ASharedLockReaderWaitsForARewriteInPlace) {
  TempDir dir;
  std::string path = dir.file("state.reg");
  writeFile(path, "whole old text");
  int writer = open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  struct flock request {};
  request.l_type = F_WRLCK;
  // A zeroed request covers the whole file, so any shared lock on it has to wait.
  ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &request), 0);
  // Leaves the file half rewritten: "half" over the first four bytes of the old text.
  ASSERT_EQ(pwrite(writer, "half", 4, 0), 4);

  vltr::file::ReadOptions options;
  options.sharedLock = true;
  vltr::file::ReadResult result;
  std::thread reader([&] { result = vltr::file::ReadWholeFile(path, 100, options); });
  // Waiting until the reader is blocked proves that it really waits; otherwise it might simply run
  // after the write was finished.
  EXPECT_TRUE(vltr::test::waitFor([&] { return someoneWaitsToLock(path); }));
  // The new text has the same 14 bytes as the old one, so no truncation is needed.
  ASSERT_EQ(pwrite(writer, "whole new text", 14, 0), 14);
  // Closing the only descriptor releases the lock and lets the reader continue.
  close(writer);
  reader.join();
  ASSERT_TRUE(result) << std::strerror(result.error);
  EXPECT_EQ(result.text, "whole new text");
}

struct ReadCase {
  const char *name;
  const char *content; // nullptr: no file
  enum { Plain, Symlink, Directory } kind;
  std::size_t maxBytes;
  // Given as two flags in the order ReadOptions declares them.
  vltr::file::ReadOptions options;
  int error;
};

TEST(DurableFileTest, ReadWholeFile) {
  const ReadCase cases[] = {
      {"missing file", nullptr, ReadCase::Plain, 100, {}, ENOENT},
      {"exactly the bound", "12345", ReadCase::Plain, 5, {}, 0},
      {"one byte over the bound", "123456", ReadCase::Plain, 5, {}, EFBIG},
      {"empty file", "", ReadCase::Plain, 0, {}, 0},
      {"link followed", "linked", ReadCase::Symlink, 100, {}, 0},
      {"link refused", "linked", ReadCase::Symlink, 100, {false, false}, ELOOP},
      {"directory refused when regular only",
       nullptr,
       ReadCase::Directory,
       100,
       {true, true},
       EINVAL},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("file");
    if (c.kind == ReadCase::Directory)
      fs::create_directory(path);
    if (c.content != nullptr && c.kind == ReadCase::Plain)
      writeFile(path, c.content);
    if (c.kind == ReadCase::Symlink) {
      writeFile(dir.file("target"), c.content);
      fs::create_symlink(dir.file("target"), path);
    }
    vltr::file::ReadResult result = vltr::file::ReadWholeFile(path, c.maxBytes, c.options);
    EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
    EXPECT_EQ(static_cast<bool>(result), c.error == 0);
    // A failed read leaves the text empty.
    EXPECT_EQ(result.text, c.error == 0 && c.content != nullptr ? c.content : "");
  }

  // Files whose size stat() does not tell are bounded by what is read.
  vltr::file::ReadResult proc = vltr::file::ReadWholeFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(proc) << std::strerror(proc.error);
  EXPECT_NE(proc.text.find("Pid:"), std::string::npos);
  EXPECT_EQ(vltr::file::ReadWholeFile("/proc/self/status", 10).error, EFBIG);
}

} // namespace
