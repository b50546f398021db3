// Expanding a file for the copy that is run; the rule is in the header.
#include "alertengine/copy_expansion.h"

#include "common/shell_command.h"

#include <algorithm>

namespace vltr::alertengine {
namespace {

bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// A reference to name that the shell reading the text so far expands to
// exactly the value, or leaves for a nested shell.
std::string shellReference(const std::string &sofar, const std::string &name) {
  const std::string bare = "${" + name + "}";
  switch (ShellContextAfter(sofar)) {
  case ShellContext::Plain:
    return "\"" + bare + "\"";
  case ShellContext::DoubleQuoted:
    // After a lone "$" a brace would join it: "$" then a fresh quote.
    return sofar.ends_with("$") ? "\"\"" + bare : bare;
  case ShellContext::SingleQuoted:
    return "\"" + bare + "\"";
  case ShellContext::Comment:
    return bare;
  }
  return "\"" + bare + "\"";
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
  ExpandedCopy copy;
  const bool shell =
      form == CopyForm::Shell || (form == CopyForm::Script && ScriptRunsInShell(text));
  copy.text = ExpandPlacemarkers(
      PlacemarkerRoutine::File, errorType, text, values, dateFormat,
      [&](std::string &out, std::string_view value) {
        if (form == CopyForm::Request) {
          out += blanked(value, isControl);
          return;
        }
        const std::string name = "VLTR_VALUE_" + std::to_string(copy.environment.size() + 1);
        // An environment entry ends at a zero byte; so does the value.
        copy.environment.push_back(name + "=" + std::string(value.substr(0, value.find('\0'))));
        out += shell ? shellReference(out, name) : blanked(value, unsafeInScript);
      });
  return copy;
}

} // namespace vltr::alertengine
