// The web server's one state instance.
#include "web/web_state.h"

namespace vltr::web {

WebState &webState() {
  static WebState state;
  return state;
}

} // namespace vltr::web
