// Fuzzes placemarker expansion of user-editable templates: both routines on
// any text, with values that may look like placemarkers themselves.
#include "placemarkers/placemarkers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Aborts with the name of the broken property, so the fuzzer reports the input as a crash.
void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "placemarker_fuzz: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The first byte is spent on control, so an empty input leaves nothing to drive it.
  if (size == 0)
    return 0;
  std::uint8_t control = data[0];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

  vltr::PlacemarkerValues values;
  // The text is split at its middle. For a 10-byte text, message is bytes 0–4 and loggedTime is
  // bytes 5–9. substr at size/2 never throws, even on empty text.
  values.message = text.substr(0, text.size() / 2);
  // These values look like placemarkers or pieces of one, so output that rescans a value would
  // read a new placemarker.
  values.title = "<$$TITLE>";
  values.loggedTime = text.substr(text.size() / 2, 19);
  values.timeNow = "01/02/2026 03:04:05";
  values.info1 = "<$$";
  values.info2 = ">";
  values.info3 = "";
  values.source = "src";
  values.osName = "os";
  values.servicePack = "sp";
  values.serverName = "host";
  // Control 0x65 (101) gives level 17 (101 % 21). Bit 0x20 is set, so errorType is 2. Bit 0x40 is
  // set, so dateFormat is 2.
  values.level = control % 21;
  int errorType = (control & 0x20) ? 2 : 15;
  int dateFormat = (control & 0x40) ? 2 : 1;

  for (auto routine : {vltr::PlacemarkerRoutine::String, vltr::PlacemarkerRoutine::File}) {
    std::string out = vltr::ExpandPlacemarkers(routine, errorType, text, values, dateFormat);
    // Without "<" nothing can be a placemarker.
    if (text.find('<') == std::string::npos)
      require(out == text, "text without placemarkers changed");
  }
  // At every offset, the reported token length is either 0 or ends on a '>' inside the text.
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t length = vltr::PlacemarkerLength(text, at);
    require(length == 0 || (at + length <= text.size() && text[at + length - 1] == '>'),
            "token length past the text or not ending in >");
  }
  // loggedTime can be any bytes up to 19 long. The exchange must keep the length and undo itself
  // when applied twice.
  std::string exchanged = vltr::ExchangeDateOrder(values.loggedTime);
  require(exchanged.size() == values.loggedTime.size(), "date exchange changed the length");
  require(vltr::ExchangeDateOrder(exchanged) == values.loggedTime,
          "date exchange is not its own inverse");
  return 0;
}
