#!/bin/bash
# The utility's start to its first painted sheet against a Qt Widgets program
# that shows one empty window, in the same run, alternating (goal: at most
# twice the empty window). Both end at their first paint. Run by hand:
#   bench/configutil_start_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR is a build with -DVLTR_BENCH=ON (default build/bench); without a
# display the offscreen platform is used.
set -euo pipefail

build=${1:-build/bench}
runs=${2:-20}
utility=$build/bench/configutil_first_paint
empty=$build/bench/qt_empty_window
for program in "$utility" "$empty"; do
  [ -x "$program" ] || { echo "no $program (ninja -C $build configutil_first_paint qt_empty_window)" >&2; exit 2; }
done
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /tmp/vltr-cfg-start-XXXXXX)
trap 'rm -rf "$work"' EXIT
# A registry of its own and a service database without the service: the
# sheet asks whether it runs, as it does at every start.
export VLTR_REGISTRY=$work/registry.reg VLTR_SCM_DIR=$work/scm VLTR_LOG_DIR=$work
export VLTR_TOOLS_DIR=$(readlink -f "$build/tools")

milliseconds() { # PROGRAM [ARGS]: one run's wall time
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

: >"$work/utility"
: >"$work/empty"
: >"$work/text"
for ((i = 0; i < runs; i++)); do
  milliseconds "$utility" >>"$work/utility"
  milliseconds "$empty" >>"$work/empty"
  milliseconds "$empty" --text >>"$work/text"
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
u=$(median "$work/utility")
e=$(median "$work/empty")
t=$(median "$work/text")
echo "first painted sheet:         median ${u} ms over $runs runs"
echo "empty Qt window:             median ${e} ms over $runs runs"
echo "window with one line of text: median ${t} ms over $runs runs (the font set-up)"
awk -v u="$u" -v e="$e" -v t="$t" \
  'BEGIN { printf "ratio to the empty window: %.2f (goal <= 2); to the one with text: %.2f\n", u / e, u / t }'
