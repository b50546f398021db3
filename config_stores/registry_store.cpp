// The registry store: the configuration and state files, cached and locked.
//
// One parsed generation of each file is cached, keyed on the file's identity
// (device, inode, size, modification time in ns), so that the service's many
// small reads cost a stat() instead of a parse. Writers serialise on a side
// lock file per registry file (the file itself is replaced by every write, so
// a lock on it would guard an inode that is about to disappear), re-read the
// file under the lock, change the cached tree in place when no reader holds
// it (a copy otherwise), and put a fully written and synced file in place of
// the old one: a new temporary file renamed over the configuration, the
// state file's spare exchanged with the state file (writePart).
//
// A process that reads one key of a large configuration once (vlTRReg) would
// spend most of its run checking every line of a file that the store itself
// wrote. So the lock file holds the identity of the last generation the store
// wrote or checked whole under the lock; a file with exactly that identity
// (its change time included, which no one can set back) is read along the
// key's path without checking the rest. Any other file, an edit by hand
// above all, is checked whole as before.
#include "config_stores/registry_store.h"

#include "config_stores/registry_session_hook.h"
#include "config_stores/registry_state_names.h"
#include "config_stores/vlTRREG.h"
#include "foundation/durable_file.h"
#include "foundation/vlTRLog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vltr::reg {

namespace {

constexpr const char *kDefaultPath = "/etc/vltrprintq/registry.reg";
constexpr const char *kDefaultStatePath = "/var/lib/vltrprintq/state.reg";
constexpr const char *kStateFileName = "state.reg";
constexpr const char *kLogModule = "vlTRREG";
// A registry of thousands of printers stays far below this; a larger file is not ours.
constexpr std::size_t kMaxFileBytes = 256u << 20;
// The files hold scrambled passwords.
constexpr mode_t kFileMode = 0600;

enum Role { kConfig = 0, kState = 1 };

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;

  bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const struct stat &info) {
  return {info.st_dev, info.st_ino, info.st_size, vltr::file::ModificationTimeNs(info)};
}

// The last generation of one file read or written by this process. A damaged
// generation is cached too, so its report is logged once rather than at every read.
struct CacheEntry {
  bool valid = false;
  std::string path;
  FileStamp stamp;
  Snapshot tree;
  std::string damage; // non-empty: the file is damaged
};

std::mutex cacheMutex;
// By Role. Never destroyed: freeing a large tree at exit would cost a
// short-lived tool a good part of its run.
std::array<CacheEntry, 2> &caches = *new std::array<CacheEntry, 2>;
std::mutex ioErrorMutex;
std::string lastLoggedIoError; // stops a flood of the same line

// Serialise this process's writers of each file before they queue on the
// cross-process lock; taken in Role order.
std::array<std::mutex, 2> writeMutexes;

thread_local std::string threadLastError;
thread_local int stateRollBackScopes = 0; // StateWritesMayRollBack alive on this thread

const Snapshot &emptyTree() {
  static const Snapshot empty = std::make_shared<const Key>();
  return empty;
}

int codeForErrno(int error) {
  return (error == EACCES || error == EPERM) ? VLREG_ACCESS : VLREG_IO_ERROR;
}

// Records an I/O failure for the caller and logs it unless it repeats the previous one.
int ioFailure(const char *function, const std::string &path, const char *what, int error) {
  threadLastError =
      "registry file " + path + " cannot be " + what + ": " + std::string(std::strerror(error));
  std::lock_guard lock(ioErrorMutex);
  if (threadLastError != lastLoggedIoError) {
    lastLoggedIoError = threadLastError;
    vlLog_Line(kLogError, kLogModule, function, "s", threadLastError.c_str());
  }
  return codeForErrno(error);
}

std::string pathOf(Role role) {
  return role == kConfig ? registryFilePath() : stateFilePath();
}

// Whether the role's cache holds the undamaged generation described by info.
// Called with cacheMutex held.
bool holdsCurrent(Role role, const std::string &path, const struct stat &info) {
  const CacheEntry &cache = caches[role];
  return cache.valid && cache.damage.empty() && cache.path == path && cache.stamp == stampOf(info);
}

