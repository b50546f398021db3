#!/usr/bin/env bash
# The print queue page for 200 CUPS queues of 20 jobs each, requests per
# second under wrk ("Connection: close", 10 connections), against CUPS's own
# web interface serving its jobs page for the same queues, from the same
# private cupsd in the same run. Also the page's build time (one request
# timed by curl).
#
#   bench/print_queue_page_bench.sh [BUILD_DIR] [SECONDS] [QUEUES] [JOBS]
#   (defaults: build/bench, 10, 200, 20). Needs root (cupsd), wrk, curl, and
#   CUPS's web interface programs (Debian package cups, not in install-deps:
#   only this benchmark uses them).
set -euo pipefail

build_dir=${1:-build/bench}
seconds=${2:-10}
queues=${3:-200}
jobs=${4:-20}
service="$build_dir/service/vlTRPrintQ"
reg="$build_dir/tools/vlTRReg"
for program in "$service" "$reg"; do
  [[ -x "$program" ]] || { echo "print_queue_page_bench: $program is not built" >&2; exit 1; }
done
[[ -x /usr/lib/cups/cgi-bin/jobs.cgi ]] ||
  { echo "print_queue_page_bench: CUPS's web interface is missing (apt-get install cups)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
service_pid='' cupsd_pid=''
cleanup() {
  [[ -n "$service_pid" ]] && kill -INT "$service_pid" 2>/dev/null && wait "$service_pid" || true
  [[ -n "$cupsd_pid" ]] && kill -TERM "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
cups_port=$(free_port)
web_port=$(free_port)

# A private cupsd with its web interface on a loopback port.
mkdir -p "$work"/cups/{conf,spool/tmp,cache,state,log,bin}
for sub in daemon filter notifier cgi-bin driver monitor backend; do
  [[ -e /usr/lib/cups/$sub ]] && ln -s "/usr/lib/cups/$sub" "$work/cups/bin/$sub"
done
cat >"$work/cups/conf/cupsd.conf" <<CONF
LogLevel warn
Listen 127.0.0.1:$cups_port
Browsing No
WebInterface Yes
MaxJobs 0
MaxJobsPerPrinter 0
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
c="$work/cups"
printf 'SystemGroup root\nServerRoot %s\nRequestRoot %s\nTempDir %s\nCacheDir %s\nStateDir %s\nServerBin %s\nErrorLog %s\nAccessLog %s\nPageLog %s\nFileDevice Yes\n' \
  "$c/conf" "$c/spool" "$c/spool/tmp" "$c/cache" "$c/state" "$c/bin" "$c/log/error_log" \
  /dev/null /dev/null >"$c/conf/cups-files.conf"
/usr/sbin/cupsd -f -c "$c/conf/cupsd.conf" -s "$c/conf/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=127.0.0.1:$cups_port
for ((i = 0; i < 100; i++)); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done

export VLTR_REGISTRY="$work/registry.reg" VLTR_LOG_DIR="$work" VLTR_SCM_DIR="$work/scm"
key='Software\Oskarn\Velorin Trelli Print Queue Monitor\CurrentVersion'
for name in Home DataDirectory HTMLTargetDirectory ImagesDirectory; do
  mkdir -p "$work/$name"
  "$reg" set "$key" "$name" --string "$work/$name"
done
"$reg" set "$key" PrintSpooler --string "cups:127.0.0.1:$cups_port"
"$reg" set "$key" EnableWebReports --number 1
"$reg" set "$key" WebSessionLogon --number 3
"$reg" set "$key" PrinterInterval --number 60
"$reg" set "$key" LogLevel --number 2
printf '[TrelliPrintQ]\nPort=%s\n' "$web_port" >"$work/Home/vlTRWebServer.ini"

echo "print_queue_page_bench: $queues queues of $jobs held jobs each ..."
head -c 1000 /dev/zero >"$work/job.txt"
for ((q = 1; q <= queues; q++)); do
  name=Q$q
  lpadmin -p "$name" -v file:///dev/null -E
  "$reg" set "$key\\Printers\\Printer$q" Printer --string "$name"
  "$reg" set "$key\\Printers\\Printer$q\\Check Error Conditions" Enabled --number 1
  for ((j = 1; j <= jobs; j++)); do
    lp -d "$name" -t "Document $j of $name" -H hold "$work/job.txt" >/dev/null
  done
done
echo "print_queue_page_bench: $(lpstat -o | wc -l) jobs queued"

"$service" /TRACE >"$work/trace.out" 2>&1 &
service_pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q 'now listening for inbound requests' "$work"/*.LOG 2>/dev/null && break
  sleep 0.1
done

ours="http://127.0.0.1:$web_port/PrintQPrintQ.vlp"
theirs="http://127.0.0.1:$cups_port/jobs/?which_jobs=not-completed"
rows=$(curl -s "$ours" | grep -c 'Action=PausePrint' || true)
cups_rows=$(curl -s "$theirs" | grep -c 'VALUE="cancel-job"' || true)
[[ -z ${BENCH_SHOW_CUPS:-} ]] || curl -s -i "$theirs" >"$BENCH_SHOW_CUPS"
echo "jobs on one page: ours $rows, CUPS $cups_rows (its page shows at most 100 jobs)"
for run in 1 2 3; do
  curl -s -o /dev/null -w "page build and transfer: ours %{time_total}s, " "$ours"
  curl -s -o /dev/null -w "CUPS %{time_total}s\n" "$theirs"
done
bench() { wrk -t2 -c10 -d"${seconds}s" -H "Connection: close" "$1" | awk '/Requests\/sec/ {print $2}'; }
ours_rps=$(bench "$ours")
cups_rps=$(bench "$theirs")
echo "requests/s: ours $ours_rps, CUPS $cups_rps"
python3 -c "print('ratio ours/CUPS: %.2f' % ($ours_rps / $cups_rps))"
