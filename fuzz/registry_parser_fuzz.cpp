// Fuzzes the .reg parser: any bytes are parsed without reading past them, and
// whatever parses is written back, parses again to the same tree, and writes
// the same text a second time. The parse straight into a tree and the read
// along one key path agree with the full parse on every refusal and result,
// and on a text that parses, the read along a path that skips the sections
// off the way finds the same sections as the one that checks them.
#include "config_stores/registry_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool sameRefusal(const vltr::reg::ParseResult &a, const vltr::reg::ParseResult &b) {
  return a.ok == b.ok && a.errorLine == b.errorLine && a.error == b.error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  vltr::reg::ParseResult parsed = vltr::reg::parseRegText(text);
  vltr::reg::Key direct;
  if (!sameRefusal(vltr::reg::parseRegTextInto(text, direct), parsed))
    std::abort();
  // A key the text names, so that the read along it keeps something.
  std::vector<std::string> path = {"Software"};
  if (parsed.ok && !parsed.sections.empty())
    path = parsed.sections[parsed.sections.size() / 2].path;
  vltr::reg::ParseResult along = vltr::reg::parseRegTextAlong(text, path);
  if (!sameRefusal(along, parsed))
    std::abort();
  if (!parsed.ok) {
    if (parsed.errorLine == 0 || parsed.error.empty())
      std::abort(); // a refusal always names its line and reason
    return 0;
  }
  vltr::reg::Key tree;
  vltr::reg::applySections(tree, parsed.sections);
  if (!(direct == tree))
    std::abort();
  vltr::reg::Key alongTree;
  vltr::reg::applySections(alongTree, along.sections);
  const vltr::reg::Key *fromFull = vltr::reg::findKey(tree, path);
  const vltr::reg::Key *fromAlong = vltr::reg::findKey(alongTree, path);
  if ((fromFull == nullptr) != (fromAlong == nullptr) ||
      (fromFull != nullptr &&
       (fromFull->name != fromAlong->name || fromFull->values != fromAlong->values)))
    std::abort();
  for (const std::vector<std::string> &alongPath : {path, std::vector<std::string>{}})
    if (vltr::reg::parseCheckedRegTextAlong(text, alongPath).sections !=
        vltr::reg::parseRegTextAlong(text, alongPath).sections)
      std::abort();
  std::string written = vltr::reg::writeRegText(tree);

  vltr::reg::ParseResult again = vltr::reg::parseRegText(written);
  if (!again.ok)
    std::abort();
  vltr::reg::Key reread;
  vltr::reg::applySections(reread, again.sections);
  if (!(reread == tree) || vltr::reg::writeRegText(reread) != written)
    std::abort();
  return 0;
}
