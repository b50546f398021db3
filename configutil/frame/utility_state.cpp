// The utility's one state.
#include "configutil/frame/utility_state.h"

namespace vltr::cfg {

// The one state, with the real seams.
UtilityState &utilityState() {
  static MessageBoxPrompter realPrompter;
  static ProcessLauncher realLauncher;
  static UtilityState state = [] {
    UtilityState initial;
    initial.prompter = &realPrompter;
    initial.launcher = &realLauncher;
    return initial;
  }();
  return state;
}

} // namespace vltr::cfg
