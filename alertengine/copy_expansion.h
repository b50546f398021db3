// Expanding an Alert Engine file into the copy that is run. A printer,
// document or owner name is chosen by whoever prints, so a placemarker's
// value must never become code or a new line of the administrator's file.
// The rule, by kind:
//
//   command files and scripts   the rule of the command responses
//   run by a shell              (placemarkers/shell_command.h): the value goes
//                               into the environment as VLTR_VALUE_n (n
//                               counts the placemarkers of the file from 1)
//                               and the placemarker becomes a reference to
//                               it, quoted for where it stands, nested
//                               shells (sh -c '...') included.
//   scripts for another         the value as text with every quote, back
//   interpreter ("#!" line)     quote, backslash, "$" and control character
//                               made a blank, so it stays inside the string
//                               literal it is written in; the exact value is
//                               in VLTR_VALUE_n too.
//   request files (SysLog,      the value as text with every control
//   SMTP, HTTP)                 character made a blank, so it can lengthen
//                               its line but never add a keyword line, an
//                               SMTP command or an HTTP header.
#pragma once

#include "placemarkers/placemarkers.h"

#include <string>
#include <string_view>
#include <vector>

namespace vltr::alertengine {

enum class CopyForm { Shell, Script, Request };

struct ExpandedCopy {
  std::string text;
  std::vector<std::string> environment; // "VLTR_VALUE_n=value"
};

ExpandedCopy ExpandCopy(CopyForm form, int errorType, std::string_view text,
                        const PlacemarkerValues &values, int dateFormat);

// True when a script runs under a shell: no "#!" line, or one naming a
// Bourne-style shell (directly or through env).
bool ScriptRunsInShell(std::string_view text);

} // namespace vltr::alertengine
