#!/usr/bin/env bash
# The Debian package under a real systemd. systemd boots as PID 1 of its own
# PID, mount, UTS, IPC, network and cgroup namespaces, on an overlay of this
# machine's root whose changes live in a tmpfs, so nothing of the machine's
# own /etc, /run or /var changes. The package is installed there with dpkg
# before the boot (postinst enables the unit), and the test checks through
# systemctl inside: the unit starts at boot and becomes active only when the
# service says it is ready, systemctl status and vlTRsc show it, the web port
# answers, a remote command runs in a control group of its own below the
# unit's, a restart and a stop run the ordered shutdown (the stop ending the
# command with all it started, without waiting for it), an upgrade under
# the running systemd restarts it, a crash is followed by a new start, and a
# removal stops it.
#
# Skipped (77) where systemd cannot boot here: not root, a missing tool, no
# overlay or cgroup2 file system, or a boot that never comes up. Everything
# after a successful boot is the package's fault when it fails.
#   systemd_boot_test.sh PACKAGE_DIR (made by make_deb.sh)
set -euo pipefail

# --- inside the namespaces, as their PID 1: the root, then systemd ---
if [[ ${1:-} == --inside ]]; then
  work=$2
  deb=$3
  root=$work/root
  mount --make-rprivate /
  mount -t tmpfs -o mode=0755,size=1g tmpfs "$work/layers"
  mkdir "$work/layers/upper" "$work/layers/work"
  mount -t overlay overlay \
    -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$root"
  mount -t proc proc "$root/proc"
  # Kernel settings are the machine's: read-only for the container's services.
  mount --bind "$root/proc/sys" "$root/proc/sys"
  mount -o remount,bind,ro "$root/proc/sys"
  if [[ -e $root/proc/sysrq-trigger ]]; then
    mount --bind "$root/proc/sysrq-trigger" "$root/proc/sysrq-trigger"
    mount -o remount,bind,ro "$root/proc/sysrq-trigger"
  fi
  # A read-only /sys keeps udev from starting and touching the machine's devices.
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t cgroup2 cgroup2 "$root/sys/fs/cgroup"
  mount -t tmpfs -o mode=0755 tmpfs "$root/dev"
  for node in null zero full random urandom tty; do
    : >"$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  : >"$root/dev/console"
  mount --bind "$work/console" "$root/dev/console"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  ip link set lo up
  # Only this package's unit is enabled: the machine's own services stay off.
  find "$root/etc/systemd/system" -path '*.wants/*' -delete
  ln -sf /dev/null "$root/etc/systemd/system/console-getty.service"
  echo vltr-boot-test >"$root/etc/hostname"
  # A machine that never had the service: no configuration, state or log of
  # an earlier installation or test run.
  rm -rf "$root/etc/vltrprintq" "$root/var/lib/vltrprintq" "$root/var/log/vltrprintq"
  # A container image's policy-rc.d forbids maintainer scripts to start or
  # stop services; a Debian machine has none.
  rm -f "$root/usr/sbin/policy-rc.d"
  # Nor is the manual page index rebuilt at each dpkg run: seconds of work
  # that the test does not look at.
  rm -f "$root/var/lib/man-db/auto-update"
  mkdir -p "$root/var/cache/vltr-test"
  cp "$deb" "$root/var/cache/vltr-test/vltrprintq.deb"
  # Installed as on a machine whose systemd is not running yet: /run is empty.
  if ! chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    dpkg -i /var/cache/vltr-test/vltrprintq.deb; then
    : >"$work/dpkg-failed"
    exit 1
  fi
  cd "$root"
  # Without the capabilities that reach the machine itself (modules, clock,
  # raw devices, reboot).
  exec chroot "$root" /usr/bin/env -i container=vltr-test TERM=dumb \
    setpriv --bounding-set -sys_module,-sys_time,-sys_boot,-sys_rawio,-mknod -- \
    /lib/systemd/systemd --system --show-status=no
fi

# --- outside ---
packages=$1
skip() {
  echo "systemd_boot_test: $*; systemd cannot run here, skipped" >&2
  exit 77
}