// Loads the file at path into the role's cache unless the cache already holds
// its current generation. Called with cacheMutex held. exists tells whether
// there is a file; stamp is its identity when there is.
int loadLocked(Role role, const std::string &path, Snapshot *snapshot, bool *exists,
               FileStamp *stamp) {
  CacheEntry &cache = caches[role];
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT)
      return ioFailure("LoadRegistryFile", path, "read", errno);
    *exists = false;
    *snapshot = emptyTree();
    return VLREG_OK;
  }
  *exists = true;
  if (!(cache.valid && cache.path == path && cache.stamp == stampOf(info))) {
    vltr::file::ReadOptions readOptions;
    readOptions.sharedLock = role == kState; // its inodes are reused: see writePart
    vltr::file::ReadResult read = vltr::file::ReadWholeFile(path, kMaxFileBytes, readOptions);
    if (!read)
      return ioFailure("LoadRegistryFile", path, "read", read.error);
    CacheEntry fresh;
    fresh.valid = true;
    fresh.path = path;
    fresh.stamp = stampOf(read.info);
    auto tree = std::make_shared<Key>();
    ParseResult parsed = parseRegTextInto(read.text, *tree);
    if (parsed.ok) {
      fresh.tree = std::move(tree);
    } else {
      fresh.damage = "registry file " + path + " is damaged at line " +
                     std::to_string(parsed.errorLine) + ": " + parsed.error;
      vlLog_Line(kLogError, kLogModule, "LoadRegistryFile", "s", fresh.damage.c_str());
    }
    cache = std::move(fresh);
  }
  *stamp = cache.stamp;
  if (!cache.damage.empty()) {
    threadLastError = cache.damage;
    return VLREG_BAD_FILE;
  }
  *snapshot = cache.tree;
  return VLREG_OK;
}

// The identity of a generation as the lock file records it.
std::string generationText(const struct stat &info) {
  return "checked " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_size) + " " + std::to_string(vltr::file::ModificationTimeNs(info)) +
         " " +
         std::to_string(static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 +
                        info.st_ctim.tv_nsec) +
         "\n";
}

// Whether the lock file open at lockFd names info as a generation known to parse.
bool isCheckedGeneration(int lockFd, const struct stat &info) {
  char buffer[160];
  ssize_t got = pread(lockFd, buffer, sizeof buffer, 0);
  return got > 0 && std::string_view(buffer, static_cast<std::size_t>(got)) == generationText(info);
}

