// The pending list. All opens happen under the alert-file lock; the
// notification thread's take holds it from reading the list until the
// rewrite is done.
//
// The list is small (at most MaxStoredMsgs paths in normal use), so it is
// read whole and rewritten whole. The temporary file lies in the data
// directory: a rename is atomic only within one file system.
#include "alerting/pending_list.h"

#include "alerting/alert_batch.h"
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "foundation/durable_file.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vltr::alerting {

namespace {

// The pending list is ours; anything near this size is not a list.
constexpr std::size_t kListSizeLimit = 64 * 1024 * 1024;

struct ListLine {
  std::size_t begin; // offset of the line in the text
  std::size_t end;   // offset after its line end (or the text's end)
  std::string entry; // the line as an entry
};

// The whole list; false when it cannot be read or is too large to be one.
bool readWholeFile(const std::string &path, std::string *text) {
  file::ReadResult read = file::ReadWholeFile(path, kListSizeLimit);
  if (!read)
    return false;
  *text = std::move(read.text);
  return true;
}

// The lines of the list; the last may lack its line end.
std::vector<ListLine> splitLines(const std::string &text) {
  std::vector<ListLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t newline = text.find('\n', at);
    std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
    lines.push_back({at, end, PendingEntryFromLine(text.substr(at, end - at))});
    at = end;
  }
  return lines;
}

// A record's whole text, for telling whether it changed; records are small,
// and the list's limit bounds the read all the same.
std::optional<std::string> recordText(const std::string &path) {
  std::string text;
  if (!readWholeFile(path, &text))
    return std::nullopt;
  return text;
}

// What tells a record's file from a rewrite of it without opening it:
// a rewrite renames a new file into place or changes size and time.
std::optional<std::string> recordStamp(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ctim.tv_nsec);
}

// Removes the line from the list text; true when the list now holds the rest.
bool removeLine(const std::string &text, const ListLine &line, const std::string &listPath) {
  std::string rest = text.substr(0, line.begin) + text.substr(line.end);
  return ReplaceWithRemainingFile(rest, listPath, PendingListTemporaryPath()) == 1;
}

// Whether info is the file the remembered entries belong to.
bool sameListFile(const ListedEntries &listed, const struct stat &info) {
  return listed.exists && listed.device == info.st_dev && listed.inode == info.st_ino &&
         listed.size == info.st_size && listed.modifiedNs == file::ModificationTimeNs(info);
}

// Remembers text as the entries of the list file described by info.
void rememberEntries(const std::string &listPath, const std::string &text,
                     const struct stat &info) {
  ListedEntries &listed = alertState().listed;
  listed.known = true;
  listed.listPath = listPath;
  listed.exists = true;
  listed.device = info.st_dev;
  listed.inode = info.st_ino;
  listed.size = info.st_size;
  listed.modifiedNs = file::ModificationTimeNs(info);
  listed.entries.clear();
  for (const ListLine &line : splitLines(text))
    if (!line.entry.empty())
      listed.entries.insert(line.entry);
}

// Remembers that the list is gone, or that what it holds is not known.
void rememberNoList(const std::string &listPath, bool known) {
  ListedEntries &listed = alertState().listed;
  listed = ListedEntries{};
  listed.known = known;
  listed.listPath = listPath;
}

// After an append of entry (line bytes) that turned the file before into
// after: the remembered entries follow when they described before and
// nobody else wrote in between; else they are read again at the next use.
void rememberAppend(const std::string &listPath, const std::string &entry, std::size_t line,
                    const struct stat &before, const struct stat &after) {
  ListedEntries &listed = alertState().listed;
  const bool described = listed.known && listed.listPath == listPath &&
                         (sameListFile(listed, before) || (!listed.exists && before.st_size == 0));
  if (!described || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      after.st_size != before.st_size + static_cast<off_t>(line)) {
    rememberNoList(listPath, false);
    return;
  }
  listed.exists = true;
  listed.device = after.st_dev;
  listed.inode = after.st_ino;
  listed.size = after.st_size;
  listed.modifiedNs = file::ModificationTimeNs(after);
  listed.entries.insert(entry);
}

