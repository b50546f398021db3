// Names one per line: the writer's escaping and the reader's splitting, kept
// together so the two sides cannot drift apart.
#include "foundation/name_lines.h"

namespace vltr {

std::string EscapeNameLine(std::string_view name) {
  std::string line;
  line.reserve(name.size());
  for (char c : name) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  return line;
}

std::vector<std::string> SplitNameLines(std::string_view output) {
  std::vector<std::string> lines;
  std::string line;
  bool escaped = false;
  for (char c : output) {
    if (escaped) {
      line += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

} // namespace vltr
