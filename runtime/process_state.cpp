// The one instance of the state every subsystem of the service shares.
#include "runtime/process_state.h"

namespace vltr::base {

ProcessState &processState() {
  static ProcessState instance;
  return instance;
}

} // namespace vltr::base
