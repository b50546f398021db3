// Commands that an administrator writes with placemarkers, and the values
// put into them. A printer, document or owner name is chosen by whoever
// prints, so no value may ever become code. The rule:
//
// For "CMD /c" commands (run by /bin/sh) the n-th placemarker of the text
// is never replaced by its value. Its value goes into the child's
// environment as VLTR_VALUE_n (exported, so every process the command
// starts has it too), and the placemarker becomes a reference to that
// variable, written for where it stands:
//
//   unquoted            "${VLTR_VALUE_n}"     one word, exactly the value
//   in double quotes    ${VLTR_VALUE_n}       the value, as part of the string
//   in single quotes    '"${VLTR_VALUE_n}"'   the same: the quotes are left
//                                             for the reference and reopened
//   in a comment        ${VLTR_VALUE_n}       nothing runs
//
// A shell expands a variable but never parses what it expands to, so the
// value is text to /bin/sh. A nested shell would parse it, so where the
// placemarker is part of a nested script - the word after -c (or -lc, -ec
// ...) of a command that names a shell (sh, bash, dash, ash, ksh, mksh, zsh,
// yash, posh, su, runuser; also behind sudo, env, xargs, find -exec ...), or
// an argument of eval - the reference is written for where it stands in
// that script, by the same rule and recursively, and then quoted so that
// the outer shell hands it over as written: sh -c 'printf "[%s]" <$$X>'
// runs printf "[%s]" "${VLTR_VALUE_1}" in the inner shell. Quotes,
// backslashes, "$(...)" with its parentheses and case patterns, back-ticks
// and comments are followed as the shell reads them.
//
// What this does not cover: other ways of running text as code receive the
// value inside that code - a script piped into a shell (echo '<$$X>' | sh),
// ssh HOST '...' (the variables stay behind), watch, at, other interpreters
// (awk, python -c, perl -e), and files written from values and run later.
// Here-documents are not recognised (with an unquoted delimiter the value
// comes out in double quotes).
//
// For "CScript" command lines (no shell: blanks split arguments and a
// double quote opens or closes a quoted stretch) a value is inserted as
// text without its double quotes, which such a line cannot carry; standing
// outside a quoted stretch it is put in quotes of its own. Either way it
// stays inside one argument. The exact values are in the environment too.
#pragma once

#include "placemarkers/placemarkers.h"

#include <string>
#include <string_view>
#include <vector>

namespace vltr {

// Where a position in a shell command stands, as /bin/sh reads it.
enum class ShellContext { Plain, SingleQuoted, DoubleQuoted, Comment };

// The context at the end of text.
ShellContext ShellContextAfter(std::string_view text);

struct ShellCommand {
  std::string text;                     // what to run
  std::vector<std::string> environment; // "VLTR_VALUE_n=value" for each placemarker
  std::string display;                  // for people to read
};

// Expands text (string routine) for /bin/sh; text is what "CMD /c" runs,
// display the plain expansion.
ShellCommand ExpandShellCommand(int errorType, std::string_view text,
                                const PlacemarkerValues &values, int dateFormat);

// Expands text (string routine) as the script path and arguments of a
// script host command; text is the whole line, "CScript \"...\"", and so
// is display.
ShellCommand ExpandScriptCommand(int errorType, std::string_view text,
                                 const PlacemarkerValues &values, int dateFormat);

} // namespace vltr
