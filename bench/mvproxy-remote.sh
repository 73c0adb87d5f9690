#!/usr/bin/env bash
# The video proxy's remote mode against lighttpd on 127.0.0.1, with one
# 200 MB file: curl straight from lighttpd, curl through the test page's
# address with a cold cache (a new proxy and an empty cache folder), and
# the same address again once the cache is complete. Each is taken ROUNDS
# times and given as MB/s and time to the first byte, min and median.
# Goals: cold at least 0.5 x direct, warm at least 0.8 x direct, a cold
# first byte within 20 ms of the direct one. Then the side-file writes seen
# during the cold runs against what the 3 s rule allows, and the proxy's
# resident memory at start and at most, which should stay flat.
# Usage: bench/mvproxy-remote.sh [BUILD_DIR]
# Environment: ROUNDS (default 3).
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
rounds="${ROUNDS:-3}"
work="$(mktemp -d)"
lighttpd_pid=""
proxy_pid=""
watcher_pid=""
fetch_pid=""

# Ends one process this script started: TERM, up to 5 s, then KILL.
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  set +e
  { exec 3>&-; } 2>/dev/null
  stop "$fetch_pid"
  stop "$watcher_pid"
  stop "$proxy_pid"
  stop "$lighttpd_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/root"
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/root/big.mp4"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work/root"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/lighttpd-error.log"
CONF
lighttpd -D -f "$work/lighttpd.conf" &
lighttpd_pid=$!
direct_url="http://127.0.0.1:$port/big.mp4"
for _ in $(seq 100); do curl -s -o /dev/null "$direct_url" -r 0-0 && break; sleep 0.1; done

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$proxy_pid/status"; }
# A new proxy over an empty cache folder; sets proxy_pid and base.
start_proxy() {
  rm -rf "$work/cache" "$work/proxy.in" "$work/proxy.url"
  mkdir -p "$work/cache"
  mkfifo "$work/proxy.in"
  "$build/bench/mv_proxy_serve" --remote "$direct_url" "$work/cache" < "$work/proxy.in" > "$work/proxy.url" &
  proxy_pid=$!
  exec 3> "$work/proxy.in"
  for _ in $(seq 100); do [ -s "$work/proxy.url" ] && break; sleep 0.1; done
  base="$(head -n 1 "$work/proxy.url")"
  [ -n "$base" ] || { echo "the proxy printed no address" >&2; exit 1; }
}
# Closing its input ends the proxy; one that does not end is stopped.
end_proxy() {
  exec 3>&-
  for _ in $(seq 50); do
    kill -0 "$proxy_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop "$proxy_pid"
  proxy_pid=""
}
# "MB/s first-byte-ms seconds" of one whole download, into $work/fetched.
# curl runs as a job of this shell, so an interruption stops it at once.
fetch() {
  curl -sf -o "$work/got.mp4" -w '%{speed_download} %{time_starttransfer} %{time_total}\n' "$1" > "$work/curl.out" &
  fetch_pid=$!
  wait "$fetch_pid"
  fetch_pid=""
  awk '{ printf "%.1f %.2f %.2f\n", $1 / 1048576, $2 * 1000, $3 }' "$work/curl.out" > "$work/fetched"
  cmp -s "$work/root/big.mp4" "$work/got.mp4" || { echo "$1 served other bytes" >&2; exit 1; }
}
# Every new side file (a write renames a new one into place) as one line.
# Its pause is a job it ends with itself, so stopping it leaves nothing behind.
watch_side_file() {
  local last="" now
  trap 'kill $! 2>/dev/null; exit 0' TERM
  while :; do
    now=$(stat -c %i "$work/cache/info_big.mp4.info" 2>/dev/null || true)
    if [ -n "$now" ] && [ "$now" != "$last" ]; then echo "$now"; last=$now; fi
    sleep 0.02 & wait $!
  done
}
min_median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf "%-6s %-7s %10s %14s\n" "round" "run" "MB/s" "first byte ms"
: > "$work/direct" ; : > "$work/cold" ; : > "$work/warm"
: > "$work/direct.ttfb" ; : > "$work/cold.ttfb"
writes=0
allowed=0
memory=()
for round in $(seq "$rounds"); do
  fetch "$direct_url"
  read -r mbs ttfb _ < "$work/fetched"
  printf "%-6s %-7s %10s %14s\n" "$round" direct "$mbs" "$ttfb"
  echo "$mbs" >> "$work/direct"; echo "$ttfb" >> "$work/direct.ttfb"

  start_proxy
  rss_start=$(rss_kb)
  address="$(curl -sf "$base/testmv" | tr -d '\r')"
  watch_side_file > "$work/writes" &
  watcher_pid=$!
  fetch "$address"
  read -r mbs ttfb seconds < "$work/fetched"
  sleep 0.2
  stop "$watcher_pid"
  watcher_pid=""
  printf "%-6s %-7s %10s %14s\n" "$round" cold "$mbs" "$ttfb"
  echo "$mbs" >> "$work/cold"; echo "$ttfb" >> "$work/cold.ttfb"
  writes=$((writes + $(wc -l < "$work/writes")))
  # One at the head, one each 3 s while bytes come, one at the end.
  allowed=$((allowed + 2 + $(awk -v s="$seconds" 'BEGIN { print int(s / 3) }')))

  fetch "$address"
  read -r mbs ttfb _ < "$work/fetched"
  printf "%-6s %-7s %10s %14s\n" "$round" warm "$mbs" "$ttfb"
  echo "$mbs" >> "$work/warm"
  [ "$(curl -sf "$base/testmv" | tr -d '\r')" = "$work/cache/big.mp4" ] ||
    echo "the test page did not answer the complete cache's path" >&2
  memory+=("$rss_start/$(rss_kb)")
  end_proxy
done

read -r direct_low direct_mid < <(min_median < "$work/direct")
read -r cold_low cold_mid < <(min_median < "$work/cold")
read -r warm_low warm_mid < <(min_median < "$work/warm")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "direct MB/s: min $direct_low, median $direct_mid"
echo "cold MB/s: min $cold_low, median $cold_mid; median ratio to direct $(ratio "$cold_mid" "$direct_mid") (goal >= 0.50)"
echo "warm MB/s: min $warm_low, median $warm_mid; median ratio to direct $(ratio "$warm_mid" "$direct_mid") (goal >= 0.80)"
read -r dt_low dt_mid < <(min_median < "$work/direct.ttfb")
read -r ct_low ct_mid < <(min_median < "$work/cold.ttfb")
echo "first byte ms: direct min $dt_low, median $dt_mid; cold min $ct_low, median $ct_mid (goal: within 20 ms)"
echo "side-file writes during the cold runs: $writes (the 3 s rule allows $allowed)"
echo "proxy resident memory, kB at start/at the end of each round: ${memory[*]}"
