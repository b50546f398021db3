# shellcheck shell=bash
# Sourced by the attack replays: a vlTRPrintQ /TRACE of BUILD_DIR on a free
# loopback port, with its registry, log and directories in a temporary
# folder, the simulated spooler with one monitored printer (Office, its
# error conditions checked), logon mode $ATTACK_LOGON_MODE (default 2) and
# the Administrators password $ATTACK_PASSWORD. A script that defines
# attack_extra_setup has it called (with the registry tool, the simulated
# spooler tool and the registry key) before the service starts. Stopped and
# removed at exit.
#
#   start_attacked_service BUILD_DIR [NAME VALUE]...   (extra registry numbers)
# sets: work, web_port, base, service_pid, log_file.

ATTACK_PASSWORD=${ATTACK_PASSWORD:-Attack-Me-1}
attack_key='Software\Oskarn\Velorin Trelli Print Queue Monitor\CurrentVersion'

attack_cleanup() {
  if [[ -n "${service_pid:-}" ]] && kill -0 "$service_pid" 2>/dev/null; then
    kill -INT "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null || true
  fi
  [[ -z "${work:-}" ]] || rm -rf "$work"
}

# The scrambled form of a text, as the configuration utility stores Data2.
attack_scrambled() {
  P=$1 python3 -c 'import os; print("".join(pow((c - 256 * (c > 127)) % 2**32 % 54827, 29, 54827).to_bytes(4, "little").hex() for c in os.environ["P"].encode()))'
}

start_attacked_service() {
  local build_dir=$1
  shift
  local service="$build_dir/service/vlTRPrintQ" reg="$build_dir/tools/vlTRReg"
  local simspool="$build_dir/tools/vlTRSimSpool"
  for program in "$service" "$reg" "$simspool"; do
    [[ -x "$program" ]] || { echo "$(basename "$0"): $program is not built" >&2; exit 1; }
  done
  for tool in curl python3; do
    command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is missing" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap attack_cleanup EXIT
  web_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  base="http://127.0.0.1:$web_port"
  export VLTR_REGISTRY="$work/registry.reg" VLTR_LOG_DIR="$work" VLTR_SCM_DIR="$work/scm"
  local name
  for name in Home DataDirectory HTMLTargetDirectory ImagesDirectory; do
    mkdir -p "$work/$name"
    "$reg" set "$attack_key" "$name" --string "$work/$name"
  done
  mkdir -p "$work/spool"
  "$simspool" "$work/spool" add-printer Office --port socket://office >/dev/null
  "$reg" set "$attack_key" PrintSpooler --string "sim:$work/spool"
  "$reg" set "$attack_key\\Printers\\Printer1" Printer --string Office
  "$reg" set "$attack_key\\Printers\\Printer1\\Check Error Conditions" Enabled --number 1
  "$reg" set "$attack_key" EnableWebReports --number 1
  "$reg" set "$attack_key" WebSessionLogon --number "${ATTACK_LOGON_MODE:-2}"
  "$reg" set "$attack_key" MaxWebServerThreads --number 50
  "$reg" set "$attack_key" Data2 --binary "$(attack_scrambled "$ATTACK_PASSWORD")"
  if declare -F attack_extra_setup >/dev/null; then
    attack_extra_setup "$reg" "$simspool" "$attack_key"
  fi
  while (($# >= 2)); do
    "$reg" set "$attack_key" "$1" --number "$2"
    shift 2
  done
  printf '[TrelliPrintQ]\nPort=%s\n' "$web_port" >"$work/Home/vlTRWebServer.ini"

  "$service" /TRACE >"$work/trace.out" 2>&1 &
  service_pid=$!
  local i listening=''
  for ((i = 0; i < 300; i++)); do
    curl -s -o /dev/null "$base/" && listening=yes && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  local logs=("$work"/*.LOG)
  log_file=${logs[0]}
  if [[ -z "$listening" || ! -f "$log_file" ]]; then
    echo "$(basename "$0"): the service did not start:" >&2
    cat "$work/trace.out" >&2
    exit 1
  fi
}

# The session cookie a logon with the Administrators password sets.
attack_logon_cookie() {
  curl -s -o /dev/null -D - -X POST --data "hPassword=$ATTACK_PASSWORD&btnLogon=Login" \
    "$base/PrintQPrintQ.vlp" | sed -n 's/^Set-Cookie: \(ckVelorinPrintQSession=[0-9a-f]*\);.*/\1/p'
}

# "STATUS SECONDS" of one request for PATH with the cookie.
attack_timed_get() {
  curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "Cookie: $2" "$base$1"
}

attack_rss_kb() { ps -o rss= -p "$service_pid" | tr -d ' '; }
attack_log_bytes() { stat -c %s "$log_file"; }