// The same for a reader that holds no lock: a record being rewritten reads
// as neither the old one nor the new one, and then as no record.
bool isCheckedGeneration(const std::string &path, const struct stat &info) {
  vltr::file::FileDescriptor fd(open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0 && isCheckedGeneration(fd.get(), info);
}

// Records, under the write lock, the generation described by info as one
// known to parse. The record is a hint: when it is lost, the next reader
// checks the file whole.
void recordCheckedGeneration(int lockFd, const struct stat &info) {
  std::string record = generationText(info);
  if (pwrite(lockFd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size())) {
    [[maybe_unused]] int ignored = ftruncate(lockFd, static_cast<off_t>(record.size()));
  }
}

// The same for the file just written at path, whose change time the rename
// moved on: recorded as it stands now, provided it is still the one written.
void recordWrittenGeneration(int lockFd, const std::string &path, const struct stat &written) {
  struct stat now {};
  if (stat(path.c_str(), &now) != 0 || now.st_dev != written.st_dev ||
      now.st_ino != written.st_ino || now.st_size != written.st_size ||
      vltr::file::ModificationTimeNs(now) != vltr::file::ModificationTimeNs(written))
    return;
  recordCheckedGeneration(lockFd, now);
}

// For a reader that has just checked the file whole: records it when the
// write lock is free at once, so that the next reader need not check it again.
void offerCheckedGeneration(const std::string &path, const struct stat &info) {
  vltr::file::FileDescriptor fd(
      open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
  if (fd.get() < 0)
    return;
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  if (fcntl(fd.get(), F_OFD_SETLK, &request) == 0)
    recordCheckedGeneration(fd.get(), info); // closing the descriptor releases the lock
}

// Holds the cross-process write lock (an open file description lock on the
// side file PATH.lock) for its lifetime.
class WriteLock {
public:
  explicit WriteLock(const std::string &path) {
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    int result;
    do
      result = fcntl(fd_, F_OFD_SETLKW, &request);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
      error_ = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  ~WriteLock() {
    if (fd_ >= 0)
      close(fd_); // closing the description releases the lock
  }
  WriteLock(const WriteLock &) = delete;
  WriteLock &operator=(const WriteLock &) = delete;
  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }
  int fd() const { return fd_; }

private:
  int fd_ = -1;
  int error_ = 0;
};

// One file's part in a change: its lock, the tree being changed and the outcome.
struct ChangePart {
  ChangePart(Role forRole, const Change &forChange)
      : role(forRole), change(&forChange), path(pathOf(forRole)) {}

  Role role;
  const Change *change;
  std::string path;
  std::unique_lock<std::mutex> writer;
  std::unique_ptr<WriteLock> lock;
  std::shared_ptr<Key> working;
  bool fromCache = false; // working is the cached tree, taken out of the cache
  bool exists = false;
  FileStamp old;
  bool changed = false;
  int code = VLREG_OK;
};

// Takes the part's lock and the tree to change: the cached one itself when no
// reader holds it, which spares a copy of a large configuration per write.
int preparePart(ChangePart &part) {
  part.writer = std::unique_lock(writeMutexes[part.role]);
  std::error_code ignored;
  std::filesystem::path directory = std::filesystem::path(part.path).parent_path();
  if (!directory.empty())
    std::filesystem::create_directories(directory, ignored);
  part.lock = std::make_unique<WriteLock>(part.path);
  if (!part.lock->held())
    return ioFailure("WriteRegistryFile", part.path, "locked", part.lock->error());

  std::lock_guard lock(cacheMutex);
  Snapshot current;
  int code = loadLocked(part.role, part.path, &current, &part.exists, &part.old);
  if (code != VLREG_OK)
    return code;
  CacheEntry &cache = caches[part.role];
  if (part.exists && cache.valid && cache.tree == current && current.use_count() == 2) {
    cache.tree.reset();
    cache.valid = false;
    part.working = std::const_pointer_cast<Key>(current);
    part.fromCache = true;
  } else {
    part.working = std::make_shared<Key>(*current);
  }
  return VLREG_OK;
}

// Puts an unchanged tree back into the cache unless a reader reloaded meanwhile.
void returnToCache(ChangePart &part) {
  if (!part.fromCache)
    return;
  std::lock_guard lock(cacheMutex);
  CacheEntry &cache = caches[part.role];
  if (cache.valid)
    return;
  cache.valid = true;
  cache.path = part.path;
  cache.stamp = part.old;
  cache.tree = std::move(part.working);
  cache.damage.clear();
}

// The spare beside a state file at path: a hidden name of the same directory.
std::string spareFilePath(const std::string &path) {
  std::filesystem::path file(path);
  return (file.parent_path() / ("." + file.filename().string() + ".spare")).string();
}

// Writes the part's tree as the file's new generation and caches it.
int writePart(ChangePart &part) {
  struct stat written {};
  vltr::file::ReplaceOptions options;
  options.written = &written;
  // A new generation may get the inode of one some reader still has cached
  // (the old inode is free once renamed over); with the same size and the
  // same coarse clock tick it would look identical to that stale generation.
  if (part.exists)
    options.modifiedAfterNs = part.old.mtimeNs;
  options.syncDirectory = part.role != kState || stateRollBackScopes == 0;
  // The state file is rewritten at every alert: its previous inode is kept
  // under a spare name and rewritten in place, which spares the creation of
  // a file and the freeing of another per write.
  if (part.role == kState)
    options.sparePath = spareFilePath(part.path);
  int error =
      vltr::file::ReplaceFileAtomically(part.path, writeRegText(*part.working), kFileMode, options);
  if (error != 0)
    return ioFailure("WriteRegistryFile", part.path, "written", error);
  if (part.role == kConfig) // the state file is small and always read whole
    recordWrittenGeneration(part.lock->fd(), part.path, written);
  std::lock_guard lock(cacheMutex);
  CacheEntry &cache = caches[part.role];
  cache.valid = true;
  cache.path = part.path;
  cache.stamp = stampOf(written);
  cache.tree = std::move(part.working);
  cache.damage.clear();
  return VLREG_OK;
}

bool pathsEqual(const std::vector<std::string> &a, const std::vector<std::string> &b,
                std::size_t count) {
  return a.size() >= count && b.size() >= count &&
         std::equal(a.begin(), a.begin() + static_cast<long>(count), b.begin(),
                    [](const std::string &x, const std::string &y) { return namesEqual(x, y); });
}

// The state file's value of one listed state value, if it holds one.
const Value *stateValueIn(const Key &state, const SplitStateValue &listed) {
  const Key *key = findKey(state, listed.keyPath);
  return key == nullptr ? nullptr : key->findValue(listed.name);
}

// Calls visit(keyPath, value) for every state value the state file holds, in
// the file's order within each key.
template <typename Visit> void forEachStateValue(const Key &state, Visit visit) {
  const std::vector<SplitStateValue> &listed = stateValues();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j)
      seen = listed[j].keyPath.size() == listed[i].keyPath.size() &&
             pathsEqual(listed[j].keyPath, listed[i].keyPath, listed[i].keyPath.size());
    const Key *key = seen ? nullptr : findKey(state, listed[i].keyPath);
    if (key == nullptr)
      continue;
    for (const Value &value : key->values)
      if (isStateValue(listed[i].keyPath, value.name))
        visit(listed[i].keyPath, value);
  }
}

