// The one instance of the service host's own state.
#include "service/host.h"

namespace vltr::service {

ServiceHost &host() {
  static ServiceHost instance;
  return instance;
}

} // namespace vltr::service
