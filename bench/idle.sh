#!/usr/bin/env bash
# What plimo costs while nobody uses it: starts it headless, then on Xvfb,
# then a minimal GTK + WebKitGTK program (bench/idle-peer.c) on the same
# Xvfb, lets each settle, and over SECONDS prints its CPU share of one core
# (utime + stime from /proc/PID/stat, the program's own process and with its
# child processes) and the wake-ups per second of every thread (voluntary
# context switches from /proc/PID/task/*/status). Goal: plimo headless at
# most 0.2 % of a core, and no thread of ours waking while nothing happens.
# Built and run by hand; it is not a test.
# Usage: bench/idle.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-60}"
runs="${3:-1}"
[ -x "$build/app/plimo" ] || { echo "missing $build/app/plimo: build plimo first" >&2; exit 1; }

# shellcheck source=bench/desktop-session.sh
. "$root/bench/desktop-session.sh"

peer=""
if pkg-config --exists gtk+-3.0 webkit2gtk-4.1; then
  # shellcheck disable=SC2046
  cc -O2 -o "$work/idle-peer" "$root/bench/idle-peer.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
  peer="$work/idle-peer"
else
  echo "no GTK 3 and WebKitGTK 4.1 development files: the peer is left out" >&2
fi

start_xvfb

python3 - "$build" "$work" "$display" "$peer" "$seconds" "$runs" <<'PY'
import os, signal, statistics, subprocess, sys, time

build, work, display, peer, seconds, runs = sys.argv[1:7]
seconds, runs = float(seconds), int(runs)
settle = 15
tick = os.sysconf("SC_CLK_TCK")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def stat_fields(pid):
    text = read("/proc/%d/stat" % pid)
    if text is None:
        return None
    # The name may hold spaces and parentheses; the fields follow the last ")".
    return text[text.rindex(")") + 2:].split()


def tree(pid):
    """The process and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields:
                parents.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def cpu_ticks(pid):
    fields = stat_fields(pid)
    return int(fields[11]) + int(fields[12]) if fields else 0


def sample(pid):
    """CPU ticks of the process and of its tree, and each thread's name and voluntary switches."""
    processes = tree(pid)
    threads = {}
    for process in processes:
        owner = (read("/proc/%d/comm" % process) or "?").strip()
        try:
            tids = os.listdir("/proc/%d/task" % process)
        except OSError:
            continue
        for tid in tids:
            name = (read("/proc/%d/task/%s/comm" % (process, tid)) or "?").strip()
            status = read("/proc/%d/task/%s/status" % (process, tid)) or ""
            switches = [int(line.split()[1]) for line in status.splitlines()
                        if line.startswith("voluntary_ctxt_switches")]
            label = name if process == pid else "%s/%s" % (owner, name)
            threads[(process, tid)] = (label, switches[0] if switches else 0)
    return cpu_ticks(pid), sum(cpu_ticks(p) for p in processes), threads


def measure(title, command, environment):
    program = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        if program.poll() is not None:
            sys.exit("%s ended with status %s while settling" % (title, program.returncode))
        own0, all0, threads0 = sample(program.pid)
        began = time.monotonic()
        time.sleep(seconds)
        own1, all1, threads1 = sample(program.pid)
        elapsed = time.monotonic() - began
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
    wakes = {}
    for key, (label, switches) in threads1.items():
        before = threads0.get(key, (label, 0))[1]
        count, total = wakes.get(label, (0, 0))
        wakes[label] = (count + 1, total + switches - before)
    own = 100.0 * (own1 - own0) / tick / elapsed
    whole = 100.0 * (all1 - all0) / tick / elapsed
    total = sum(total for _, total in wakes.values()) / elapsed
    print("\n== %s: %.3f %% of a core (%.3f %% with its child processes), %.1f wake-ups/s" % (title, own, whole, total))
    print("   %-40s %7s %12s" % ("thread", "threads", "wake-ups/s"))
    for label, (count, switches) in sorted(wakes.items(), key=lambda item: -item[1][1]):
        if switches / elapsed >= 0.05:
            print("   %-40s %7d %12.2f" % (label, count, switches / elapsed))
    return own, whole, total


base = dict(os.environ, PLIMO_AUDIO_SINK="null")
base.pop("DISPLAY", None)
base.pop("WAYLAND_DISPLAY", None)
subjects = [
    ("plimo headless", [os.path.join(build, "app", "plimo")], dict(base, PLIMO_HEADLESS="1")),
    ("plimo on Xvfb", [os.path.join(build, "app", "plimo")], dict(base, DISPLAY=display)),
]
if peer:
    subjects.append(("GTK + WebKitGTK peer on Xvfb", [peer], dict(base, DISPLAY=display)))

results = {title: [] for title, _, _ in subjects}
for run in range(runs):
    for title, command, environment in subjects:
        home = os.path.join(work, "home-%d-%d" % (run, len(results[title])))
        results[title].append(measure(title, command, dict(environment, PLIMO_HOME=home)))

print("\n%-30s %22s %22s %22s" % ("over %d s, %d run(s)" % (seconds, runs), "CPU % own (min / med)",
                                   "CPU % tree (min / med)", "wake-ups/s (min / med)"))
for title, rows in results.items():
    columns = ["%9.3f / %9.3f" % (min(values), statistics.median(values)) for values in zip(*rows)]
    print("%-30s %22s %22s %22s" % (title, *columns))
print("goal: plimo headless at most 0.200 % of a core")
PY
