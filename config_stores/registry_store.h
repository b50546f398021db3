// The registry store: two registry files on disk, cached, locked and seen as one.
//
// The configuration file ($VLTR_REGISTRY, else /etc/vltrprintq/registry.reg)
// holds what the administrator configures. The state file holds the values the
// programs write while they run (registry_state_names.h lists them); for those
// the state file wins, every other value comes from the configuration. So an
// alert rewrites a few hundred bytes of state, never the configuration.
//
// Readers get immutable parsed snapshots; an unchanged file costs one stat().
// Writers change the tree under an exclusive lock shared by every process and
// replace the file atomically, so the service, the utility and vlTRReg never
// lose each other's writes and a reader never sees half a file.
#pragma once

#include "config_stores/registry_file.h"

#include <functional>
#include <memory>
#include <string>

namespace vltr::reg {

using Snapshot = std::shared_ptr<const Key>;

// $VLTR_REGISTRY, else /etc/vltrprintq/registry.reg (read at every call).
std::string registryFilePath();
// $VLTR_STATE_REGISTRY; else state.reg beside $VLTR_REGISTRY when that is
// set; else /var/lib/vltrprintq/state.reg (read at every call).
std::string stateFilePath();

// The registry as every reader sees it.
struct RegistryView {
  Snapshot config;
  Snapshot state;         // empty tree when the state file is damaged or unreadable
  int stateCode = 0;      // VLREG_OK, or why the state file cannot be used
  std::string stateError; // the logged line for stateCode

  // When the state file cannot be used: records its reason as the calling
  // thread's last error and returns stateCode.
  int stateFailure() const;
  // Finds a value: state values in the state file first, everything in the
  // configuration. VLREG_OK, VLREG_NOT_FOUND, or the state file's failure
  // when a state value is asked for and that file cannot be used.
  int findValue(const std::vector<std::string> &path, std::string_view name,
                const Value **value) const;
  // Whether the key exists in the configuration or holds state values.
  bool hasKey(const std::vector<std::string> &path) const;
  // Names of the key's sub-keys and values, configuration first.
  std::vector<std::string> subKeyNames(const std::vector<std::string> &path) const;
  std::vector<std::string> valueNames(const std::vector<std::string> &path) const;
  // A copy of the key at path with everything below it, state laid over.
  Key mergedBranch(const std::vector<std::string> &path) const;
};

// The registry as it is now. Returns VLREG_OK, VLREG_BAD_FILE (damaged
// configuration) or VLREG_ACCESS / VLREG_IO_ERROR (it cannot be read). A
// missing file is an empty registry. A damaged state file fails only the
// reads of state values (see RegistryView::stateCode).
int loadRegistry(RegistryView *view);

// The registry as loadRegistry sees it, but only along path: only the
// sections on the way to the key at path are kept, and the configuration is
// checked whole unless it is the generation the store last wrote or checked
// (registry_store.cpp). For a process that reads one key once (vlTRReg get),
// where building and caching the whole tree would cost most of its run.
int loadRegistryPath(const std::vector<std::string> &path, RegistryView *view);

// A change of one file's tree. It returns VLREG_OK to keep the change (and
// sets changed when there is something to write) or an error code to drop it;
// a change that returns an error or leaves changed unset must leave the tree
// as it found it (the tree may be the cached one, changed in place).
using Change = std::function<int(Key &root, bool &changed)>;

// Runs the changes (either may be empty) under the cross-process locks of
// their files (configuration first) and writes each changed file. A change
// returning VLREG_NOT_FOUND does not stop the other; the result is VLREG_OK
// when one of them succeeded. Any other error drops both. A damaged file is
// never overwritten (VLREG_BAD_FILE).
int changeRegistry(const Change &configChange, const Change &stateChange = {});

// While one lives, the calling thread's writes of the state file flush the
// new file before putting it in place but not the directory after: a
// crash of the machine then brings back this generation or the previous
// one, each whole. One directory flush less per write, for a value whose
// previous generation serves as well; a value that must not roll back is
// written without it.
class StateWritesMayRollBack {
public:
  StateWritesMayRollBack();
  ~StateWritesMayRollBack();
  StateWritesMayRollBack(const StateWritesMayRollBack &) = delete;
  StateWritesMayRollBack &operator=(const StateWritesMayRollBack &) = delete;
};

// Sets one configuration value by changing its line in the text itself, for
// a process that holds no parsed copy of the file (a tool that writes one
// value): the file is checked as loadRegistryPath checks it, but no tree is
// built or written, and the rest of the text stays as it is. Returns false,
// having changed nothing, when that cannot be done (no such file, a cached
// copy at hand, a damaged file, the key not in one section of its own, the
// value named twice in it); the caller then changes the tree. Otherwise
// *code is the result.
bool setConfigValueInText(const std::vector<std::string> &path, const Value &value, int *code);

// The reason of the calling thread's last VLREG_BAD_FILE, VLREG_ACCESS or
// VLREG_IO_ERROR from the store (the line that was logged), else empty.
std::string lastStoreError();

} // namespace vltr::reg
