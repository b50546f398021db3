// The web server's one state instance. It is never destroyed: detached
// worker threads may still be finishing when the process exits, and must
// not find their locks gone.
#include "web/web_state.h"

namespace vltr::web {

WebState &webState() {
  static WebState *const state = new WebState;
  return *state;
}

} // namespace vltr::web
