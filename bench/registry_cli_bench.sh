#!/bin/bash
# vlTRReg get and set on a 500-printer registry (about 1.1 MB) against a small
# one and against cat of the same file: a read of an unchanged registry should
# cost little more than reading its bytes, and a write should cost what it
# changes, not what the file holds. A file the library wrote or checked is
# read along the key's path only; after an edit by hand (here a touch, which
# moves the change time) the first read checks it whole, which the "touched"
# line shows. Run by hand:
#   bench/registry_cli_bench.sh [PATH/TO/vlTRReg] [RUNS]
# Best with a release build (cmake -DCMAKE_BUILD_TYPE=Release, ninja vlTRReg).
set -euo pipefail

tool=${1:-build/release/tools/vlTRReg}
runs=${2:-200}
[ -f "$tool" ] && [ -x "$tool" ] || { echo "no vlTRReg program at $tool" >&2; exit 2; }
tool=$(readlink -f "$tool")
work=$(mktemp -d /tmp/vltr-reg-cli-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
root='Software\Oskarn\Velorin Trelli Print Queue Monitor\CurrentVersion'

# Printers Printer1 .. PrinterN, each with its six checks fully configured.
make_registry() { # FILE PRINTERS
  python3 - "$1" "$2" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
root = "HKEY_LOCAL_MACHINE\\Software\\Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion"
checks = ["Check Error Conditions", "Check Print Queue Length", "Check Document Size (Kb)",
          "Check No of Pages in Print Document", "Check Printer Paused", "Check Printer Offline"]
out = ["Windows Registry Editor Version 5.00", "", f"[{root}]", '"MaxStoredMsgs"=dword:00000032',
       '"StoredMsgNo"=dword:00000000', '"PrinterInterval"=dword:00000005', ""]
for p in range(1, count + 1):
    key = f"{root}\\Printers\\Printer{p}"
    out += [f"[{key}]", f'"Printer"="Queue{p}"', ""]
    for check in checks:
        out += [f"[{key}\\{check}]", '"Enabled"=dword:00000001', '"AlertLevel"=dword:00000004',
                '"ActionToTake"=dword:00000000', '"Threshold"=dword:00000064',
                '"CountBeforeAction"=dword:00000000', '"NonNotificationPeriod"=dword:00000000',
                '"IncludePaused"=dword:00000001', f'"Contact"="Operators of Queue{p}"', ""]
open(path, "w").write("\n".join(out))
PY
}

# Milliseconds per run of the command, over $runs runs.
per_run() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo "scale=2; ($end - $start) / $runs / 1000000" | bc
}

set_number() { # REGISTRY NAME: writes a new value every run
  counter=$((counter + 1))
  VLTR_REGISTRY=$1 "$tool" set "$root" "$2" --number "$counter"
}

# A get after the file's change time moved: the file is checked whole.
get_touched() { # REGISTRY KEY NAME
  touch -c "$1"
  VLTR_REGISTRY=$1 "$tool" get "$2" "$3"
}

counter=0
mkdir -p "$work/big" "$work/small"
make_registry "$work/big/registry.reg" 500
make_registry "$work/small/registry.reg" 2
big="$work/big/registry.reg"
small="$work/small/registry.reg"
printf 'registry sizes: big %s bytes, small %s bytes; %s runs each\n' \
  "$(stat -c %s "$big")" "$(stat -c %s "$small")" "$runs"

cat_big=$(per_run cat "$big")
get_big=$(VLTR_REGISTRY=$big per_run "$tool" get "$root\\Printers\\Printer250" Printer)
get_small=$(VLTR_REGISTRY=$small per_run "$tool" get "$root\\Printers\\Printer2" Printer)
touch_big=$(per_run touch -c "$big")
get_touched_big=$(per_run get_touched "$big" "$root\\Printers\\Printer250" Printer)
set_big=$(per_run set_number "$big" PrinterInterval)
set_small=$(per_run set_number "$small" PrinterInterval)
state_big=$(per_run set_number "$big" StoredMsgNo)
state_small=$(per_run set_number "$small" StoredMsgNo)

printf '%-44s %8s ms\n' "cat big registry" "$cat_big" \
  "vlTRReg get, big registry" "$get_big" "vlTRReg get, small registry" "$get_small" \
  "touch big registry" "$touch_big" \
  "touch and vlTRReg get, big registry" "$get_touched_big" \
  "vlTRReg set configuration, big registry" "$set_big" \
  "vlTRReg set configuration, small registry" "$set_small" \
  "vlTRReg set state (StoredMsgNo), big registry" "$state_big" \
  "vlTRReg set state (StoredMsgNo), small registry" "$state_small"
printf 'get big / cat big: %s (target at most 3)\n' "$(echo "scale=2; $get_big / $cat_big" | bc)"
printf 'set big / set small: %s (target at most 2)\n' "$(echo "scale=2; $set_big / $set_small" | bc)"
