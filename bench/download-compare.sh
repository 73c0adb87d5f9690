#!/usr/bin/env bash
# Downloads one 200 MB file from lighttpd on 127.0.0.1 with plimo-download
# and with `curl -o` into the same file system in one run, and prints the
# MB/s of each, their ratio (goal: plimo at least 0.9 of curl) and the CPU
# seconds (user + system) per MB. Then runs the memory-per-task benchmark.
# Usage: bench/download-compare.sh [BUILD_DIR]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/out"
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work/root"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/error.log"
CONF
lighttpd -D -f "$work/lighttpd.conf" &
server_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"

# "wall cpu" of one run, in seconds.
measure() {
  local TIMEFORMAT='%R %U %S' times
  times=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$times"
}

read -r ours_wall ours_cpu < <(measure "$build/app/plimo-download" "$url" "$work/out/plimo.bin")
read -r curl_wall curl_cpu < <(measure curl -s -o "$work/out/curl.bin" "$url")
cmp -s "$work/root/big.bin" "$work/out/plimo.bin" || { echo "plimo-download wrote a different file" >&2; exit 1; }

awk -v ow="$ours_wall" -v oc="$ours_cpu" -v cw="$curl_wall" -v cc="$curl_cpu" 'BEGIN {
  printf "%-15s %10s %12s\n", "program", "MB/s", "cpu s/MB"
  printf "%-15s %10.1f %12.5f\n", "plimo-download", 200 / ow, oc / 200
  printf "%-15s %10.1f %12.5f\n", "curl", 200 / cw, cc / 200
  printf "ratio plimo/curl: %.2f (goal >= 0.90)\n", cw / ow
}'

"$build/bench/down_engine_memory_bench"
