// Buffered registry sessions: the configuration utility's view of a registry.
//
// The utility edits a whole configuration and applies it with OK or Apply.
// While a session is open, every vlREG_* call of the process reads and writes
// an in-memory copy of one key (read once from its backend); nothing reaches
// the backend until vlREG_CommitSession sends the difference between the copy
// and what was read as one .reg text, which the backend applies atomically.
// So the service never reads half an apply, and a remote server costs one
// round trip to open and one per apply.
//
// The backend is where the registry lives: this computer's registry store
// (vlREG_BeginLocalSession) or a remote one that the program plugs in with
// vlREG_SetRemoteConnector (the utility reaches it over SSH). This library
// neither starts processes nor knows how a remote host is reached.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vltr::reg {

// Where a session's registry lives.
class SessionBackend {
public:
  virtual ~SessionBackend() = default;
  // The key at keyPath and everything below it as .reg text; VLREG_NOT_FOUND
  // when there is no such key, another code with a reason in error otherwise.
  virtual int load(const std::string &keyPath, std::string *regText, std::string *error) = 0;
  // Merges the .reg text (deletions included) in one atomic change.
  virtual int commit(const std::string &regText, std::string *error) = 0;
};

// Makes a backend for a remote computer, or returns null with a reason.
using RemoteConnector =
    std::function<std::unique_ptr<SessionBackend>(const std::string &computer, std::string *error)>;

// While one lives, the calling thread's registry calls go to the store itself,
// not to the session (the local backend, and values that are always local).
class SessionBypass {
public:
  SessionBypass();
  ~SessionBypass();
  SessionBypass(const SessionBypass &) = delete;
  SessionBypass &operator=(const SessionBypass &) = delete;

private:
  bool previous_;
};

} // namespace vltr::reg

// Installs how vlREG_ConnectRemote reaches another computer.
void vlREG_SetRemoteConnector(vltr::reg::RemoteConnector connector);
// Opens a session on this computer's registry (replacing any open session).
int vlREG_BeginLocalSession(const std::string &keyPath, std::string *error);
// Opens a session on the backend; keyPath is the key read into memory.
int vlREG_BeginSession(std::unique_ptr<vltr::reg::SessionBackend> backend,
                       const std::string &keyPath, const std::string &computer, std::string *error);
// Sends the session's changes in one commit; nothing is sent when nothing
// changed. On failure the changes stay buffered for another try.
int vlREG_CommitSession(std::string *error);
// Forgets the changes made since the last commit.
void vlREG_DiscardSession();
// Closes the session (uncommitted changes are lost); calls go to the store again.
void vlREG_EndSession();
// The .reg text the next commit would send (empty when nothing changed).
std::string vlREG_SessionChanges();
// Why the last vlREG_ConnectRemote failed (empty after a success).
std::string vlREG_LastConnectError();
