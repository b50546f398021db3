// Buffered registry sessions: one in-memory copy of a key, read once, written
// back as one difference.
//
// The store asks sessionLoad and sessionChange first; while no session is
// open they answer "not mine" after one atomic load, so the service pays
// nothing for them. Changes run on a private copy of the tree and replace the
// session's tree only when they succeed, as the store keeps a failed change
// from reaching its file.
#include "config_stores/registry_session.h"

#include "config_stores/registry_session_hook.h"
#include "config_stores/registry_store.h"
#include "config_stores/vlTRREG.h"

#include <atomic>
#include <mutex>

namespace vltr::reg {
namespace {

struct Session {
  std::unique_ptr<SessionBackend> backend;
  std::string computer;            // empty for this computer
  std::shared_ptr<const Key> read; // the tree as the backend last had it
  std::shared_ptr<const Key> current;
};

std::mutex sessionMutex;
std::atomic<bool> sessionOpen{false};
Session session; // guarded by sessionMutex
RemoteConnector remoteConnector;
std::string connectError;
thread_local bool bypassed = false;

// The store's own registry: this computer's session backend.
class LocalBackend : public SessionBackend {
public:
  // The key from this computer's store.
  int load(const std::string &keyPath, std::string *regText, std::string *error) override {
    SessionBypass bypass;
    int code = vlREG_ExportText(keyPath, regText);
    if (code != VLREG_OK && code != VLREG_NOT_FOUND)
      *error = vlREG_LastErrorText();
    return code;
  }
  // Imports into this computer's store.
  int commit(const std::string &regText, std::string *error) override {
    SessionBypass bypass;
    int code = vlREG_ImportText(regText, error);
    if (code != VLREG_OK && error->empty())
      *error = vlREG_LastErrorText();
    return code;
  }
};

// Whether this thread's calls go to an open session.
bool sessionInUse() {
  return sessionOpen.load(std::memory_order_acquire) && !bypassed;
}

} // namespace

// Sends this thread's calls to the store.
SessionBypass::SessionBypass() : previous_(bypassed) {
  bypassed = true;
}

// Restores where this thread's calls go.
SessionBypass::~SessionBypass() {
  bypassed = previous_;
}

// Answers a load from the session's tree.
bool sessionLoad(RegistryView *view, int *code) {
  if (!sessionInUse())
    return false;
  std::lock_guard lock(sessionMutex);
  if (!session.current)
    return false;
  view->config = session.current;
  view->state = std::make_shared<const Key>();
  view->stateCode = VLREG_OK;
  view->stateError.clear();
  *code = VLREG_OK;
  return true;
}

// Runs a change on a copy of the session's tree.
bool sessionChange(const Change &configChange, const Change &stateChange, int *code) {
  if (!sessionInUse())
    return false;
  std::lock_guard lock(sessionMutex);
  if (!session.current)
    return false;
  // The session's tree is the merged view: both parts change the same copy.
  auto working = std::make_shared<Key>(*session.current);
  bool anyDone = false;
  bool anyChanged = false;
  int failure = VLREG_OK;
  for (const Change *change : {&configChange, &stateChange}) {
    if (!*change)
      continue;
    bool changed = false;
    int result = (*change)(*working, changed);
    if (result == VLREG_OK) {
      anyDone = true;
      anyChanged = anyChanged || changed;
    } else if (result != VLREG_NOT_FOUND && failure == VLREG_OK) {
      failure = result;
    }
  }
  if (failure == VLREG_OK && !anyDone)
    failure = VLREG_NOT_FOUND;
  if (failure == VLREG_OK && anyChanged)
    session.current = std::move(working);
  *code = failure;
  return true;
}

// The remote computer of the open session.
bool sessionRemoteName(std::string *computer) {
  std::lock_guard lock(sessionMutex);
  if (!sessionOpen.load() || session.computer.empty())
    return false;
  *computer = session.computer;
  return true;
}

} // namespace vltr::reg

using vltr::reg::Key;

// Installs the remote connector.
void vlREG_SetRemoteConnector(vltr::reg::RemoteConnector connector) {
  std::lock_guard lock(vltr::reg::sessionMutex);
  vltr::reg::remoteConnector = std::move(connector);
}