[[ $(id -u) == 0 ]] || skip "not root"
for tool in unshare nsenter setpriv chroot findmnt ip curl; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[[ -x /lib/systemd/systemd ]] || skip "no /lib/systemd/systemd"
grep -qw overlay /proc/filesystems || skip "no overlay file system"
cgroup_root=$(findmnt -n -t cgroup2 -o TARGET | head -n1)
[[ -n $cgroup_root ]] || skip "no cgroup2 hierarchy mounted"

# A run killed outright (SIGKILL, no trap) takes its container along (the
# launcher's parent-death signal) but leaves its cgroups and its work
# directory, both named by its pid.
for stale in "$cgroup_root"/vltr-systemd-boot-* /tmp/vltr-systemd-boot-*; do
  [[ -e $stale ]] || continue
  owner=${stale##*/vltr-systemd-boot-}
  owner=${owner%%.*}
  kill -0 "$owner" 2>/dev/null && continue
  if [[ $stale == /tmp/* ]]; then
    rm -rf "$stale"
  else
    find "$stale" -depth -type d -exec rmdir {} + 2>/dev/null || true
  fi
done

work=$(mktemp -d "/tmp/vltr-systemd-boot-$$.XXXXXX")
cgroup=$cgroup_root/vltr-systemd-boot-$$
launcher=
pid1=
booted=

# Kills the container (its PID 1 takes every process of the namespace along,
# and the mounts go with the namespace), then removes its cgroups.
cleanup() {
  set +e
  if [[ -n $launcher ]]; then
    [[ -n $pid1 ]] && kill -KILL "$pid1" 2>/dev/null
    kill -KILL "$launcher" 2>/dev/null
    wait "$launcher" 2>/dev/null
  fi
  if [[ -d $cgroup ]]; then
    local deadline=$((SECONDS + 10))
    while ! find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null &&
      ((SECONDS < deadline)); do
      sleep 0.1
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "systemd_boot_test: $*" >&2
  if [[ -n $pid1 ]] && kill -0 "$pid1" 2>/dev/null; then
    echo "--- journal of the unit ---" >&2
    in_container journalctl --no-pager -u vlTRPrintQ.service >&2 || true
    echo "--- the service's log ---" >&2
    in_container tail -n 40 /var/log/vltrprintq/VLTR.LOG >&2 || true
  fi
  exit 1
}

# in_container COMMAND...: runs COMMAND in every namespace and the root of
# the container, with a clean environment.
in_container() {
  nsenter -t "$pid1" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails
# naming WHAT when SECONDS pass first.
wait_for() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || fail "$what did not happen within the time-out"
    [[ -z $booted ]] || kill -0 "$pid1" 2>/dev/null || fail "systemd ended while waiting for: $what"
    sleep 0.1
  done
}

# prop NAME: a property of the unit, from systemctl show.
prop() { in_container systemctl show -P "$1" vlTRPrintQ.service; }

# The service's log, and how often a line holding TEXT is in it.
service_log() { in_container cat /var/log/vltrprintq/VLTR.LOG; }
log_count() { service_log | grep -cF -- "$1" || true; }

debs=("$packages"/vltrprintq_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "no single vltrprintq .deb in $packages"

mkdir "$work/layers" "$work/root"
: >"$work/console"
mkdir "$cgroup" || skip "cannot create a cgroup below $cgroup_root"
(
  echo "$BASHPID" >"$cgroup/cgroup.procs"
  exec setpriv --pdeathsig KILL -- unshare --pid --fork --mount --uts --ipc --net --cgroup \
    --kill-child -- "$0" --inside "$work" "${debs[0]}"
) >"$work/inside.log" 2>&1 &
launcher=$!

# up: systemd's private socket exists, so systemctl can talk to it.
up() {
  kill -0 "$launcher" 2>/dev/null || return 0
  pid1=$(awk '{print $1}' "/proc/$launcher/task/$launcher/children" 2>/dev/null)
  [[ -n $pid1 && -S /proc/$pid1/root/run/systemd/private ]]
}
wait_for 60 "systemd's start" up
if ! kill -0 "$launcher" 2>/dev/null; then
  pid1=
  if [[ -e $work/dpkg-failed ]]; then
    cat "$work/inside.log" >&2
    fail "dpkg -i of the package failed"
  fi
  cat "$work/inside.log" "$work/console" >&2
  skip "systemd ended before it came up"
fi
booted=$(timeout 60 nsenter -t "$pid1" -a -r -w systemctl is-system-running --wait || true)
case $booted in
running | degraded) ;;
*)
  cat "$work/inside.log" "$work/console" >&2
  skip "the boot did not finish (systemctl is-system-running: ${booted:-no answer})"
  ;;
esac
echo "systemd_boot_test: systemd $(in_container systemctl --version | head -n1 | cut -d' ' -f2) booted: $booted"
[[ $booted == running ]] || echo "failed units: $(in_container systemctl --failed --plain --no-legend)"

# --- enabled by postinst, started at boot, active once it said so ---
[[ $(in_container systemctl is-enabled vlTRPrintQ.service) == enabled ]] ||
  fail "the unit is not enabled after installation"
[[ $(prop ActiveState)/$(prop SubState)/$(prop Result) == active/running/success ]] ||
  fail "the unit did not start at boot: $(prop ActiveState)/$(prop SubState)/$(prop Result)"
[[ $(log_count "Trelli Monitor Startup Complete") == 1 ]] ||
  fail "the service's log does not show one completed start"
main_pid=$(prop MainPID)
status=$(in_container systemctl status --no-pager --lines=0 vlTRPrintQ.service) ||
  fail "systemctl status failed: $status"
echo "$status"
for line in 'Loaded: loaded (/lib/systemd/system/vlTRPrintQ.service; enabled;' \
  'Active: active (running)' "Main PID: $main_pid (vlTRPrintQ)" 'Status: "Running"'; do
  grep -qF -- "$line" <<<"$status" || fail "systemctl status lacks \"$line\""
done

# vlTRsc goes to systemd: the query is the unit's, with its main pid.
query=$(in_container vlTRsc query vlTRPrintQ) || fail "vlTRsc query failed: $query"
[[ $query == "vlTRPrintQ: RUNNING (4) checkpoint 0 pid $main_pid" ]] ||
  fail "vlTRsc query printed \"$query\""

# --- a restart with a warm-up: activating until the service reports ready ---
# The warm-up counts from the machine's boot, so it ends some seconds from
# now. The web server is turned on without an Administrators password, which
# the service reports as a configuration alert.
key='Software\Oskarn\Velorin Trelli Print Queue Monitor\CurrentVersion'
uptime=$(cut -d. -f1 /proc/uptime)
in_container vlTRReg set "$key" EnableWebReports --number 1 >/dev/null
in_container vlTRReg set "$key" InitialStartupDelay --number $((uptime + 10)) >/dev/null
in_container systemctl restart --no-block vlTRPrintQ.service
# starting: the new process runs and reports its start-up, and systemd
# still waits for its READY=1.
starting() {
  local pid
  pid=$(prop MainPID)
  [[ $pid != 0 && $pid != "$main_pid" && $(prop StatusText) == Starting* &&
    $(prop ActiveState) == activating ]]
}
wait_for 30 "activating with a start-up status after the restart" starting
active() { [[ $(prop ActiveState) == active ]]; }
wait_for 30 "active after the warm-up" active
# systemd's own clock: from the program's start to the unit's activation,
# at least the warm-up the service logged.
warm_up=$(service_log | sed -n 's/.*Waiting for server warm-up time (\([0-9]*\) secs\.).*/\1/p')
[[ $warm_up =~ ^[0-9]+$ ]] && ((warm_up >= 3)) || fail "no warm-up of some seconds was logged"
started=$(prop ExecMainStartTimestampMonotonic)
activated=$(prop ActiveEnterTimestampMonotonic)
((activated - started >= warm_up * 1000000)) ||
  fail "the unit became active $(((activated - started) / 1000)) ms after its start, before the ${warm_up} s warm-up ended"
((main_pid != $(prop MainPID))) || fail "the restart kept the old process"
main_pid=$(prop MainPID)
[[ $(log_count "Trelli Monitor Shutdown Complete") == 1 ]] ||
  fail "the restart's stop did not run the ordered shutdown"
[[ $(log_count "Trelli Monitor Startup Complete") == 2 ]] ||
  fail "the restart did not complete a start"

# The hardening leaves the service what it writes for an alert: the default
# it adds to the registry in /etc (which stays 0600), its data below /var/lib.
alerted() {
  in_container grep -q '"MaxStoredMsgs"' /etc/vltrprintq/registry.reg &&
    [[ -n $(in_container find /var/lib/vltrprintq/data -type f) ]]
}
wait_for 10 "the configuration alert's writes to the registry and the data directory" alerted
[[ $(in_container stat -c %a /etc/vltrprintq/registry.reg) == 600 ]] ||
  fail "the service's write changed the registry's mode"
in_container grep -q '"RunBefore"' /var/lib/vltrprintq/state.reg ||
  fail "the service wrote no state to /var/lib/vltrprintq/state.reg"

# A restart that waits for the job; the web pages are served without a logon,
# and the remote command page is on (its service logon granting the right).
in_container vlTRReg set "$key" InitialStartupDelay --number 0 >/dev/null
in_container vlTRReg set "$key" WebSessionLogon --number 3 >/dev/null
in_container vlTRReg set "$key" EnableRExecSessions --number 1 >/dev/null
in_container vlTRReg set "$key" AutoAdjustPrivileges --number 1 >/dev/null
in_container systemctl restart vlTRPrintQ.service || fail "systemctl restart failed"
[[ $(prop ActiveState) == active && $(prop MainPID) != "$main_pid" ]] ||
  fail "the restart left the unit $(prop ActiveState) with pid $(prop MainPID)"
[[ $(log_count "Trelli Monitor Shutdown Complete") == 2 ]] ||
  fail "the second restart's stop did not run the ordered shutdown"
page=$(in_container curl -fsS --max-time 10 http://127.0.0.1:8280/) ||
  fail "the web port did not answer"
grep -q "Velorin Trelli Print Queue Monitor" <<<"$page" || fail "the home page is not the monitor's"

# --- a remote command: an ordinary account passes the shipped PAM file, and
# the command and what it starts run in a control group of their own below
# the unit's, where the stop below finds them ---
in_container useradd --no-create-home --home-dir /nonexistent --shell /bin/sh vltrcmd
in_container sh -c 'echo "vltrcmd:Cmd-Pa55word" | chpasswd'
rexec=http://127.0.0.1:8280/TRRExec.vlp
token=$(in_container curl -fsS -c /run/vltr-jar -b /run/vltr-jar "$rexec" |
  sed -n 's/.*name="Token" value="\([^"]*\)".*/\1/p' | head -n1)
[[ -n $token ]] || fail "the remote command page has no token"
in_container curl -sS --max-time 120 -o /run/vltr-command.htm -c /run/vltr-jar -b /run/vltr-jar \
  "$rexec" --data-urlencode "Token=$token" --data-urlencode "hUserID=vltrcmd" \
  --data-urlencode "hPassword=Cmd-Pa55word" --data-urlencode "hTimeout=0" \
  --data-urlencode "hCommands=setsid sh -c 'exec sleep 302' & (sh -c 'exec sleep 303' &) & sleep 300" \
  --data-urlencode "RunBtn=Run" &
command_page=$!
commands_up() { [[ $(in_container pgrep -c -u vltrcmd sleep || true) -ge 3 ]]; }
wait_for 30 "the remote command's three processes" commands_up
for pid in $(in_container pgrep -u vltrcmd sleep); do
  group=$(in_container grep '^0::' "/proc/$pid/cgroup")
  [[ $group == 0::/system.slice/vlTRPrintQ.service/vltr-command.* ]] ||
    fail "a process of the remote command is in the control group $group"
done

# --- a stop: the ordered shutdown, well within TimeoutStopSec, which ends the
# remote command and all it started ---
before=$SECONDS
in_container systemctl stop vlTRPrintQ.service || fail "systemctl stop failed"
took=$((SECONDS - before))
echo "systemd_boot_test: systemctl stop took ${took}s (a remote command running)"
# A page waiting for the command once held the stop for 30 s.
((took < 20)) || fail "the stop took ${took}s"
wait "$command_page" || true
left=$(in_container pgrep -a -u vltrcmd || true)
[[ -z $left ]] || fail "the remote command outlived the stop: $left"
in_container grep -qF "The command returned the code -3." /run/vltr-command.htm ||
  fail "the page waiting for the remote command did not end with the stop"
[[ $(prop ActiveState)/$(prop Result)/$(prop ExecMainStatus) == inactive/success/0 ]] ||
  fail "after the stop: $(prop ActiveState)/$(prop Result), exit status $(prop ExecMainStatus)"
[[ $(log_count "Trelli Monitor Shutdown Complete") == 3 ]] ||
  fail "the stop did not run the ordered shutdown"
[[ $(log_count "-- The Velorin/Trelli Print Queue Monitor is being shut down --") == 3 ]] ||
  fail "the stop's first shutdown line is missing"
[[ $(log_count "The Web server has been told to shutdown") == 1 ]] ||
  fail "the stop did not shut the web server down"
if in_container journalctl --no-pager -u vlTRPrintQ.service | grep -E 'Killing process|timed out'; then
  fail "systemd had to kill the service"
fi
in_container curl -fsS --max-time 5 -o /dev/null http://127.0.0.1:8280/ 2>/dev/null &&
  fail "the web port still answers after the stop"

# vlTRsc starts and stops the unit through systemd and waits for the job.
in_container vlTRsc start vlTRPrintQ --timeout 60 >/dev/null || fail "vlTRsc start failed"
[[ $(prop ActiveState) == active ]] || fail "vlTRsc start left the unit $(prop ActiveState)"
in_container vlTRsc stop vlTRPrintQ --timeout 60 >/dev/null || fail "vlTRsc stop failed"
[[ $(prop ActiveState)/$(prop Result) == inactive/success ]] ||
  fail "vlTRsc stop left the unit $(prop ActiveState)/$(prop Result)"
[[ $(log_count "Trelli Monitor Shutdown Complete") == 4 ]] ||
  fail "vlTRsc stop did not run the ordered shutdown"
query=$(in_container vlTRsc query vlTRPrintQ) || fail "vlTRsc query failed: $query"
[[ $query == "vlTRPrintQ: STOPPED (1) checkpoint 0 pid 0" ]] ||
  fail "vlTRsc query of the stopped unit printed \"$query\""
in_container vlTRsc start vlTRPrintQ --timeout 60 >/dev/null || fail "vlTRsc start failed"
main_pid=$(prop MainPID)

# --- an upgrade under the running systemd restarts the service ---
in_container env DEBIAN_FRONTEND=noninteractive dpkg -i /var/cache/vltr-test/vltrprintq.deb \
  >"$work/upgrade.log" 2>&1 || {
  cat "$work/upgrade.log" >&2
  fail "dpkg -i over the installed package failed"
}
[[ $(prop ActiveState) == active && $(prop MainPID) != "$main_pid" ]] ||
  fail "$(cat "$work/upgrade.log")
the upgrade did not restart the service ($(prop ActiveState), pid $(prop MainPID))"
[[ $(log_count "Trelli Monitor Shutdown Complete") == 5 ]] ||
  fail "the upgrade's restart did not run the ordered shutdown"
in_container curl -fsS --max-time 10 -o /dev/null http://127.0.0.1:8280/ ||
  fail "the web port did not answer after the upgrade (the registry was replaced?)"

# --- a crash: systemd starts it again after RestartSec, and it comes up ---
main_pid=$(prop MainPID)
in_container kill -KILL "$main_pid"
restarted() {
  local pid
  pid=$(prop MainPID)
  [[ $pid != 0 && $pid != "$main_pid" && $(prop ActiveState) == active ]]
}
wait_for 40 "active again after the crash" restarted
[[ $(prop NRestarts) == 1 ]] || fail "systemd counts $(prop NRestarts) restarts after one crash"
[[ $(log_count "Trelli Monitor Startup Complete") == 7 ]] ||
  fail "the start after the crash did not complete"

# --- a removal stops it and masks the unit until purge ---
in_container dpkg -r vltrprintq >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log" >&2
  fail "dpkg -r failed"
}
[[ $(prop ActiveState) == inactive ]] || fail "the removal left the unit $(prop ActiveState)"
[[ $(log_count "Trelli Monitor Shutdown Complete") == 6 ]] ||
  fail "the removal's stop did not run the ordered shutdown"
enabled=$(in_container systemctl is-enabled vlTRPrintQ.service || true)
[[ $enabled == masked ]] || fail "after removal the unit is \"$enabled\", not masked"
echo "systemd_boot_test: the package installs, starts, restarts, stops and is removed under systemd"
