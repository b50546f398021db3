// The list of state values, split into key paths once.
#include "config_stores/registry_state_names.h"

#include "config_stores/registry_file.h"

#include <algorithm>

namespace vltr::reg {

const std::vector<SplitStateValue> &stateValues() {
  // Built once, on the first call, even with concurrent callers; value() throws if a listed key
  // does not split, so each kStateValues key must be a valid path.
  static const std::vector<SplitStateValue> split = [] {
    std::vector<SplitStateValue> values;
    for (const StateValueName &entry : kStateValues)
      values.push_back({splitKeyPath(entry.key).value(), std::string(entry.name)});
    return values;
  }();
  return split;
}

bool isStateValue(const std::vector<std::string> &keyPath, std::string_view name) {
  const auto &values = stateValues();
  return std::any_of(values.begin(), values.end(), [&](const SplitStateValue &value) {
    // Name and every path component are matched regardless of ASCII case; equal length is
    // required, so a key above or below a listed one never matches.
    return namesEqual(value.name, name) && value.keyPath.size() == keyPath.size() &&
           std::equal(keyPath.begin(), keyPath.end(), value.keyPath.begin(),
                      [](const std::string &a, const std::string &b) { return namesEqual(a, b); });
  });
}

} // namespace vltr::reg