void addName(std::vector<std::string> &names, const std::string &name) {
  bool present = std::any_of(names.begin(), names.end(),
                             [&](const std::string &known) { return namesEqual(known, name); });
  if (!present)
    names.push_back(name);
}

// Fills the view's state part; a state file that cannot be used fails only
// the reads of state values. Called with cacheMutex held.
void loadStateLocked(RegistryView *view) {
  bool exists = false;
  FileStamp stamp;
  view->stateCode = loadLocked(kState, stateFilePath(), &view->state, &exists, &stamp);
  if (view->stateCode != VLREG_OK) {
    view->state = emptyTree();
    view->stateError = std::move(threadLastError);
    threadLastError.clear();
  }
}

} // namespace

std::string registryFilePath() {
  const char *path = std::getenv("VLTR_REGISTRY");
  return (path != nullptr && *path != '\0') ? path : kDefaultPath;
}

std::string stateFilePath() {
  const char *statePath = std::getenv("VLTR_STATE_REGISTRY");
  if (statePath != nullptr && *statePath != '\0')
    return statePath;
  const char *configPath = std::getenv("VLTR_REGISTRY");
  if (configPath == nullptr || *configPath == '\0')
    return kDefaultStatePath;
  // Worked out once per configuration path: every registry read asks.
  thread_local std::string derivedFrom;
  thread_local std::string derived;
  if (derived.empty() || derivedFrom != configPath) {
    std::filesystem::path beside = std::filesystem::path(configPath).parent_path() / kStateFileName;
    // A configuration named state.reg must not share its file with the state.
    if (beside == std::filesystem::path(configPath))
      beside += ".state";
    derived = beside.string();
    derivedFrom = configPath;
  }
  return derived;
}

int RegistryView::stateFailure() const {
  threadLastError = stateError;
  return stateCode;
}

int RegistryView::findValue(const std::vector<std::string> &path, std::string_view name,
                            const Value **value) const {
  if (isStateValue(path, name)) {
    if (stateCode != VLREG_OK)
      return stateFailure();
    const Key *key = findKey(*state, path);
    if (key != nullptr && (*value = key->findValue(name)) != nullptr)
      return VLREG_OK;
  }
  const Key *key = findKey(*config, path);
  if (key == nullptr)
    return VLREG_NOT_FOUND;
  *value = key->findValue(name);
  return *value != nullptr ? VLREG_OK : VLREG_NOT_FOUND;
}

bool RegistryView::hasKey(const std::vector<std::string> &path) const {
  if (findKey(*config, path) != nullptr)
    return true;
  return std::any_of(stateValues().begin(), stateValues().end(), [&](const auto &listed) {
    return pathsEqual(listed.keyPath, path, path.size()) && stateValueIn(*state, listed);
  });
}

std::vector<std::string> RegistryView::subKeyNames(const std::vector<std::string> &path) const {
  std::vector<std::string> names;
  if (const Key *key = findKey(*config, path))
    for (const Key &subKey : key->subKeys)
      names.push_back(subKey.name);
  for (const SplitStateValue &listed : stateValues()) {
    if (listed.keyPath.size() > path.size() && pathsEqual(listed.keyPath, path, path.size()) &&
        stateValueIn(*state, listed))
      addName(names, listed.keyPath[path.size()]);
  }
  return names;
}

std::vector<std::string> RegistryView::valueNames(const std::vector<std::string> &path) const {
  std::vector<std::string> names;
  if (const Key *key = findKey(*config, path))
    for (const Value &value : key->values)
      names.push_back(value.name);
  forEachStateValue(*state, [&](const std::vector<std::string> &keyPath, const Value &value) {
    if (keyPath.size() == path.size() && pathsEqual(keyPath, path, path.size()))
      addName(names, value.name);
  });
  return names;
}

