#!/usr/bin/env bash
# Replays a slowloris against vlTRPrintQ /TRACE (simulated spooler,
# MaxWebServerThreads 50): 500 connections from 127.0.0.1 each send the
# start of a request and then one more header line every 5 seconds, and
# every 5 seconds the ones the server closed are opened again, for SECONDS
# seconds. Meanwhile a normal client from another address (127.0.0.2; all
# of 127/8 is this host's on Linux) asks for the home page once a second.
#
# Prints what the normal client got (pages, "Server too busy", no answer),
# what the attacker got, and the service's refusal log lines: one address
# may hold only half of the workers, and its refusals are logged once a
# second, not once per connection.
#
#   bench/slowloris_attack.sh [BUILD_DIR] [SECONDS]     (defaults: build/bench, 40)
set -euo pipefail

build_dir=${1:-build/bench}
seconds=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=attack_service.sh
source "$here/attack_service.sh"
ATTACK_LOGON_MODE=3 start_attacked_service "$build_dir" LogLevel 3

echo "slowloris: 500 connections from 127.0.0.1 for ${seconds}s, a client from 127.0.0.2" \
  "once a second; MaxWebServerThreads 50; load before $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$web_port" "$seconds" <<'PY'
import socket, sys, threading, time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
end = time.monotonic() + seconds
attacker = {"opened": 0, "refused_busy": 0, "closed_silently": 0, "connect_failed": 0}
client = {"pages": 0, "busy": 0, "no_answer": 0, "other": 0}

def attack():
    def open_one():
        s = socket.socket()
        s.settimeout(2)
        try:
            s.bind(("127.0.0.1", 0))
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        except OSError:
            attacker["connect_failed"] += 1
            s.close()
            return None
        s.setblocking(False)
        attacker["opened"] += 1
        return s
    sockets = []
    while time.monotonic() < end:
        alive = []
        for s in sockets:
            try:
                data = s.recv(4096)
                # Anything received, or the close, ends this connection.
                if data.startswith(b"HTTP/1.0 500 Server too busy"):
                    attacker["refused_busy"] += 1
                else:
                    attacker["closed_silently"] += 1
                s.close()
                continue
            except BlockingIOError:
                pass
            except OSError:
                attacker["closed_silently"] += 1
                s.close()
                continue
            try:
                s.send(b"X-a: b\r\n")
                alive.append(s)
            except OSError:
                attacker["closed_silently"] += 1
                s.close()
        sockets = alive
        while len(sockets) < 500 and time.monotonic() < end:
            s = open_one()
            if s is None:
                break
            sockets.append(s)
        time.sleep(max(0.0, min(5.0, end - time.monotonic())))
    for s in sockets:
        s.close()

def fetch():
    s = socket.socket()
    s.settimeout(10)
    reply = b""
    try:
        s.bind(("127.0.0.2", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET / HTTP/1.0\r\n\r\n")
        reply = b""
        while True:
            data = s.recv(65536)
            if not data:
                break
            reply += data
    except OSError:
        pass
    finally:
        s.close()
    if reply.startswith(b"HTTP/1.0 200"):
        client["pages"] += 1
    elif reply.startswith(b"HTTP/1.0 500 Server too busy"):
        client["busy"] += 1
    elif not reply:
        client["no_answer"] += 1
    else:
        client["other"] += 1

thread = threading.Thread(target=attack)
thread.start()
time.sleep(1)  # the attack's connections are open before the client starts
started = time.monotonic()
while time.monotonic() < end:
    before = time.monotonic()
    fetch()
    time.sleep(max(0.0, 1.0 - (time.monotonic() - before)))
took = time.monotonic() - started
thread.join()
print(f"normal client (127.0.0.2), {took:.0f}s: {client['pages']} pages, "
      f"{client['busy']} \"Server too busy\", {client['no_answer']} without an answer, "
      f"{client['other']} other")
print(f"attacker (127.0.0.1): {attacker['opened']} connections opened, "
      f"{attacker['refused_busy']} refused \"Server too busy\", "
      f"{attacker['closed_silently']} closed without an answer, "
      f"{attacker['connect_failed']} connects failed")
PY
log=$log_file
echo "service log: $(grep -c 'Maximum inbound threads for the IP address 127.0.0.1' "$log" || true)" \
  "per-address refusal lines, $(grep -c 'Maximum inbound threads are currently processing' "$log" || true)" \
  "worker-limit refusal lines, $(grep -c 'was not complete within' "$log" || true) time-limit drops"
echo "service resident memory: $(awk '/VmRSS/ {print $2, $3}' "/proc/$service_pid/status")"
