// The registry values that the programs write while they run: the state.
//
// The administrator's configuration file changes only when someone configures
// something; these values change with every alert or start and live in a small
// state file beside the service's data instead (see registry_store.h). This is
// the one list of them: a value is state when its key and name are listed here.
#pragma once

#include "config_stores/vlTRREG.h"

#include <string>
#include <string_view>
#include <vector>

namespace vltr::reg {

struct StateValueName {
  std::string_view key; // below HKEY_LOCAL_MACHINE
  std::string_view name;
};

inline constexpr StateValueName kStateValues[] = {
    {VLTR_ROOT_KEY, "StoredMsgNo"},      // number of the last alert record written
    {VLTR_ROOT_KEY, "LastRebootedFor"},  // the check that last restarted the computer
    {VLTR_ROOT_KEY, "RunBefore"},        // set at every start
    {VLTR_ROOT_KEY, "HTTPListenPortNo"}, // the port the web server listens on
};

// True when the value name of the key at keyPath is a state value.
bool isStateValue(const std::vector<std::string> &keyPath, std::string_view name);

// The key paths (split) of the state values, in list order, with their names.
struct SplitStateValue {
  std::vector<std::string> keyPath;
  std::string name;
};
const std::vector<SplitStateValue> &stateValues();

} // namespace vltr::reg