Key RegistryView::mergedBranch(const std::vector<std::string> &path) const {
  const Key *found = findKey(*config, path);
  Key branch = found != nullptr ? *found : Key{path.empty() ? "" : path.back(), {}, {}};
  forEachStateValue(*state, [&](const std::vector<std::string> &keyPath, const Value &value) {
    if (!pathsEqual(keyPath, path, path.size()))
      return;
    Key &key =
        createKey(branch, std::vector<std::string>(keyPath.begin() + static_cast<long>(path.size()),
                                                   keyPath.end()));
    if (Value *existing = key.findValue(value.name))
      *existing = value;
    else
      key.values.push_back(value);
  });
  return branch;
}

int loadRegistry(RegistryView *view) {
  threadLastError.clear();
  if (int code = VLREG_OK; sessionLoad(view, &code))
    return code;
  std::string configPath = registryFilePath();
  // Both files are looked at before the lock: when the cache holds what is
  // on disk, a read takes the lock only to copy two pointers. (Fifty web
  // workers reading settings queued on it while it was held across both
  // stat() calls.)
  std::string statePath = stateFilePath();
  struct stat configInfo {};
  struct stat stateInfo {};
  const bool configSeen = stat(configPath.c_str(), &configInfo) == 0;
  const bool stateSeen = stat(statePath.c_str(), &stateInfo) == 0;
  const bool noState = !stateSeen && errno == ENOENT;
  bool exists = false;
  FileStamp stamp;
  std::lock_guard lock(cacheMutex);
  if (configSeen && (stateSeen || noState) && holdsCurrent(kConfig, configPath, configInfo) &&
      (noState || holdsCurrent(kState, statePath, stateInfo))) {
    view->config = caches[kConfig].tree;
    view->state = noState ? emptyTree() : caches[kState].tree;
    view->stateCode = VLREG_OK;
    view->stateError.clear();
    return VLREG_OK;
  }
  int code = loadLocked(kConfig, configPath, &view->config, &exists, &stamp);
  if (code != VLREG_OK)
    return code;
  loadStateLocked(view);
  return VLREG_OK;
}

int loadRegistryPath(const std::vector<std::string> &path, RegistryView *view) {
  if (int code = VLREG_OK; sessionLoad(view, &code))
    return code;
  std::string configPath = registryFilePath();
  bool nothingToParse = false;
  {
    std::lock_guard lock(cacheMutex);
    struct stat info {};
    const CacheEntry &cache = caches[kConfig];
    if (stat(configPath.c_str(), &info) != 0)
      nothingToParse = errno == ENOENT;
    else
      nothingToParse = cache.valid && cache.path == configPath && cache.stamp == stampOf(info);
  }
  if (nothingToParse)
    return loadRegistry(view);
  threadLastError.clear();
  vltr::file::ReadResult read = vltr::file::ReadWholeFile(configPath, kMaxFileBytes);
  if (!read)
    return read.error == ENOENT ? loadRegistry(view)
                                : ioFailure("LoadRegistryFile", configPath, "read", read.error);
  ParseResult parsed;
  if (isCheckedGeneration(configPath, read.info))
    parsed = parseCheckedRegTextAlong(read.text, path);
  if (!parsed.ok) {
    parsed = parseRegTextAlong(read.text, path);
    if (parsed.ok)
      offerCheckedGeneration(configPath, read.info);
  }
  if (!parsed.ok) {
    threadLastError = "registry file " + configPath + " is damaged at line " +
                      std::to_string(parsed.errorLine) + ": " + parsed.error;
    vlLog_Line(kLogError, kLogModule, "LoadRegistryFile", "s", threadLastError.c_str());
    return VLREG_BAD_FILE;
  }
  auto tree = std::make_shared<Key>();
  applySections(*tree, std::move(parsed.sections));
  view->config = std::move(tree);
  std::lock_guard lock(cacheMutex);
  loadStateLocked(view);
  return VLREG_OK;
}

