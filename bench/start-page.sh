#!/usr/bin/env bash
# The start page as a user meets it, on a virtual display of its own with
# the main window shown, on a private session bus:
#  - the time from `plimo SONG` to the song's first frame in the WAV sink,
#    cold (each start in a new PLIMO_HOME) and warm (again in a home that
#    has been started before), beside ffmpeg's time to its first frame of
#    the same song into a WAV file;
#  - the CPU, in % of one core over 30 s while the song plays paced like a
#    device, of plimo, of its WebKit web and network processes and of the
#    X server, beside ffmpeg decoding the same song at its own pace.
# The first frame is the moment the WAV file grows past its header and the
# start-up sound ("login.wav", which the program plays at every start) that
# comes before the song. Prints minimum and median. Built and run by hand;
# it is not a test.
# Usage: bench/start-page.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-7}"
for needed in "$build/app/plimo" "$build/app/Resources/login.wav"; do
  [ -e "$needed" ] || { echo "missing $needed: build plimo first" >&2; exit 1; }
done

if [ -z "${START_PAGE_BENCH_SESSION:-}" ]; then
  exec env START_PAGE_BENCH_SESSION=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$runs"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60:sample_rate=44100" -ac 2 -c:a flac "$work/song.flac"

python3 - "$build" "$work" "$runs" <<'PY'
import os, signal, statistics, subprocess, sys, time, wave

build, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
plimo = os.path.join(build, "app", "plimo")
song = os.path.join(work, "song.flac")
header = 44
with wave.open(os.path.join(build, "app", "Resources", "login.wav")) as login:
    opening = login.getnframes() * login.getnchannels() * login.getsampwidth()
ticks = os.sysconf("SC_CLK_TCK")


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return 0


def wait_for_growth(path, beyond, began, process, limit=60):
    """Seconds from `began` until `path` holds more than `beyond` bytes."""
    while size(path) <= beyond:
        if process.poll() is not None:
            sys.exit("%s ended with status %s before its first frame" % (process.args[0], process.returncode))
        if time.monotonic() - began > limit:
            sys.exit("no first frame within %d s" % limit)
        time.sleep(0.001)
    return time.monotonic() - began


def main_window_shown():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    line = next((l for l in tree.splitlines() if "1000x690" in l), None)
    if line is None:
        return False
    window = line.split()[0]
    return "IsViewable" in subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout


def end(process):
    process.send_signal(signal.SIGTERM)
    if process.wait(timeout=60) != 0:
        sys.exit("%s ended with status %s on SIGTERM" % (process.args[0], process.returncode))


def start_plimo(home, sink):
    environment = dict(os.environ, PLIMO_HOME=home, PLIMO_AUDIO_SINK=sink)
    return subprocess.Popen([plimo, song], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def first_frame(home):
    """Seconds from the start of `plimo SONG` to the song's first frame, and
    to the main window being shown."""
    os.makedirs(home, exist_ok=True)
    played = os.path.join(work, "played.wav")
    if os.path.exists(played):
        os.remove(played)
    began = time.monotonic()
    process = start_plimo(home, "wav:" + played)
    try:
        frame = wait_for_growth(played, header + opening, began, process)
        # Looked for only after the first frame: xwininfo would slow the
        # start it measures.
        while not main_window_shown():
            if time.monotonic() - began > 60:
                sys.exit("the main window was not shown within 60 s")
            time.sleep(0.02)
        return frame, time.monotonic() - began
    finally:
        end(process)


def ffmpeg_first_frame():
    out = os.path.join(work, "ffmpeg.wav")
    if os.path.exists(out):
        os.remove(out)
    began = time.monotonic()
    process = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-i", song, out])
    seconds = wait_for_growth(out, header + 4096, began, process)
    process.wait()
    return seconds


def descendants(pid):
    found, children = [], {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except (FileNotFoundError, ProcessLookupError):
                pass
    waiting = list(children.get(pid, []))
    while waiting:
        child = waiting.pop()
        found.append(child)
        waiting.extend(children.get(child, []))
    return found


def comm(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def x_server():
    display = os.environ["DISPLAY"]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except (FileNotFoundError, ProcessLookupError):
            continue
        if argv and os.path.basename(argv[0]) == b"Xvfb" and display.encode() in argv:
            return int(entry)
    return None


def cpu_over(processes, seconds):
    """% of one core each of `processes` ({name: pid}) spent over `seconds`."""
    before = {name: cpu_seconds(pid) for name, pid in processes.items()}
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    return {name: 100 * (cpu_seconds(pid) - before[name]) / elapsed for name, pid in processes.items()}


def plimo_playing_cpu(home):
    played = os.path.join(work, "paced.wav")
    if os.path.exists(played):
        os.remove(played)
    began = time.monotonic()
    process = start_plimo(home, "wav:%s:realtime" % played)
    try:
        wait_for_growth(played, header + opening, began, process)
        time.sleep(5)  # past the page's start and the window's showing
        if not main_window_shown():
            sys.exit("the main window was not shown while the song played")
        processes = {"plimo": process.pid}
        for child in descendants(process.pid):
            name = comm(child)
            if name.startswith("WebKitWebProces"):
                processes["web process"] = child
            elif name.startswith("WebKitNetworkPr"):
                processes["network process"] = child
        server = x_server()
        if server:
            processes["X server"] = server
        written = size(played)
        figures = cpu_over(processes, 30)
        # A song that ended within the 30 s would leave an idle program.
        if size(played) - written < 29 * 44100 * 4:
            sys.exit("the song did not play on through the 30 s")
        return figures
    finally:
        end(process)


def ffmpeg_playing_cpu():
    process = subprocess.Popen(["ffmpeg", "-v", "error", "-re", "-i", song, "-f", "null", "-"])
    try:
        time.sleep(3)
        return cpu_over({"ffmpeg": process.pid}, 30)["ffmpeg"]
    finally:
        process.terminate()
        process.wait()


def line(name, figures, unit):
    digits = 0 if unit == "ms" else 2
    return "%-28s %8.*f %8.*f %s" % (name, digits, min(figures), digits, statistics.median(figures), unit)


cold = [first_frame(os.path.join(work, "cold-%d" % run)) for run in range(runs)]
warm_home = os.path.join(work, "cold-0")
warm = [first_frame(warm_home) for _ in range(runs)]
peer = [ffmpeg_first_frame() for _ in range(runs)]

print("%-28s %8s %8s" % ("`plimo SONG` to", "min", "median"))
print(line("first frame, cold", [1000 * f for f, _ in cold], "ms"))
print(line("first frame, warm (< 1000)", [1000 * f for f, _ in warm], "ms"))
print(line("window shown, cold", [1000 * s for _, s in cold], "ms"))
print(line("window shown, warm", [1000 * s for _, s in warm], "ms"))
print(line("ffmpeg SONG out.wav", [1000 * f for f in peer], "ms"))

cpu_runs = max(1, runs // 2)
playing = [plimo_playing_cpu(warm_home) for _ in range(cpu_runs)]
peer_cpu = [ffmpeg_playing_cpu() for _ in range(cpu_runs)]
print()
print("%-28s %8s %8s" % ("CPU while a song plays, 30 s", "min", "median"))
for name in playing[0]:
    print(line(name + (" (goal < 2 %)" if name in ("plimo", "web process") else ""),
               [run[name] for run in playing if name in run], "% of a core"))
print(line("ffmpeg -re SONG -f null", peer_cpu, "% of a core"))
PY
