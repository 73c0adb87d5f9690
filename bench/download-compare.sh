#!/usr/bin/env bash
# Downloads one 200 MB file from lighttpd on 127.0.0.1 with plimo-download
# and with `curl -o` into the same file system, RUNS times each in turns
# (default 5), and prints the best and the median MB/s of each, their ratios
# (goal: plimo at least 0.9 of curl) and the CPU seconds (user + system) per
# MB. Then the peak resident size of each while every write waits 5 ms
# (strace injects the delay), the HTTP protocol's benchmark (range blocks,
# goal at least 0.8 of curl, beside curl in the same run) and the
# memory-per-task one.
# Usage: bench/download-compare.sh [BUILD_DIR] [RUNS]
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

runs="${2:-5}"
: > "$work/times"
for _ in $(seq "$runs"); do
  # A fresh file each time: a download resumes into one that exists.
  rm -f "$work/out/"*
  echo "plimo $(measure "$build/app/plimo-download" "$url" "$work/out/plimo.bin")" >> "$work/times"
  cmp -s "$work/root/big.bin" "$work/out/plimo.bin" || { echo "plimo-download wrote a different file" >&2; exit 1; }
  echo "curl $(measure curl -s -o "$work/out/curl.bin" "$url")" >> "$work/times"
done

# Lines "program wall cpu"; best and median of each program's runs.
sort -k1,1 -k2,2n "$work/times" | awk '
  { wall[$1, ++n[$1]] = $2; cpu[$1] += $3 }
  END {
    printf "%-15s %10s %10s %12s\n", "program", "best MB/s", "median", "cpu s/MB"
    for (p in n) {
      best[p] = wall[p, 1]
      k = n[p]; median[p] = k % 2 ? wall[p, (k + 1) / 2] : (wall[p, k / 2] + wall[p, k / 2 + 1]) / 2
    }
    printf "%-15s %10.1f %10.1f %12.5f\n", "plimo-download", 200 / best["plimo"], 200 / median["plimo"], cpu["plimo"] / n["plimo"] / 200
    printf "%-15s %10.1f %10.1f %12.5f\n", "curl", 200 / best["curl"], 200 / median["curl"], cpu["curl"] / n["curl"] / 200
    printf "ratio plimo/curl: best %.2f, median %.2f (goal >= 0.90)\n", best["curl"] / best["plimo"], median["curl"] / median["plimo"]
  }'

# Peak resident kB of one run; with a system call named in $1 (not "none")
# each call of it first waits 5 ms, as on a slow USB disk or network share.
peak() {
  local call="$1"
  shift
  if [ "$call" != none ]; then
    set -- strace -f -qq -o /dev/null -e trace="$call" -e inject="$call":delay_enter=5ms "$@"
  fi
  /usr/bin/time -o "$work/rss" -f %M "$@" > /dev/null 2>&1
  cat "$work/rss"
}
# What a download holds stays bounded whatever the disk's speed: 32 MiB with
# every write delayed, beside curl delayed alike and beside no delay.
head -c $((32 * 1024 * 1024)) "$work/root/big.bin" > "$work/root/slow.bin"
slow="http://127.0.0.1:$port/slow.bin"
rm -f "$work/out/"*
plimo_slow=$(peak pwrite64 "$build/app/plimo-download" "$slow" "$work/out/plimo.bin")
cmp -s "$work/root/slow.bin" "$work/out/plimo.bin" || { echo "plimo-download wrote a different file" >&2; exit 1; }
rm -f "$work/out/"*
plimo_fast=$(peak none "$build/app/plimo-download" "$slow" "$work/out/plimo.bin")
curl_slow=$(peak write curl -s -o "$work/out/curl.bin" "$slow")
printf "peak resident kB, every write 5 ms late: plimo-download %d (%d undelayed), curl %d\n" \
  "$plimo_slow" "$plimo_fast" "$curl_slow"

"$build/bench/down_protocol_http_bench" --benchmark_counters_tabular=true

"$build/bench/down_engine_memory_bench"