// A session on this computer's registry.
int vlREG_BeginLocalSession(const std::string &keyPath, std::string *error) {
  return vlREG_BeginSession(std::make_unique<vltr::reg::LocalBackend>(), keyPath, "", error);
}

// Reads the key once and opens the session on it.
int vlREG_BeginSession(std::unique_ptr<vltr::reg::SessionBackend> backend,
                       const std::string &keyPath, const std::string &computer,
                       std::string *error) {
  auto path = vltr::reg::splitKeyPath(keyPath);
  if (!path)
    return VLREG_BAD_NAME;
  std::string text;
  int code = backend->load(keyPath, &text, error);
  auto tree = std::make_shared<Key>();
  if (code == VLREG_OK) {
    vltr::reg::ParseResult parsed = vltr::reg::parseRegTextInto(text, *tree);
    if (!parsed.ok) {
      *error = "the configuration read is damaged at line " + std::to_string(parsed.errorLine) +
               ": " + parsed.error;
      return VLREG_BAD_FILE;
    }
  } else if (code != VLREG_NOT_FOUND) {
    return code;
  }
  // A registry without the key yet is an empty configuration, written at the first apply.
  std::lock_guard lock(vltr::reg::sessionMutex);
  vltr::reg::session.backend = std::move(backend);
  vltr::reg::session.computer = computer;
  vltr::reg::session.read = tree;
  vltr::reg::session.current = tree;
  vltr::reg::sessionOpen.store(true, std::memory_order_release);
  return VLREG_OK;
}

// Sends the difference since the last commit.
int vlREG_CommitSession(std::string *error) {
  std::lock_guard lock(vltr::reg::sessionMutex);
  auto &session = vltr::reg::session;
  if (!vltr::reg::sessionOpen.load() || session.read == session.current)
    return VLREG_OK;
  std::string text = vltr::reg::writeRegDifference(*session.read, *session.current);
  if (vltr::reg::parseRegText(text).sections.empty()) {
    session.read = session.current;
    return VLREG_OK;
  }
  int code = session.backend->commit(text, error);
  if (code == VLREG_OK)
    session.read = session.current;
  return code;
}

// Back to what was read or last committed.
void vlREG_DiscardSession() {
  std::lock_guard lock(vltr::reg::sessionMutex);
  vltr::reg::session.current = vltr::reg::session.read;
}

// Closes the session.
void vlREG_EndSession() {
  std::lock_guard lock(vltr::reg::sessionMutex);
  vltr::reg::sessionOpen.store(false, std::memory_order_release);
  vltr::reg::session = vltr::reg::Session();
}

// The text the next commit would send.
std::string vlREG_SessionChanges() {
  std::lock_guard lock(vltr::reg::sessionMutex);
  auto &session = vltr::reg::session;
  if (!vltr::reg::sessionOpen.load() || session.read == session.current)
    return {};
  std::string text = vltr::reg::writeRegDifference(*session.read, *session.current);
  return vltr::reg::parseRegText(text).sections.empty() ? std::string() : text;
}

// Why the last remote connection failed.
std::string vlREG_LastConnectError() {
  std::lock_guard lock(vltr::reg::sessionMutex);
  return vltr::reg::connectError;
}

// Connects through the installed connector; called by vlREG_ConnectRemote
// for a computer other than this one.
int vltrConnectRemoteSession(const std::string &computer, const std::string &keyPath) {
  vltr::reg::RemoteConnector connector;
  {
    std::lock_guard lock(vltr::reg::sessionMutex);
    vltr::reg::connectError.clear();
    connector = vltr::reg::remoteConnector;
  }
  std::string error;
  std::unique_ptr<vltr::reg::SessionBackend> backend;
  if (connector)
    backend = connector(computer, &error);
  else
    error = "no way to reach a remote computer is installed";
  int code = backend ? vlREG_BeginSession(std::move(backend), keyPath, computer, &error)
                     : static_cast<int>(VLREG_NO_REMOTE);
  if (code != VLREG_OK) {
    std::lock_guard lock(vltr::reg::sessionMutex);
    vltr::reg::connectError = error.empty() ? "the remote registry cannot be read" : error;
    return VLREG_NO_REMOTE;
  }
  return VLREG_OK;
}