// The first line holding an entry; blank lines before it are skipped.
const ListLine *firstEntry(const std::vector<ListLine> &lines) {
  for (const ListLine &line : lines) {
    if (!line.entry.empty())
      return &line;
  }
  return nullptr;
}

} // namespace

std::string PendingListPath() {
  return base::processState().settings.dataDirectory + "/Unsent.prq";
}

std::string PendingListTemporaryPath() {
  return base::processState().settings.dataDirectory + "/Unsent.tmp.prq";
}

std::string PendingEntryFromLine(const std::string &line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 20)
      return line.substr(0, i);
  }
  return line;
}

std::optional<std::string> TakeNextPendingRecord() {
  std::lock_guard lock(vltr::alerting::alertState().fileLock);
  AlertState &state = alertState();
  std::string listPath = PendingListPath();
  for (;;) {
    std::string text;
    if (!readWholeFile(listPath, &text))
      return std::nullopt;
    std::vector<ListLine> lines = splitLines(text);
    const ListLine *first = firstEntry(lines);
    if (first == nullptr) {
      unlink(listPath.c_str());
      rememberNoList(listPath, false);
      return std::nullopt;
    }
    std::string entry = first->entry;
    // Blank lines before the entry go with it.
    bool removed = removeLine(text, ListLine{0, first->end, entry}, listPath);
    if (!state.undeletedPendingHead.empty() && entry == state.undeletedPendingHead) {
      // Delivered already when it could not be removed.
      if (!removed)
        return std::nullopt;
      state.undeletedPendingHead.clear();
      continue;
    }
    if (!removed)
      state.undeletedPendingHead = entry;
    return entry;
  }
}

std::vector<PendingDelivery> PeekPendingRecords(std::size_t limit,
                                                const std::vector<PendingDelivery> &delivered) {
  std::vector<PendingDelivery> entries;
  // Records are read outside the lock: it guards the list, not the records,
  // and a record rewritten from here on shows as changed at the removal.
  for (const std::string &path : ReadPendingRecords()) {
    if (entries.size() >= limit)
      break;
    // Taken before the read: a change in between shows as a change later.
    std::optional<std::string> stamp = recordStamp(path);
    bool deliveredAlready = false;
    for (const PendingDelivery &done : delivered)
      deliveredAlready = deliveredAlready || (done.path == path && done.stamp == stamp);
    if (!deliveredAlready)
      entries.push_back(PendingDelivery{path, recordText(path), stamp});
  }
  return entries;
}

bool RemoveDeliveredRecords(const std::vector<PendingDelivery> &delivered) {
  if (delivered.empty())
    return true;
  FlushBatchedRecords();
  std::lock_guard lock(vltr::alerting::alertState().fileLock);
  std::string listPath = PendingListPath();
  std::string text;
  if (!readWholeFile(listPath, &text))
    return access(listPath.c_str(), F_OK) != 0 && errno == ENOENT; // no list: nothing to remove
  // Compared under the lock: NotifyError writes a record before it looks for
  // its path in the list under this lock, so a record rewritten after this
  // comparison finds its entry gone and queues it again.
  std::set<std::string> removable;
  for (const PendingDelivery &entry : delivered)
    if (recordStamp(entry.path) == entry.stamp)
      removable.insert(entry.path);
  std::string rest;
  bool removed = false;
  for (const ListLine &line : splitLines(text)) {
    if (!line.entry.empty() && removable.count(line.entry) != 0) {
      removed = true;
      continue;
    }
    rest.append(text, line.begin, line.end - line.begin);
  }
  if (!removed)
    return true;
  return ReplaceWithRemainingFile(rest, listPath, PendingListTemporaryPath()) == 1;
}

