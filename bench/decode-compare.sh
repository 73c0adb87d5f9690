#!/usr/bin/env bash
# Decodes a generated 5-minute FLAC and MP3 with plimo-play (untimed null
# sink) and with `ffmpeg -f null` in one run, and prints the wall and CPU
# (user + system) times of each whole program and their ratios.
# Usage: bench/decode-compare.sh [BUILD_DIR]
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=300" -ac 2 "$work/long.flac"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=300" -ac 2 -b:a 192k "$work/long.mp3"

# "wall cpu" of one run, in seconds.
measure() {
  local TIMEFORMAT='%R %U %S' times
  times=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$times"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf "%-5s %10s %10s %10s %10s %7s %7s\n" file "plimo wall" "plimo cpu" "ff wall" "ff cpu" "wall x" "cpu x"
for file in long.flac long.mp3; do
  read -r ours_wall ours_cpu < <(PLIMO_AUDIO_SINK=null:untimed measure "$build/app/plimo-play" "$work/$file")
  read -r ff_wall ff_cpu < <(measure ffmpeg -v error -i "$work/$file" -f null -)
  printf "%-5s %9.3fs %9.3fs %9.3fs %9.3fs %7s %7s\n" "${file#long.}" "$ours_wall" "$ours_cpu" "$ff_wall" "$ff_cpu" \
    "$(ratio "$ours_wall" "$ff_wall")" "$(ratio "$ours_cpu" "$ff_cpu")"
done
