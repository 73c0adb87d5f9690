#!/usr/bin/env bash
# Decodes a generated 5-minute FLAC and MP3 with plimo-play (untimed null
# sink) and with `ffmpeg -f null` in one run, and prints the times and ratio.
# Usage: bench/decode-compare.sh [BUILD_DIR]
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=300" -ac 2 "$work/long.flac"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=300" -ac 2 -b:a 192k "$work/long.mp3"

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

printf "%-6s %12s %12s %8s\n" file plimo-play ffmpeg ratio
for file in long.flac long.mp3; do
  ours=$(PLIMO_AUDIO_SINK=null:untimed seconds "$build/app/plimo-play" "$work/$file")
  theirs=$(seconds ffmpeg -v error -i "$work/$file" -f null -)
  printf "%-6s %11.3fs %11.3fs %8.2f\n" "${file#long.}" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
done
