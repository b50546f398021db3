#!/usr/bin/env bash
# Times the stop of vlTRPrintQ /TRACE (Ctrl-C) while the remote command page
# waits for a long command, and counts the processes of that command left
# running afterwards. The command starts a plain child, a child in a session
# of its own, a daemon that forked twice and a child that ignores SIGTERM,
# then sleeps in the foreground. Needs root: the command runs as a throwaway
# account that logs on through a private PAM file.
#
#   bench/rexec_stop_bench.sh [BUILD_DIR] [RUNS]     (defaults: build/bench, 3)
set -euo pipefail

build_dir=${1:-build/bench}
runs=${2:-3}
service="$build_dir/service/vlTRPrintQ"
[[ -x "$service" ]] || { echo "rexec_stop_bench: $service is not built" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "rexec_stop_bench: needs root (a throwaway account)" >&2; exit 1; }

work=$(mktemp -d)
chmod 0755 "$work"
account="vltrb$$"
password='Bench-Pa55word'
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null || true
  pkill -9 -u "$account" 2>/dev/null || true
  for _ in $(seq 50); do userdel "$account" 2>/dev/null && break; sleep 0.1; done
  rm -rf "$work"
}
trap cleanup EXIT

useradd --no-create-home --home-dir "$work/home" --shell /bin/sh "$account"
echo "$account:$password" | chpasswd
mkdir -p "$work/home" "$work/pam" "$work/log" "$work/images"
chown "$account" "$work/home"
printf 'auth required pam_unix.so nodelay\naccount required pam_unix.so\nsession required pam_permit.so\n' \
  >"$work/pam/vltrprintq"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[TrelliPrintQ]\nPort=%s\n' "$port" >"$work/home/vlTRWebServer.ini"
root='HKEY_LOCAL_MACHINE\Software\Oskarn\Velorin Trelli Print Queue Monitor\CurrentVersion'
cat >"$work/registry.reg" <<EOF
Windows Registry Editor Version 5.00

[$root]
"Home"="$work/home"
"DataDirectory"="$work/data"
"HTMLTargetDirectory"="$work/html"
"ImagesDirectory"="$work/images"
"LogLevel"=dword:00000003
"EnableWebReports"=dword:00000001
"EnableRExecSessions"=dword:00000001
"WebSessionLogon"=dword:00000003
EOF
export VLTR_REGISTRY="$work/registry.reg" VLTR_SCM_DIR="$work/scm" VLTR_LOG_DIR="$work/log" \
  VLTR_PAM_DIR="$work/pam"

# The processes of the account, zombies aside.
living() {
  local count=0 entry
  for entry in $(pgrep -u "$account" 2>/dev/null); do
    [[ $(awk '/^State:/ {print $2}' "/proc/$entry/status" 2>/dev/null) == Z ]] || count=$((count + 1))
  done
  echo "$count"
}

commands=$'sh -c \'exec sleep 701\' &\nsetsid sh -c \'exec sleep 702\' &\n(sh -c \'exec sleep 703\' &) &\nsh -c \'trap "" TERM; exec sleep 704\' &\nsleep 700'
base="http://127.0.0.1:$port"
stops=()
left=()
for ((run = 1; run <= runs; run++)); do
  : >"$work/log/VLTR.LOG"
  "$service" /TRACE >"$work/service.out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    grep -q 'The web server is now listening' "$work/log/VLTR.LOG" 2>/dev/null && break
    sleep 0.1
  done
  jar="$work/cookies"
  rm -f "$jar"
  token=$(curl -sS -c "$jar" -b "$jar" "$base/TRRExec.vlp" |
    sed -n 's/.*name="Token" value="\([^"]*\)".*/\1/p' | head -1)
  curl -sS -c "$jar" -b "$jar" --max-time 900 -o /dev/null "$base/TRRExec.vlp" \
    --data-urlencode "Token=$token" --data-urlencode "hUserID=$account" \
    --data-urlencode "hPassword=$password" --data-urlencode "hCommands=$commands" \
    --data-urlencode "hTimeout=600" --data-urlencode "RunBtn=Run" &
  page=$!
  for _ in $(seq 300); do
    [[ $(living) -ge 6 ]] && break
    sleep 0.1
  done
  running=$(living)
  begin=$(date +%s%N)
  kill -INT "$pid"
  wait "$pid" || true
  end=$(date +%s%N)
  pid=""
  wait "$page" 2>/dev/null || true
  # What is left a moment after the stop.
  for _ in $(seq 20); do [[ $(living) -eq 0 ]] && break; sleep 0.1; done
  stops+=($(((end - begin) / 1000000)))
  left+=("$(living) of $running")
  pkill -9 -u "$account" 2>/dev/null || true
  for _ in $(seq 50); do [[ $(living) -eq 0 ]] && break; sleep 0.1; done
done

echo "runs: $runs ($build_dir)"
for ((run = 0; run < runs; run++)); do
  awk -v ms="${stops[run]}" -v left="${left[run]}" \
    'BEGIN { printf "stop with a running remote command: %6.2f s   processes of the account left: %s\n", ms / 1000, left }'
done
