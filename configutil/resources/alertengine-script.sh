#!/bin/sh
# Alert Engine script: run with the interpreter named on its first line
# (this one uses /bin/sh; without such a line /bin/sh runs it).
#
# Under a shell, placemarkers such as <$$PRINTER> or <$$ERROR> become quoted
# references to the alert's values, as in command files. Under another
# interpreter (a "#!/usr/bin/python3" line, say) a placemarker is replaced by
# its value with quotes, back quotes, backslashes, "$" and control characters
# made blanks, so write it inside a string literal; the exact values are in
# the environment as VLTR_VALUE_1, VLTR_VALUE_2, ... in order of appearance.

# Mail the print room when a printer needs a hand:
printer=<$$PRINTER>
message="<$$ERROR>"
if command -v mail >/dev/null 2>&1; then
  printf '%s\n' "$message" | mail -s "Printer $printer needs attention" printroom@localhost
fi
