// Commands that an administrator writes with placemarkers, and the values
// put into them. A printer, document or owner name is chosen by whoever
// prints, so no value may ever become code. The rule:
//
// For "CMD /c" commands (run by /bin/sh) the n-th placemarker of the text
// is never replaced by its value. Its value goes into the child's
// environment as VLTR_VALUE_n, and the placemarker becomes a reference to
// that variable, written for where it stands:
//
//   unquoted              "${VLTR_VALUE_n}"  one word, exactly the value
//   in double quotes      ${VLTR_VALUE_n}    the value, as part of the string
//   in a comment          ${VLTR_VALUE_n}    nothing runs
//   in single quotes      a reference for the shell nested in them: the
//                         single-quoted word is read as the script a nested
//                         shell (sh -c '...') receives, and the reference is
//                         quoted by the same rule for where it stands there
//
// The shell expands a variable but never parses what it expands to, and the
// variables are exported to every process the command starts, so a value
// stays text in /bin/sh and in any shell nested in single quotes. Where no
// shell reads the single-quoted text, the reference itself is what appears
// (echo '<$$PRINTER>' prints "${VLTR_VALUE_1}"): write the placemarker in
// double quotes for text. What this cannot cover: a program that runs its
// argument as shell code (eval, sh -c "...", su -c, ssh HOST ...) gets the
// value as part of that code when the placemarker is not in single quotes
// there; and here-documents are not recognised (an unquoted delimiter
// leaves the double quotes around the value). The position is found by a
// model of the shell's reading: quotes, backslashes, "$(...)" with its
// nested parentheses and case patterns, back-ticks and comments.
//
// For "CScript" command lines (no shell: blanks split arguments and a
// double quote opens or closes a quoted stretch) a value is inserted as
// text without its double quotes, which such a line cannot carry; standing
// outside a quoted stretch it is put in quotes of its own. Either way it
// stays inside one argument. The exact values are in the environment too.
#pragma once

#include "common/placemarkers.h"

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
