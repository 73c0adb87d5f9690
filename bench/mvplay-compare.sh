#!/usr/bin/env bash
# Plays one clip (30 s of 1280x720 H.264 at 30 fps with AAC, made with
# ffmpeg) on a virtual 1920x1080 display of its own, ROUNDS times each, the
# players taking turns within each round:
#   (a) plat::VideoPlayer in a 1280x720 window on the null sink
#       (build/bench/mv_playback_bench, which prints its own figures);
#   (o) the same from another build, BASELINE (its bench folder), when set:
#       an earlier version measured side by side;
#   (b) the video page of the 1000x690 main form under a transparent page,
#       on the null sink (BM_PageToTheEnd of build/bench/mv_page_bench,
#       which prints its own figures too; its process also shows the form);
#       left out with PAGE=0;
#   (c) ffplay -stats -autoexit -x 1280 -y 720 with SDL's dummy audio and software
#       rendering.
# For each run: the pictures shown per second (ffplay's from the pictures
# it dropped, "fd" in its status line), the CPU seconds of the player's
# process and of the X server over it, and the X server's minor page faults (a display server that takes fresh memory for every picture
# faults a few thousand times a second). Then for each player the median
# and range of the pictures per second, how many runs kept full rate
# (at least 29 of 30 pictures a second), and each round's CPU, player plus
# X server, against ffplay's of the same round (goal for (a): every run at
# full rate, at most 1.0).
# Usage: bench/mvplay-compare.sh [BUILD_DIR]
# Environment: ROUNDS (default 20), PAGE (default 1), BASELINE.
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
rounds="${ROUNDS:-20}"
page="${PAGE:-1}"
baseline="${BASELINE:-}"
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

# CPU seconds (user + system) and minor faults of a process, from /proc.
usage_of() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz, $10 }' "/proc/$1/stat"
}
# Runs the command; appends "pictures_per_s player_cpu xserver_cpu
# xserver_faults" to the file $1.
measure() {
  local into=$1 before after times rate
  shift
  before=$(usage_of "$xvfb_pid")
  times=$( { /usr/bin/time -f "%U %S" "$@" >"$work/out.txt" 2>"$work/err.txt"; } 2>&1; tail -n 1 "$work/err.txt" | tr "\r" "\n" | tail -n 1)
  after=$(usage_of "$xvfb_pid")
  # The column under shown_per_s, counted from the end of the table's rows.
  rate=$(awk '/^Benchmark/ { for (i = 1; i <= NF; ++i) if ($i == "shown_per_s") after = NF - i }
    /^BM_/ && after != "" { print $(NF - after) }' "$work/out.txt")
  if [ -z "$rate" ]; then  # ffplay: the clip's 900 pictures less those it dropped
    rate=$(tr '\r' '\n' <"$work/err.txt" | awk '/fd=/ { sub(/.*fd= */, ""); fd = $1 } END { print (900 - fd) / 30 }')
  fi
  awk -v t="$times" -v b="$before" -v a="$after" -v r="$rate" 'BEGIN {
    split(t, p, " "); split(b, x, " "); split(a, y, " ")
    printf "%.2f %.2f %.2f %d\n", r, p[1] + p[2], y[1] - x[1], y[2] - x[2] }' >>"$into"
  tail -n 1 "$into" | awk '{ printf "  %.2f pictures/s, CPU %.2f s + X server %.2f s, X faults %d\n", $1, $2, $3, $4 }'
}


runs="a"
[ -n "$baseline" ] && runs="$runs o"
[ "$page" = 1 ] && runs="$runs b"
runs="$runs c"
for run in $runs; do : >"$work/$run.txt"; done
for round in $(seq "$rounds"); do
  for run in $runs; do
    case $run in
      a)
        echo "round $round: (a) plat::VideoPlayer"
        measure "$work/a.txt" env PLIMO_AUDIO_SINK=null "$build/bench/mv_playback_bench" "$work/clip.mp4" \
          --benchmark_counters_tabular=true
        ;;
      o)
        echo "round $round: (o) plat::VideoPlayer of $baseline"
        measure "$work/o.txt" env PLIMO_AUDIO_SINK=null "$baseline/mv_playback_bench" "$work/clip.mp4" \
          --benchmark_counters_tabular=true
        ;;
      b)
        echo "round $round: (b) the video page of the main form"
        measure "$work/b.txt" env WEBKIT_DISABLE_DMABUF_RENDERER=1 "$build/bench/mv_page_bench" "$work/clip.mp4" \
          --benchmark_filter=BM_PageToTheEnd --benchmark_counters_tabular=true
        ;;
      c)
        echo "round $round: (c) ffplay"
        measure "$work/c.txt" env SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software \
          ffplay -v error -stats -autoexit -x 1280 -y 720 "$work/clip.mp4"
        ;;
    esac
  done
done

range() {  # median, min and max of the numbers on stdin
  sort -g | awk '{ v[NR] = $1 } END {
    printf "median %.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}

echo
echo "Over $rounds rounds:"
for run in $runs; do
  echo "  ($run) pictures/s $(cut -d' ' -f1 "$work/$run.txt" | range)," \
    "$(awk '$1 >= 29 { ++n } END { print n + 0 }' "$work/$run.txt") of $rounds runs at full rate;" \
    "CPU s: player $(cut -d' ' -f2 "$work/$run.txt" | range), X server $(cut -d' ' -f3 "$work/$run.txt" | range)," \
    "both $(awk '{ print $2 + $3 }' "$work/$run.txt" | range); X faults $(cut -d' ' -f4 "$work/$run.txt" | range)"
  echo "      pictures/s, run by run: $(cut -d' ' -f1 "$work/$run.txt" | tr '\n' ' ')"
done
# Each round's run against ffplay's of the same round.
echo "CPU, player plus X server, against ffplay (c) round by round:"
for run in $runs; do
  [ "$run" = c ] && continue
  echo "  ($run)/(c) $(paste -d' ' "$work/$run.txt" "$work/c.txt" | awk '{ print ($2 + $3) / ($6 + $7) }' | range)"
  echo "      run by run: $(paste -d' ' "$work/$run.txt" "$work/c.txt" | awk '{ printf "%.2f ", ($2 + $3) / ($6 + $7) }')"
done
echo "  goal for (a): every run at full rate, at most 1.0"
