#!/usr/bin/env bash
# Plays one clip (30 s of 1280x720 H.264 at 30 fps with AAC, made with
# ffmpeg) on a virtual 1920x1080 display of its own, ROUNDS times each:
#   (a) plat::VideoPlayer in a 1280x720 window on the null sink
#       (build/bench/mv_playback_bench, which prints its own figures);
#   (b) the video page of the 1000x690 main form under a transparent page,
#       on the null sink (BM_PageToTheEnd of build/bench/mv_page_bench,
#       which prints its own figures too; its process also shows the form);
#   (c) ffplay -autoexit -x 1280 -y 720 with SDL's dummy audio and software
#       rendering.
# For each run: the CPU seconds of the player's process and of the X server
# over it; then the minimum and median of each, and the ratios (a)/(c) and
# (b)/(c) of the player, of the X server and of both (goal for (a), player
# plus X server: at most 1.5).
# Usage: bench/mvplay-compare.sh [BUILD_DIR]
# Environment: ROUNDS (default 3).
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
rounds="${ROUNDS:-3}"
work="$(mktemp -d)"
xvfb_pid=""

cleanup() {
  set +e
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=30 \
  -f lavfi -i sine=frequency=440:duration=30 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"

# The display number comes back on a pipe once the server is ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 display <"$work/display"
export DISPLAY=":$display"

# CPU seconds (user + system) a process has used, from /proc.
cpu_of() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}
# Runs the command; prints "player_cpu xserver_cpu".
measure() {
  local x_before x_after times
  x_before=$(cpu_of "$xvfb_pid")
  times=$( { /usr/bin/time -f "%U %S" "$@" >"$work/out.txt" 2>"$work/err.txt"; } 2>&1; tail -n 1 "$work/err.txt")
  x_after=$(cpu_of "$xvfb_pid")
  awk -v t="$times" -v b="$x_before" -v a="$x_after" 'BEGIN { split(t, p, " "); printf "%.2f %.2f\n", p[1] + p[2], a - b }'
}

stats() {  # min and median of the numbers on stdin
  sort -g | awk '{ v[NR] = $1 } END { printf "min %.2f median %.2f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

: >"$work/a.txt"
: >"$work/b.txt"
: >"$work/c.txt"
for round in $(seq "$rounds"); do
  echo "round $round: (a) plat::VideoPlayer"
  measure "$build/bench/mv_playback_bench" "$work/clip.mp4" --benchmark_counters_tabular=true >>"$work/a.txt"
  grep -E 'BM_|shown' "$work/out.txt" || true
  echo "round $round: (b) the video page of the main form"
  WEBKIT_DISABLE_DMABUF_RENDERER=1 measure "$build/bench/mv_page_bench" "$work/clip.mp4" \
    --benchmark_filter=BM_PageToTheEnd --benchmark_counters_tabular=true >>"$work/b.txt"
  grep -E 'BM_|shown' "$work/out.txt" || true
  echo "round $round: (c) ffplay"
  SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software measure \
    ffplay -v error -autoexit -x 1280 -y 720 "$work/clip.mp4" >>"$work/c.txt"
done

echo
echo "CPU seconds over $rounds rounds (player, X server, both):"
for run in a b c; do
  awk '{ print $1 + $2 }' "$work/$run.txt" >"$work/$run-both.txt"
  echo "  ($run) player $(cut -d' ' -f1 "$work/$run.txt" | stats); X server $(cut -d' ' -f2 "$work/$run.txt" |
    stats); both $(stats <"$work/$run-both.txt")"
done
# Each round's run against ffplay's of the same round.
echo "Ratios against ffplay (c), round by round:"
for run in a b; do
  paste -d' ' "$work/$run.txt" "$work/c.txt" | awk '{ print $1 / $3 }' >"$work/$run-player.txt"
  paste -d' ' "$work/$run.txt" "$work/c.txt" | awk '{ print $2 / $4 }' >"$work/$run-xserver.txt"
  paste -d' ' "$work/$run.txt" "$work/c.txt" | awk '{ print ($1 + $2) / ($3 + $4) }' >"$work/$run-ratio.txt"
  echo "  ($run)/(c) player $(stats <"$work/$run-player.txt"); X server $(stats <"$work/$run-xserver.txt");" \
    "both $(stats <"$work/$run-ratio.txt")"
done
echo "  goal: (a)/(c), both, at most 1.5"
