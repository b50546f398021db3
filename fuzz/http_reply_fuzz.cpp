// Fuzzes what the HTTP client reads from a gateway: the reply piece whose
// status line gives the code and reason. The reply may only ever be cut,
// the reason must come from within it, and a code is reported only when
// it is nonzero.
#include "foundation/vlTRLog.h"
#include "network/http_client.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "http_reply_fuzz: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool quiet = [] {
    vlLog_SetLogLevel(0);
    return true;
  }();
  (void)quiet;
  const std::string reply(reinterpret_cast<const char *>(data), size);
  std::string response = reply;
  std::string reason;
  int code = -1;
  int result = ReadHTTPStatusCode(&response, &code, &reason, 260);
  require(result == (code != 0 ? 1 : 0), "result disagrees with the code");
  require(reply.compare(0, response.size(), response) == 0, "reply changed, not cut");
  require(reason.size() < 260, "reason beyond its buffer");
  require(reason.empty() || reply.find(reason) != std::string::npos, "reason not from the reply");
  // Cut at the first line end after the code's blank.
  require(result == 0 || response.find("\r\n", response.find(' ')) == std::string::npos,
          "status line not cut");
  return 0;
}
