#!/usr/bin/env bash
# Requests per second of the embedded web server against nginx serving the
# same bytes, with wrk and "Connection: close" (one request per connection,
# as HTTP/1.0 browsers use the server): the generated home page (with the
# installed vlTRWebServer.ini), the logon page and an image, 50 connections
# each. Then 500 connections against MaxWebServerThreads 50: every
# connection must be answered or refused, the service must survive, and its
# memory is shown.
#
# "ok" counts only the 200 answers: a connection refused "Server too busy"
# (a worker still closing its last connection when the next one arrives)
# is a quick answer that wrk counts too, so the ratio is taken on "ok".
#
#   bench/web_wrk_bench.sh [BUILD_DIR] [SECONDS]     (defaults: build/bench, 10)
# Needs wrk and nginx (Debian packages wrk, nginx-light).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build/bench}
seconds=${2:-10}
service="$build_dir/service/vlTRPrintQ"
reg="$build_dir/tools/vlTRReg"
for program in "$service" "$reg"; do
  [[ -x "$program" ]] || { echo "web_wrk_bench: $program is not built" >&2; exit 1; }
done
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    { echo "web_wrk_bench: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
service_pid='' nginx_pid=''
cleanup() {
  [[ -n "$service_pid" ]] && kill -INT "$service_pid" 2>/dev/null && wait "$service_pid" || true
  [[ -n "$nginx_pid" ]] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
web_port=$(free_port)
nginx_port=$(free_port)

export VLTR_REGISTRY="$work/registry.reg" VLTR_LOG_DIR="$work" VLTR_SCM_DIR="$work/scm"
key='Software\Oskarn\Velorin Trelli Print Queue Monitor\CurrentVersion'
for name in Home DataDirectory HTMLTargetDirectory ImagesDirectory; do
  mkdir -p "$work/$name"
  "$reg" set "$key" "$name" --string "$work/$name"
done
"$reg" set "$key" EnableWebReports --number 1
"$reg" set "$key" WebSessionLogon --number 3
"$reg" set "$key" MaxWebServerThreads --number 50
"$reg" set "$key" LogLevel --number 2
sed "s/^Port=.*/Port=$web_port/" "$root/packaging/vlTRWebServer.ini" >"$work/Home/vlTRWebServer.ini"
head -c 2048 /dev/urandom >"$work/ImagesDirectory/Line2.gif"

"$service" /TRACE >"$work/trace.out" 2>&1 &
service_pid=$!
for ((i = 0; i < 200; i++)); do
  grep -q 'now listening for inbound requests' "$work"/*.LOG 2>/dev/null && break
  sleep 0.1
done
page="/TRLogon.vlp?/PrintQStatus.vlp"
image="/images/Line2.gif"

# nginx serves the very bytes the service sends for the pages and the image.
mkdir -p "$work/nginx/html/images" "$work/nginx/logs"
curl -s "http://127.0.0.1:$web_port/" >"$work/nginx/html/index.html"
curl -s "http://127.0.0.1:$web_port$page" >"$work/nginx/html/TRLogon.vlp"
cp "$work/ImagesDirectory/Line2.gif" "$work/nginx/html/images/"
chmod 755 "$work" && chmod -R a+rX "$work/nginx" # nginx's workers run as nobody
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for ((i = 0; i < 100; i++)); do
  curl -sf "http://127.0.0.1:$nginx_port/images/Line2.gif" -o /dev/null && break
  sleep 0.1
done

rate() { # URL CONNECTIONS -> "ok req/s, all req/s (refused N)"
  wrk -t2 -c"$2" -d"${seconds}s" -H "Connection: close" "$1" |
    awk '/requests in/ {all=$1; sub(/s,$/, "", $4); took=$4}
         /Non-2xx or 3xx responses/ {refused=$NF}
         /Socket errors/ {errors=$0}
         END {printf "%.0f ok/s, %.0f all/s (refused %d)%s\n", (all-refused)/took, all/took,
              refused, errors == "" ? "" : " [" errors "]"}'
}
ok_rate() { echo "${1%% ok/s*}"; }
# wrk, nginx and the service share the processors with whatever else runs:
# the load shows how far one run's figures can be compared with another's.
echo "wrk, ${seconds}s, Connection: close; load before $(cut -d' ' -f1-3 /proc/loadavg)"
for target in "home:/|/" "logon:/TRLogon.vlp|$page" "image:$image|$image"; do
  name=${target%%:*} paths=${target#*:}
  nginx_path=${paths%%|*} web_path=${paths#*|}
  ours=$(rate "http://127.0.0.1:$web_port$web_path" 50)
  theirs=$(rate "http://127.0.0.1:$nginx_port$nginx_path" 50)
  ratio=$(awk -v a="$(ok_rate "$ours")" -v b="$(ok_rate "$theirs")" 'BEGIN {printf "%.2f", a / b}')
  printf '%-6s 50 connections: vlTRPrintQ %s; nginx %s; ratio %sx\n' "$name" "$ours" "$theirs" "$ratio"
done

echo "500 connections against MaxWebServerThreads 50:"
printf '  home: %s\n' "$(rate "http://127.0.0.1:$web_port/" 500)"
if kill -0 "$service_pid" 2>/dev/null; then
  printf '  vlTRPrintQ still running, resident memory %s kB\n' "$(ps -o rss= -p "$service_pid")"
else
  echo "  vlTRPrintQ is gone" >&2
  exit 1
fi
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
busy=$(grep -c 'Maximum inbound threads are currently processing' "$work"/*.LOG || true)
printf '  connections answered "Server too busy" in the whole run: %s\n' "$busy"