bool setConfigValueInText(const std::vector<std::string> &path, const Value &value, int *code) {
  threadLastError.clear();
  if (RegistryView view; sessionLoad(&view, code))
    return false; // the session's tree takes the change
  std::string configPath = registryFilePath();
  std::lock_guard writer(writeMutexes[kConfig]);
  struct stat info {};
  if (stat(configPath.c_str(), &info) != 0)
    return false;
  WriteLock fileLock(configPath);
  if (!fileLock.held())
    return false;
  {
    std::lock_guard lock(cacheMutex);
    const CacheEntry &cache = caches[kConfig];
    if (stat(configPath.c_str(), &info) != 0 ||
        (cache.valid && cache.path == configPath && cache.stamp == stampOf(info)))
      return false; // the tree is at hand: changing it costs no parse
  }
  vltr::file::ReadResult read = vltr::file::ReadWholeFile(configPath, kMaxFileBytes);
  if (!read)
    return false;
  bool known = isCheckedGeneration(fileLock.fd(), read.info);
  ParseResult parsed;
  if (known)
    parsed = parseCheckedRegTextAlong(read.text, path);
  if (!parsed.ok)
    parsed = parseRegTextAlong(read.text, path);
  if (!parsed.ok)
    return false;
  // The text can be changed in place when the key stands in one section and
  // nothing on its way is deleted; the value then stands at most once in it.
  const Section *keySection = nullptr;
  for (const Section &section : parsed.sections) {
    if (section.deleteKey)
      return false;
    if (section.below || section.path.size() != path.size())
      continue;
    if (keySection != nullptr)
      return false;
    keySection = &section;
  }
  if (keySection == nullptr)
    return false;
  const ValueChange *existing = nullptr;
  for (const ValueChange &change : keySection->changes) {
    if (!namesEqual(change.name, value.name))
      continue;
    if (existing != nullptr || !change.value)
      return false;
    existing = &change;
  }

  Value written = value;
  std::string text = std::move(read.text);
  if (existing != nullptr) {
    written.name = existing->value->name; // the first spelling stays
    if (*existing->value == written) {
      if (!known)
        recordCheckedGeneration(fileLock.fd(), read.info);
      *code = VLREG_OK;
      return true;
    }
    text.replace(existing->textBegin, existing->textEnd - existing->textBegin,
                 writeValueLine(written));
  } else {
    std::size_t at = keySection->textEnd;
    std::string insertion;
    if (at > 0 && text[at - 1] != '\n')
      insertion += '\n'; // the key's last line ends the file without a line end
    insertion += writeValueLine(written);
    text.insert(at, insertion);
  }
  struct stat replaced {};
  vltr::file::ReplaceOptions options;
  options.modifiedAfterNs = vltr::file::ModificationTimeNs(read.info);
  options.written = &replaced;
  int error = vltr::file::ReplaceFileAtomically(configPath, text, kFileMode, options);
  if (error != 0) {
    *code = ioFailure("WriteRegistryFile", configPath, "written", error);
    return true;
  }
  recordWrittenGeneration(fileLock.fd(), configPath, replaced);
  *code = VLREG_OK;
  return true;
}

int changeRegistry(const Change &configChange, const Change &stateChange) {
  threadLastError.clear();
  if (int code = VLREG_OK; sessionChange(configChange, stateChange, &code))
    return code;
  std::vector<ChangePart> parts;
  parts.reserve(2);
  if (configChange)
    parts.emplace_back(kConfig, configChange);
  if (stateChange)
    parts.emplace_back(kState, stateChange);
  for (ChangePart &part : parts) {
    if (int code = preparePart(part); code != VLREG_OK) {
      for (ChangePart &prepared : parts)
        returnToCache(prepared);
      return code;
    }
  }

  bool anyDone = false;
  int failure = VLREG_OK;
  for (ChangePart &part : parts) {
    part.code = (*part.change)(*part.working, part.changed);
    if (part.code == VLREG_OK)
      anyDone = true;
    else if (part.code != VLREG_NOT_FOUND && failure == VLREG_OK)
      failure = part.code;
  }
  if (failure == VLREG_OK && !anyDone)
    failure = VLREG_NOT_FOUND;
  for (ChangePart &part : parts) {
    bool modified = part.code == VLREG_OK && part.changed;
    if (!modified)
      returnToCache(part);
    // A modified tree that is not written is dropped: the cache reloads the file.
    if (failure != VLREG_OK || !modified)
      continue;
    if (int code = writePart(part); code != VLREG_OK)
      failure = code;
  }
  return failure;
}

StateWritesMayRollBack::StateWritesMayRollBack() {
  ++stateRollBackScopes;
}

StateWritesMayRollBack::~StateWritesMayRollBack() {
  --stateRollBackScopes;
}

std::string lastStoreError() {
  return threadLastError;
}

} // namespace vltr::reg