const std::multiset<std::string> &ListedEntriesLocked() {
  ListedEntries &listed = alertState().listed;
  const std::string listPath = PendingListPath();
  struct stat info {};
  if (stat(listPath.c_str(), &info) != 0) {
    // A list that cannot be looked at is read below, as it always was.
    if (errno == ENOENT) {
      rememberNoList(listPath, true);
      return listed.entries;
    }
  } else if (listed.known && listed.listPath == listPath && sameListFile(listed, info)) {
    return listed.entries;
  }
  file::ReadResult read = file::ReadWholeFile(listPath, kListSizeLimit);
  if (!read) {
    rememberNoList(listPath, false);
    return listed.entries;
  }
  rememberEntries(listPath, read.text, read.info);
  return listed.entries;
}

std::vector<std::string> ReadPendingRecords() {
  std::lock_guard lock(vltr::alerting::alertState().fileLock);
  return ReadPendingRecordsLocked();
}

std::vector<std::string> ReadPendingRecordsLocked() {
  std::string text;
  std::vector<std::string> entries;
  if (!readWholeFile(PendingListPath(), &text))
    return entries;
  for (const ListLine &line : splitLines(text)) {
    if (!line.entry.empty())
      entries.push_back(line.entry);
  }
  return entries;
}

bool CheckFileForFile(const std::string &listPath, const std::string &recordPath) {
  int fd = open(listPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    vlLog_Line(kLogError, kAlertModule, "CheckFileForFile", "ss",
               "Unable to open the unsent message file ", listPath);
    return false;
  }
  close(fd);
  if (listPath == PendingListPath())
    return ListedEntriesLocked().count(recordPath) != 0;
  std::string text;
  if (!readWholeFile(listPath, &text))
    return false;
  for (const ListLine &line : splitLines(text)) {
    if (line.entry == recordPath)
      return true;
  }
  return false;
}

int AddToUnsentMsgFile(const std::string &recordPath, const std::string &listPath) {
  return AppendPendingEntry(recordPath, listPath, true) ? 1 : 0;
}

bool AppendPendingEntry(const std::string &recordPath, const std::string &listPath, bool flush) {
  bool existed = access(listPath.c_str(), F_OK) == 0;
  int fd = open(listPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    vlLog_Line(kLogError, kAlertModule, "AddToUnsentMsgFile", "ss",
               "Couldn't open the unsent message file ", listPath);
    return false;
  }
  // A last line without its line end (an edit by hand) must not swallow
  // the new entry.
  struct stat before {};
  const bool stated = fstat(fd, &before) == 0;
  char last = '\n';
  std::string line;
  if (stated && before.st_size > 0 && pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n')
    line.push_back('\n');
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // inserting a literal in front of a string.
  line.append(recordPath).push_back('\n');
  bool written = vltr::file::WriteAll(fd, line);
  struct stat after {};
  if (written && stated && fstat(fd, &after) == 0 && listPath == PendingListPath())
    rememberAppend(listPath, recordPath, line.size(), before, after);
  else
    rememberNoList(listPath, false);
  written = written && (!flush || vltr::file::SyncFile(fd) == 0);
  close(fd);
  if (flush && !existed)
    vltr::file::SyncDirectoryOf(listPath);
  if (!written) {
    vlLog_Line(kLogError, kAlertModule, "AddToUnsentMsgFile", "ss",
               "Couldn't open the unsent message file ", listPath);
    return false;
  }
  return true;
}

int ReplaceWithRemainingFile(const std::string &remaining, const std::string &listPath,
                             const std::string &temporaryPath) {
  // The new list is durable at once: the records it names must be first.
  FlushBatchedRecordsLocked();
  struct stat written {};
  vltr::file::ReplaceOptions options;
  options.applyUmask = true;
  options.temporaryPath = temporaryPath;
  options.written = &written;
  if (vltr::file::ReplaceFileAtomically(listPath, remaining, 0644, options) != 0) {
    vlLog_Line(kLogError, kAlertModule, "ReplaceWithRemainingFile", "ss",
               "Unable to open the temporary file ", temporaryPath);
    return 0;
  }
  if (listPath == PendingListPath())
    rememberEntries(listPath, remaining, written);
  else
    rememberNoList(listPath, false);
  return 1;
}

} // namespace vltr::alerting
