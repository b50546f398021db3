// Expanding a file for the copy that is run; the rule is in the header.
#include "alertengine/copy_expansion.h"

#include "placemarkers/shell_command.h"

#include <algorithm>

namespace vltr::alertengine {
namespace {

bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// The placemarker the second pass turns into references: a generic one,
// read the same way by both routines.
constexpr std::string_view kMarker = "<$$ERROR>";

// The shell form in two passes: the file routine puts a marker where each
// value goes, and the command rule (shell_command.h) writes each marker as
// the reference for where it stands, nested shells included. Both passes
// read tokens with the same scanner, so the n-th marker is the n-th value.
ExpandedCopy expandForShell(int errorType, std::string_view text, const PlacemarkerValues &values,
                            int dateFormat) {
  ExpandedCopy copy;
  std::vector<std::string> found;
  const std::string marked =
      ExpandPlacemarkers(PlacemarkerRoutine::File, errorType, text, values, dateFormat,
                         [&](std::string &out, std::string_view value) {
                           found.emplace_back(value.substr(0, value.find('\0')));
                           out += kMarker;
                         });
  copy.text = ExpandShellCommand(errorType, marked, PlacemarkerValues{}, dateFormat).text;
  for (std::size_t n = 0; n < found.size(); ++n)
    copy.environment.push_back("VLTR_VALUE_" + std::to_string(n + 1) + "=" + found[n]);
  return copy;
}

std::string blanked(std::string_view value, bool (*unsafe)(char)) {
  std::string kept(value);
  std::replace_if(kept.begin(), kept.end(), unsafe, ' ');
  return kept;
}

bool unsafeInScript(char c) {
  return isControl(c) || c == '"' || c == '\'' || c == '`' || c == '\\' || c == '$';
}

} // namespace

bool ScriptRunsInShell(std::string_view text) {
  if (!text.starts_with("#!"))
    return true;
  std::string_view line = text.substr(
      2, text.find('\n') == std::string_view::npos ? std::string_view::npos : text.find('\n') - 2);
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos)
      break;
    std::size_t end = line.find_first_of(" \t\r", start);
    words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  if (words.empty())
    return true;
  auto base = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
  std::string_view program = base(words[0]);
  if (program == "env" && words.size() > 1)
    program = base(words[1] == "-S" && words.size() > 2 ? words[2] : words[1]);
  for (const char *shell : {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh", "yash", "posh"})
    if (program == shell)
      return true;
  return false;
}

ExpandedCopy ExpandCopy(CopyForm form, int errorType, std::string_view text,
                        const PlacemarkerValues &values, int dateFormat) {
  if (form == CopyForm::Shell || (form == CopyForm::Script && ScriptRunsInShell(text)))
    return expandForShell(errorType, text, values, dateFormat);
  ExpandedCopy copy;
  copy.text = ExpandPlacemarkers(
      PlacemarkerRoutine::File, errorType, text, values, dateFormat,
      [&](std::string &out, std::string_view value) {
        if (form == CopyForm::Request) {
          out += blanked(value, isControl);
          return;
        }
        const std::string name = "VLTR_VALUE_" + std::to_string(copy.environment.size() + 1);
        copy.environment.push_back(name + "=" + std::string(value.substr(0, value.find('\0'))));
        out += blanked(value, unsafeInScript);
      });
  return copy;
}

} // namespace vltr::alertengine
