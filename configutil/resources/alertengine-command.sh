# Alert Engine command file: run by /bin/sh in the service's Home directory
# for every alert whose level this file is configured for.
#
# Placemarkers such as <$$PRINTER>, <$$DOCUMENT>, <$$ERROR>, <$$TITLE>,
# <$$TIMENOW> and <$$SERVER> are replaced by quoted references to variables
# holding the alert's values (VLTR_VALUE_1, VLTR_VALUE_2, ...), so a printer
# or document name is always plain text, never a command. Write them where a
# word of text may stand: bare, in double quotes or in single quotes.
#
# Parameters given after the file name in the configuration arrive as $1, $2 ...
# The service waits at most ActionTimeout seconds (default 120) for this file.

# Keep a line per alert in a file of your own:
printf '%s  %s  %s\n' "<$$TIMENOW>" <$$PRINTER> "<$$ERROR>" >> /var/log/vltrprintq-alerts.log

# Or hand the alert to another program, for example:
# logger -t vlTRPrintQ "Printer <$$PRINTER>: <$$ERROR>"
