#!/usr/bin/env bash
# Start-up to the main window's first painted frame: starts plimo RUNS times
# warm on Xvfb (in one home, made by a start before them), interleaved
# with the peer's starts, and prints the time from the exec to the map
# of each window it shows (the main window is mapped only once its page
# reported its first contentful paint), beside the same for the minimal
# GTK + WebKitGTK program of bench/idle-peer.c, once with its still page
# (its window shown at once) and once with plimo's start page from app/pages
# (its window shown at that page's first contentful paint, as plimo's is),
# and the time `plimo --version` takes. Goal: plimo at most 1.1 times the
# peer that shows the start page. Built and run by hand; it is not a test.
# Usage: bench/first-paint.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
[ -x "$build/app/plimo" ] || { echo "missing $build/app/plimo: build plimo first" >&2; exit 1; }

# shellcheck source=bench/desktop-session.sh
. "$root/bench/desktop-session.sh"
# shellcheck disable=SC2046
cc -O2 -o "$work/idle-peer" "$root/bench/idle-peer.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

start_xvfb

python3 - "$build" "$work" "$display" "$runs" "$root/app/pages/index.html" <<'PY'
import os, re, signal, statistics, subprocess, sys, time

build, work, display, runs, start_page = sys.argv[1:6]
runs = int(runs)


def version_ms():
    began = time.monotonic()
    subprocess.run([os.path.join(build, "app", "plimo"), "--version"], check=True, stdout=subprocess.DEVNULL)
    return (time.monotonic() - began) * 1000


def first_map(command, environment, wanted):
    """Milliseconds from the exec to the map of the first top-level window whose name holds `wanted`."""
    watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-display", display, "-root", "-event", "substructure"],
                               stdout=subprocess.PIPE, text=True, bufsize=1)
    time.sleep(0.3)  # xev selects its events before the program starts
    began = time.monotonic()
    program = subprocess.Popen(command, env=dict(environment, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = None
    mapping = False
    try:
        # A map shows as "MapNotify event, ..." and then "    event ROOT, window ID, override ...".
        for line in watcher.stdout:
            if time.monotonic() - began > 60:
                break
            if line.startswith("MapNotify"):
                mapping = True
                continue
            match = re.search(r"window (0x[0-9a-f]+), override", line) if mapping else None
            mapping = False
            if not match:
                continue
            at = (time.monotonic() - began) * 1000
            name = subprocess.run(["xprop", "-display", display, "-id", match.group(1), "WM_NAME"],
                                  capture_output=True, text=True).stdout
            if wanted in name:
                found = at
                break
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        watcher.kill()
        watcher.wait()
    return found


base = dict(os.environ, PLIMO_AUDIO_SINK="null")
versions = [version_ms() for _ in range(20)]
ours, peers, page_peers = [], [], []
# Warm: the first start makes the home, and its time is left out.
home = os.path.join(work, "home")
first_map([os.path.join(build, "app", "plimo")], dict(base, PLIMO_HOME=home), "plimo")
for run in range(runs):
    ours.append(first_map([os.path.join(build, "app", "plimo")], dict(base, PLIMO_HOME=home), "plimo"))
    peers.append(first_map([os.path.join(work, "idle-peer")], base, "idle-peer"))
    page_peers.append(first_map([os.path.join(work, "idle-peer"), "file://" + start_page], base, "idle-peer"))


def row(title, values):
    good = [v for v in values if v is not None]
    if not good:
        return "%-34s %s" % (title, "no window seen")
    return "%-34s %9.0f / %9.0f / %9.0f  (%d of %d)" % (title, min(good), statistics.median(good), max(good),
                                                        len(good), len(values))


print("%-34s %9s / %9s / %9s" % ("ms from exec", "min", "median", "max"))
print(row("plimo --version", versions))
print(row("plimo main window mapped", ours))
print(row("GTK + WebKitGTK peer window mapped", peers))
print(row("peer with the start page, painted", page_peers))
good = [(o, p) for o, p in zip(ours, page_peers) if o is not None and p is not None]
if good:
    ratios = sorted(o / p for o, p in good)
    print("plimo / peer with the start page: median %.2f (%.2f-%.2f, goal <= 1.1)" %
          (statistics.median(ratios), ratios[0], ratios[-1]))
PY
