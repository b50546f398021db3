#!/usr/bin/env bash
# Replays the console stall attack against vlTRPrintQ /TRACE (simulated
# spooler): consoles registered on ports that silently drop connection
# requests (listeners whose backlog is full), then a printer fault that
# raises an alert every second, while eight clients keep registering those
# consoles. Measured meanwhile: GET / (answers, "Server too busy", latency),
# the alerts a working console receives (count and the gaps between them),
# and the consoles the service removed.
#
# Two rounds: the attack as reported (60 registrations from one address),
# then 64 consoles from eight addresses, which the per-address limit admits.
#
#   bench/console_stall_attack.sh [BUILD_DIR] [SECONDS]   (defaults: build/bench, 15)
set -euo pipefail

build_dir=${1:-build/bench}
seconds=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=attack_service.sh
source "$here/attack_service.sh"
# The monitored printer raises an alert at every pass while it is jammed.
attack_extra_setup() {
  local reg=$1 key=$3 value
  for value in AlertLevel:4 ActionToTake:0 Threshold:0 CountBeforeAction:0 \
    NonNotificationPeriod:0 NotifyOwner:0 IncludePaused:0; do
    "$reg" set "$key\\Printers\\Printer1\\Check Error Conditions" "${value%%:*}" \
      --number "${value##*:}"
  done
}
ATTACK_LOGON_MODE=3 start_attacked_service "$build_dir" EnableConsoleSupport 1 PrinterInterval 1 \
  LogLevel 3
simspool="$build_dir/tools/vlTRSimSpool"

python3 - "$web_port" "$seconds" "$simspool" "$work/spool" "$work" <<'PY'
import glob, socket, statistics, subprocess, sys, threading, time

port, seconds, simspool, spool, work = int(sys.argv[1]), float(sys.argv[2]), *sys.argv[3:6]


def frame(request, text):
    body = f"{request}##{text}"
    without = 3 + 2 + 2 + 2 + len(str(request)) + len(text)
    return f"CSL##{without + len(str(without))}##{body}".encode()


def round_trip(data, source="127.0.0.1", timeout=10.0):
    s = socket.socket()
    s.settimeout(timeout)
    reply = b""
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(data)
        while chunk := s.recv(65536):
            reply += chunk
    except OSError:
        pass
    finally:
        s.close()
    return reply


def silent_port(address):
    # A listener whose queue (backlog 0) one unaccepted connection fills:
    # every further connection request is dropped without an answer.
    listener = socket.socket()
    listener.bind((address, 0))
    listener.listen(0)
    filler = socket.create_connection(listener.getsockname())
    return listener, filler


class WorkingConsole:
    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.alerts = []
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            client, _ = self.listener.accept()
            data = b""
            client.settimeout(5)
            try:
                while chunk := client.recv(65536):
                    data += chunk
            except OSError:
                pass
            client.close()
            if b"##8##" in data[:20]:
                self.alerts.append(time.monotonic())


def log_count(text):
    return sum(open(p, errors="replace").read().count(text) for p in glob.glob(work + "/*.LOG"))


def attack(title, sources):
    working = WorkingConsole()
    round_trip(frame(5, str(working.port)))
    held, consoles = [], []
    accepted = refused = 0
    for address, count in sources:
        for _ in range(count):
            listener, filler = silent_port(address)
            held += [listener, filler]
            reply = round_trip(frame(5, str(listener.getsockname()[1])), address)
            if b"##2##An error prevented" in reply:
                refused += 1
            else:
                accepted += 1
            consoles.append((address, listener.getsockname()[1]))
    removed_before = log_count("has been removed from the console table")
    attacking = True

    def registrar(first):
        n = first
        while attacking:
            address, console_port = consoles[n % len(consoles)]
            round_trip(frame(5, str(console_port)), address, 0.25)
            n += 8

    registrars = [threading.Thread(target=registrar, args=(t,)) for t in range(8)]
    for t in registrars:
        t.start()
    subprocess.run([simspool, spool, "set-status", "Office", "0x8"], check=True)
    fault = time.monotonic()
    ok = busy = other = 0
    latencies = []
    while time.monotonic() - fault < seconds:
        asked = time.monotonic()
        reply = round_trip(b"GET / HTTP/1.0\r\n\r\n")
        latencies.append(time.monotonic() - asked)
        if reply.startswith(b"HTTP/1.0 200"):
            ok += 1
        elif b"Server too busy" in reply:
            busy += 1
        else:
            other += 1
    attacking = False
    for t in registrars:
        t.join()
    subprocess.run([simspool, spool, "set-status", "Office", "0x0"], check=True)
    alerts = [t for t in working.alerts if t >= fault]
    gaps = [b - a for a, b in zip(alerts, alerts[1:])]
    first = alerts[0] - fault if alerts else float("nan")
    print(f"{title}: {accepted} registered, {refused} refused (type 2)")
    print(f"  GET / for {seconds:g} s: {ok} answered 200, {busy} 'Server too busy', {other} other; "
          f"median {statistics.median(latencies) * 1000:.1f} ms, "
          f"slowest {max(latencies) * 1000:.0f} ms")
    if gaps:
        print(f"  alerts at a working console: {len(alerts)}, the first {first:.2f} s after the "
              f"fault, gaps mean {statistics.mean(gaps):.2f} s, longest {max(gaps):.2f} s")
    else:
        print(f"  alerts at a working console: {len(alerts)}")
    time.sleep(4)  # three failed pushes a second apart remove a silent console
    print(f"  silent consoles removed (logged; one registered again is counted again): "
          f"{log_count('has been removed from the console table') - removed_before}")
    for s in held:
        s.close()


attack("60 registrations from one address", [("127.0.0.2", 60)])
attack("64 registrations from eight addresses",
       [(f"127.0.0.{a}", 8) for a in range(3, 11)])
PY
