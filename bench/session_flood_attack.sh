#!/usr/bin/env bash
# Replays the session flood: in logon mode 2 every request without a cookie
# makes a session, and wrk never sends one back. Before the table was
# bounded, three minutes of it took the service from 10 MB to 248 MB, made
# a request with a cookie take 0.75 s, and the first check after expiry
# removed 316,514 sessions in one 2.2 s request, writing 53 MB of log.
#
# A logged-on browser asks for a page every 5 seconds during the flood
# (its times are shown); then, after the flood, the sessions expire
# (WebSessionTimeout 1 minute) and the sweeper removes them; a new logon's
# first request is timed.
#
#   bench/session_flood_attack.sh [BUILD_DIR] [SECONDS]   (defaults: build/bench, 60)
# A Release build with the tools: cmake -B build/bench -DCMAKE_BUILD_TYPE=Release,
# ninja -C build/bench vlTRPrintQ vlTRReg vlTRSimSpool. FLOOD_PATH (default
# /PrintQStatus.vlp) is the page the flood asks for; LogLevel is 5, as in
# the attack, so that every session line there is would be written.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=attack_service.sh
source "$here/attack_service.sh"
build_dir=${1:-build/bench}
seconds=${2:-60}
flood_path=${FLOOD_PATH:-/PrintQStatus.vlp}

command -v wrk >/dev/null || { echo "$(basename "$0"): wrk is missing" >&2; exit 1; }
start_attacked_service "$build_dir" LogLevel 5 WebSessionTimeout 1
echo "vlTRPrintQ on $base, logon mode 2, load $(cut -d' ' -f1-3 /proc/loadavg)"

cookie=$(attack_logon_cookie)
[[ -n "$cookie" ]] || { echo "session_flood_attack: the logon failed" >&2; exit 1; }
printf 'before: resident %s kB, log %s bytes, a request with the cookie: %s\n' \
  "$(attack_rss_kb)" "$(attack_log_bytes)" "$(attack_timed_get /PrintQPrintQ.vlp "$cookie")"

# The logged-on browser, one page every 5 seconds while the flood runs.
(
  end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    attack_timed_get /PrintQPrintQ.vlp "$cookie"
    echo
    sleep 5
  done
) >"$work/browser.times" &
browser_pid=$!

wrk -t2 -c50 -d"${seconds}s" "$base$flood_path" >"$work/wrk.out"
wait "$browser_pid"
requests=$(awk '/requests in/ {print $1}' "$work/wrk.out")
rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.out")
printf 'flood: %s requests without a cookie in %ss (%s/s) to %s\n' "$requests" "$seconds" "$rate" "$flood_path"
sort -k2 -n "$work/browser.times" |
  awk '{n++; if ($1 != 200) bad++; t[n] = $2}
       END {printf "during the flood, the logged-on browser: %d pages, %d not 200, median %.3f s, slowest %.3f s\n",
            n, bad, t[int((n + 1) / 2)], t[n]}'
printf 'after the flood: resident %s kB, log %s bytes, a request with the cookie: %s\n' \
  "$(attack_rss_kb)" "$(attack_log_bytes)" "$(attack_timed_get /PrintQPrintQ.vlp "$cookie")"
printf '  "session table is full" lines: %s; sessions given up, as the sweeps counted them: %s\n' \
  "$(grep -c 'The session table is full' "$log_file" || true)" \
  "$(sed -n 's/.*[^0-9]\([0-9][0-9]*\) sessions were removed from the full session table.*/\1/p' "$log_file" |
    awk '{s += $1} END {print s + 0}')"

# Every flood session has expired a minute after the flood; the sweeper
# (every 15 seconds) removes them without any request.
sleep 80
cookie=$(attack_logon_cookie)
printf 'after expiry: resident %s kB, log %s bytes, a new logon'"'"'s first request: %s\n' \
  "$(attack_rss_kb)" "$(attack_log_bytes)" "$(attack_timed_get /PrintQPrintQ.vlp "$cookie")"
printf '  sweep lines: %s, sessions they removed: %s; per-session timed-out lines: %s\n' \
  "$(grep -c 'expired sessions have timed out' "$log_file" || true)" \
  "$(sed -n 's/.*[^0-9]\([0-9][0-9]*\) expired sessions have timed out.*/\1/p' "$log_file" |
    awk '{s += $1} END {print s + 0}')" \
  "$(grep -c 'has timed out and will be removed' "$log_file" || true)"
kill -0 "$service_pid" || { echo "session_flood_attack: vlTRPrintQ is gone" >&2; exit 1; }
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
