#!/usr/bin/env bash
# Starts plimo headless 10 times cold (each in a new PLIMO_HOME) and 10 times
# warm (again in a home that has been started before), each against the
# loopback statistics service of the tests, and prints the median and worst
# of the start-up record's (5500) "datetime" beside the wall time from the
# process's start until that record reached the service. The wall time
# holds the statistics manager's key exchange and its wait for the next
# send (every 1.5 s) as well. Built and run by hand; it is not a test.
# Usage: bench/startup-time.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
for program in "$build/app/plimo" "$build/bench/startup_bench_home"; do
  [ -x "$program" ] || { echo "missing $program: build plimo and startup_bench_home first" >&2; exit 1; }
done
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

openssl genrsa -out "$work/private.pem" 1024 2>/dev/null
openssl rsa -in "$work/private.pem" -pubout -out "$work/public.pem" 2>/dev/null
mkdir -p "$work/service"
echo '[{"kind": "ok"}]' > "$work/service/keygen.json"
echo '[{"errcode": 0}]' > "$work/service/upload.json"
echo '{}' > "$work/service/pc.json"
# The service checks request signatures with the app key; the bench does
# not look at those checks, so it gives the service none.
# The service ends when its standard input closes; this script holds the
# pipe's other end until it exits.
mkfifo "$work/service.in"
python3 -u "$root/tests/service/statistics_server.py" "$work/service" unchecked "$work/private.pem" \
  < "$work/service.in" > "$work/service.port" &
server_pid=$!
exec 3> "$work/service.in"
for _ in $(seq 100); do [ -s "$work/service.port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -n 1 "$work/service.port")"

python3 - "$build" "$work" "$base" <<'PY'
import json, os, signal, statistics, subprocess, sys, time

build, work, base = sys.argv[1:4]
guid = "5B3C1D2E-0F4A-4B6C-8D7E-9F0A1B2C3D4E"
requests = os.path.join(work, "service", "requests.log")


def make_home(name):
    home = os.path.join(work, name)
    expect = subprocess.run([os.path.join(build, "bench", "startup_bench_home"), home, base, guid],
                            check=True, capture_output=True, text=True).stdout
    with open(os.path.join(work, "service", "expect.json"), "w") as f:
        f.write(expect)
    return home


def records():
    found = []
    if os.path.exists(requests):
        with open(requests) as f:
            for line in f:
                for mail in json.loads(line).get("mails", []):
                    if mail["title"][1] == 11 and mail["content"].get("type") == 5500:
                        found.append(mail["content"])
    return found


def start(home):
    """One start: the record's datetime and the wall time to it, in ms."""
    seen = len(records())
    environment = dict(os.environ, PLIMO_HOME=home, PLIMO_HEADLESS="1", PLIMO_AUDIO_SINK="null",
                       PLIMO_PUBLIC_KEY_FILE=os.path.join(work, "public.pem"))
    began = time.monotonic()
    plimo = subprocess.Popen([os.path.join(build, "app", "plimo")], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            found = records()
            if len(found) > seen:
                wall = (time.monotonic() - began) * 1000
                return float(found[seen]["datetime"]), wall
            if plimo.poll() is not None:
                sys.exit("plimo ended with status %s before its start-up record arrived" % plimo.returncode)
            if time.monotonic() - began > 120:
                sys.exit("no start-up record within 120 s")
            time.sleep(0.005)
    finally:
        plimo.send_signal(signal.SIGTERM)
        if plimo.wait(timeout=60) != 0:
            sys.exit("plimo ended with status %s on SIGTERM" % plimo.returncode)


cold = [start(make_home("cold-%d" % run)) for run in range(10)]
warm_home = os.path.join(work, "cold-9")
warm = [start(warm_home) for _ in range(10)]

print("%-6s %22s %22s" % ("start", "record ms (med / max)", "wall ms (med / max)"))
for name, runs in (("cold", cold), ("warm", warm)):
    recorded = [r for r, _ in runs]
    wall = [w for _, w in runs]
    print("%-6s %10.0f / %9.0f %10.0f / %9.0f" % (name, statistics.median(recorded), max(recorded),
                                                 statistics.median(wall), max(wall)))
PY
