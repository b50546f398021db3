#!/usr/bin/env bash
# Replays the Administrators password guessing: wrk posts wrong passwords
# to the logon form from one address as fast as the service answers. Before
# the logon throttle, 200 guesses took 0.04 s and the right password was
# accepted straight after.
#
# Shows how many guesses were answered and how many were really tried
# (each has its "password was not matched" line), so the guesses per second
# an attacker gets; then whether the right password is accepted at once
# from the guessing address, how long until it is, and from another
# loopback address.
#
#   bench/password_guess_attack.sh [BUILD_DIR] [SECONDS]   (defaults: build/bench, 30)
# A Release build with the tools, as for session_flood_attack.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=attack_service.sh
source "$here/attack_service.sh"
build_dir=${1:-build/bench}
seconds=${2:-30}

command -v wrk >/dev/null || { echo "$(basename "$0"): wrk is missing" >&2; exit 1; }
start_attacked_service "$build_dir" LogLevel 2
echo "vlTRPrintQ on $base, logon mode 2, load $(cut -d' ' -f1-3 /proc/loadavg)"

cat >"$work/guess.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "hPassword=wrong-guess&btnLogon=Login"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
wrk -t2 -c50 -d"${seconds}s" -s "$work/guess.lua" "$base/PrintQPrintQ.vlp" >"$work/wrk.out"
answered=$(awk '/requests in/ {print $1}' "$work/wrk.out")
tried=$(grep -c 'password was not matched' "$log_file" || true)
throttled=$(grep -c 'Too many failed logons from IP address 127.0.0.1' "$log_file" || true)
awk -v answered="$answered" -v tried="$tried" -v s="$seconds" 'BEGIN {
  printf "guesses answered: %d in %d s (%.0f/s); really tried: %d (%.2f/s)\n",
         answered, s, answered / s, tried, tried / s }'
echo "throttle lines for 127.0.0.1: $throttled; the last:"
grep 'Too many failed logons from IP address 127.0.0.1' "$log_file" | tail -1 | sed 's/^/  /'

logon_status() { # [curl options] -> HTTP status of a logon with the right password
  curl -s -o /dev/null -w '%{http_code}' "$@" -X POST \
    --data "hPassword=$ATTACK_PASSWORD&btnLogon=Login" "$base/PrintQPrintQ.vlp"
}
printf 'the right password from 127.0.0.1 at once: %s (302 = sent back to the logon page)\n' \
  "$(logon_status)"
printf 'the right password from 127.0.0.2 at once: %s\n' "$(logon_status --interface 127.0.0.2)"
start=$(date +%s.%N)
until [[ "$(logon_status)" == 200 ]]; do
  sleep 0.25
  if awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN {exit !(n - s > 60)}'; then
    echo "password_guess_attack: the right password was still refused after 60 s" >&2
    exit 1
  fi
done
awk -v s="$start" -v n="$(date +%s.%N)" \
  'BEGIN {printf "the right password from 127.0.0.1 accepted after %.1f s\n", n - s}'
kill -0 "$service_pid" || { echo "password_guess_attack: vlTRPrintQ is gone" >&2; exit 1; }
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
