#!/usr/bin/env bash
# Every program's manual page is there and renders without a troff warning.
# A page with an unknown macro proves the warning check can fail.
#   man_pages_test.sh SOURCE_DIR
set -euo pipefail
pages=$1/packaging/man
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "man_pages_test: $*" >&2; exit 1; }

# warnings PAGE: the warnings man prints while rendering PAGE.
warnings() { MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null; }

printf '.TH BROKEN 1\n.SH NAME\nbroken \\- a page\n.XX unknown macro\n' >"$work/broken.1"
[[ -n $(warnings "$work/broken.1") ]] || fail "a broken page rendered without a warning"

# Every program the package installs: the service, the utility, and one
# tool per source file in tools/.
programs=(vlTRPrintQ vlTRPrintQCfg)
for source in "$1"/tools/*.cpp; do
  programs+=("$(basename "$source" .cpp)")
done
for program in "${programs[@]}"; do
  [[ -f "$pages/$program.1" || -f "$pages/$program.8" ]] || fail "$program has no manual page"
done
for page in "$pages"/*; do
  name=$(basename "$page")
  found=$(warnings "$page")
  [[ -z "$found" ]] || fail "$name: $found"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  title=${name%.*}
  section=${name##*.}
  grep -q "^${title^^}($section)" <<<"$text" || fail "$name: no ${title^^}($section) header"
  grep -q "^NAME" <<<"$text" || fail "$name: no NAME section"
  grep -q "^SYNOPSIS" <<<"$text" || fail "$name: no SYNOPSIS section"
done
echo "man_pages_test: every page renders without a warning"
