// Fuzzes the request file parser of the Alert Engine with any text: the
// first byte picks the kind. Every value must respect its limit and hold
// no control character, whatever the file's bytes.
#include "alertengine/request_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Aborts with the name of the broken property, so the fuzzer reports the input that caused it as a
// crash.
void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "alertengine_request_fuzz: %s\n", what);
  std::abort();
}

// Rejects any byte below 0x20 or equal to 0x7f; the cast to unsigned char keeps bytes 0x80 and
// above, which are negative as a signed char, from counting as control bytes. An empty value
// passes.
bool clean(const std::string &value) {
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace vltr::alertengine;
  // An empty input has no byte to pick the kind with.
  if (size == 0)
    return 0;
  // Any first byte maps to one of three kinds; for example, byte 7 gives kind 1 and byte 255 gives
  // kind 0.
  const RequestKind kind = static_cast<RequestKind>(data[0] % 3);
  // Embedded zero bytes stay in the text, so the parser sees them too.
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  RequestFile file = ParseRequestFile(kind, text);
  require(file.server.size() <= 259, "server beyond its limit");
  require(file.subject.size() <= 259 && file.sender.size() <= 259, "SMTP value beyond its limit");
  require(file.contentType.size() <= 99 && file.httpVersion.size() <= 99 &&
              file.connection.size() <= 99,
          "header beyond its limit");
  // This holds for every kind, so a port left at zero fails as much as one above 65535.
  require(file.port > 0 && file.port <= 65535, "port out of range");
  for (const std::string *value :
       {&file.server, &file.sender, &file.recipients, &file.subject, &file.url, &file.agent,
        &file.contentType, &file.connection, &file.httpVersion, &file.successText})
    require(clean(*value), "control character in a value");
  for (const std::string &line : file.messageLines)
    require(clean(line), "control character in a message line");
  for (const std::string &param : file.params)
    require(clean(param), "control character in a parameter");
  // The encoded string must carry no raw blank or '?', whatever the parameters held.
  const std::string encoded = ParameterString(file.params);
  require(encoded.find(' ') == std::string::npos && encoded.find('?') == std::string::npos,
          "parameter string not encoded");
  return 0;
}
