// What the registry store and vlTRREG ask of an open session
// (config_stores/registry_session.h); internal to the registry library.
#pragma once

#include "config_stores/registry_store.h"

#include <string>

namespace vltr::reg {

// When a session is open for the calling thread: sets view to the session's
// tree and *code, and returns true. Otherwise false: the store answers.
bool sessionLoad(RegistryView *view, int *code);
// When a session is open for the calling thread: runs the changes on the
// session's tree, sets *code as changeRegistry would, and returns true.
bool sessionChange(const Change &configChange, const Change &stateChange, int *code);
// The remote computer of the open session, if it is remote.
bool sessionRemoteName(std::string *computer);

} // namespace vltr::reg

// Opens a session on a remote computer through the installed connector.
int vltrConnectRemoteSession(const std::string &computer, const std::string &keyPath);
