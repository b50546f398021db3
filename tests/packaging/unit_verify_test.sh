#!/usr/bin/env bash
# systemd-analyze verify on the unit, with ExecStart pointing at the program
# this build made (verify checks that it is executable). verify exits 0 on
# settings it ignores, so any line naming the unit fails the test; a copy with
# a bad setting proves that check can fail. Skipped (77) only where
# systemd-analyze cannot run at all.
#   unit_verify_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "unit_verify_test: $*" >&2; exit 1; }

if ! systemd-analyze --version >/dev/null 2>&1; then
  echo "unit_verify_test: systemd-analyze cannot run here; skipped" >&2
  exit 77
fi

program=$build/service/vlTRPrintQ
[[ -x "$program" ]] || fail "$program was not built"
unit=$work/vlTRPrintQ.service
sed "s#@VLTR_SERVICE_PROGRAM@#$program#" "$source_dir/packaging/vlTRPrintQ.service.in" >"$unit"
grep -q '@' "$unit" && fail "a placeholder is left in the unit: $(grep '@' "$unit")"

# verify FILE: systemd-analyze's complaints about FILE; fails on a non-zero exit.
verify() {
  local out
  out=$(systemd-analyze verify --man=no "$1" 2>&1) || { echo "$out"; return 1; }
  grep -F "$(basename "$1")" <<<"$out" || true
}

complaints=$(verify "$unit") || fail "verify failed: $complaints"
[[ -z "$complaints" ]] || fail "verify complained: $complaints"
grep -q '^Type=notify$' "$unit" || fail "the unit is not Type=notify"

mkdir "$work/bad"
sed 's/^ProtectHome=.*/ProtectHome=sometimes/' "$unit" >"$work/bad/vlTRPrintQ.service"
complaints=$(verify "$work/bad/vlTRPrintQ.service") || true
[[ -n "$complaints" ]] || fail "a bad setting passed verify unnoticed"
echo "unit_verify_test: the unit verifies cleanly"
