#!/usr/bin/env bash
# Serves one 200 MB file from the video proxy (a complete cache stream) and
# from nginx on 127.0.0.1 in one run and loads each with wrk at 1 and at 8
# connections: whole files, and 64 KiB ranges at random offsets. The proxy
# closes the connection after every answer, as the player expects; nginx is
# asked to do the same ("Connection: close"), so both pay for one connection
# per request. On ranges nginx is also loaded with keep-alive, which the
# proxy does not offer: the proxy's figure is set beside that one too. nginx
# runs NGINX_WORKERS worker processes, as the proxy serves on more than one
# thread. Each figure is taken ROUNDS times, proxy and nginx alternating;
# each ratio proxy/nginx (goal: at least 0.8) is given as its minimum and
# median. Then the time to the first byte and the proxy's resident memory
# over the run, which should stay flat: the proxy buffers nothing of its own.
# Usage: bench/mvproxy-compare.sh [BUILD_DIR]
# Environment: ROUNDS (default 3), SECONDS_PER_RUN (default 10),
# NGINX_WORKERS (default 2), LOADS (default "whole ranges"), CONNECTIONS
# (default "1 8"), REMOTE (default 1; 0 leaves out bench/mvproxy-remote.sh).
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
rounds="${ROUNDS:-3}"
seconds="${SECONDS_PER_RUN:-10}"
nginx_workers="${NGINX_WORKERS:-2}"
read -r -a loads <<< "${LOADS:-whole ranges}"
read -r -a connection_counts <<< "${CONNECTIONS:-1 8}"
work="$(mktemp -d)"
nginx_pid=""
proxy_pid=""
sampler_pid=""
load_pid=""

# Ends one process this script started: TERM, up to 5 s for it to go, then
# KILL (with the children it leaves, such as nginx's workers).
stop() {
  local pid=$1 children
  [ -n "$pid" ] || return 0
  children=$(pgrep -P "$pid" || true)
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" $children 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  set +e
  { exec 3>&-; } 2>/dev/null
  stop "$load_pid"
  stop "$sampler_pid"
  stop "$proxy_pid"
  stop "$nginx_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/root" "$work/nginx"
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/root/big.mp4"
# nginx's worker drops to an unprivileged user, who must reach the file.
chmod -R a+rX "$work"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes $nginx_workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/root;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx.conf" &
nginx_pid=$!
nginx_url="http://127.0.0.1:$port/big.mp4"

mkfifo "$work/proxy.in"
"$build/bench/mv_proxy_serve" "$work/root/big.mp4" < "$work/proxy.in" > "$work/proxy.url" &
proxy_pid=$!
exec 3> "$work/proxy.in"
for _ in $(seq 100); do [ -s "$work/proxy.url" ] && curl -s -o /dev/null "$nginx_url" && break; sleep 0.1; done
proxy_url="$(head -n 1 "$work/proxy.url")"
[ -n "$proxy_url" ] || { echo "the proxy printed no address" >&2; exit 1; }

for server in "$proxy_url" "$nginx_url"; do
  curl -sf -o "$work/check.mp4" "$server" || { echo "$server did not serve the file" >&2; exit 1; }
  cmp -s "$work/root/big.mp4" "$work/check.mp4" || { echo "$server served other bytes" >&2; exit 1; }
  curl -sf -r 1000000-1065535 -o "$work/check.mp4" "$server"
  cmp -s <(tail -c +1000001 "$work/root/big.mp4" | head -c 65536) "$work/check.mp4" ||
    { echo "$server served another range" >&2; exit 1; }
  rm -f "$work/check.mp4"
done

# One 64 KiB range at a random 64 KiB boundary of the file per request.
cat > "$work/ranges.lua" <<'LUA'
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end
function init(args)
  math.randomseed(os.time() * 100 + id)
end
local blocks = 200 * 1024 * 1024 / 65536
request = function()
  local at = math.random(0, blocks - 1) * 65536
  wrk.headers["Range"] = "bytes=" .. at .. "-" .. (at + 65535)
  return wrk.format()
end
LUA

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$proxy_pid/status"; }
# "requests/s MB/s" of one wrk run into $work/load: connections, url, then
# wrk's options. wrk runs as a job of this shell, so an interruption stops
# it at once (a trap waits for a command in the foreground, not for wait).
load() {
  local connections=$1 url=$2 threads=$(( $1 < 2 ? 1 : 2 ))
  shift 2
  wrk -t "$threads" -c "$connections" -d "${seconds}s" "$@" "$url" > "$work/wrk.out" &
  load_pid=$!
  wait "$load_pid"
  load_pid=""
  awk '
    /^Requests\/sec:/ { rps = $2 }
    /^Transfer\/sec:/ {
      v = $2; unit = substr(v, length(v) - 1); n = substr(v, 1, length(v) - 2)
      if (unit == "GB") n *= 1024; else if (unit == "KB") n /= 1024; else if (unit != "MB") n /= 1048576
      mbs = n
    }
    END { printf "%s %.1f\n", rps, mbs }' "$work/wrk.out" > "$work/load"
}
# Minimum and median of the numbers on standard input.
min_median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v p="$1" -v n="$2" 'BEGIN { printf "%.3f\n", (n > 0 ? p / n : 0) }'; }
ttfb() { curl -s -o /dev/null -r 0-65535 -w '%{time_starttransfer}' "$1"; }

rss_start=$(rss_kb)
# Its pause is a job it ends with itself, so stopping it leaves nothing behind.
(
  trap 'kill $! 2>/dev/null; exit 0' TERM
  while kill -0 "$proxy_pid" 2>/dev/null; do rss_kb; sleep 0.5 & wait $!; done
) > "$work/rss.log" &
sampler_pid=$!

close=(-H "Connection: close")
ranges=(-s "$work/ranges.lua")
printf "%-7s %-6s %-5s %-16s %12s %10s\n" "round" "load" "conns" "server" "requests/s" "MB/s"
summary=()
for mode in "${loads[@]}"; do
  for connections in "${connection_counts[@]}"; do
    : > "$work/ratios"
    : > "$work/kept_ratios"
    for round in $(seq "$rounds"); do
      if [ "$mode" = whole ]; then
        load "$connections" "$proxy_url"
        read -r proxy_rps proxy_mbs < "$work/load"
        load "$connections" "$nginx_url" "${close[@]}"
        read -r nginx_rps nginx_mbs < "$work/load"
      else
        load "$connections" "$proxy_url" "${ranges[@]}"
        read -r proxy_rps proxy_mbs < "$work/load"
        load "$connections" "$nginx_url" "${ranges[@]}" "${close[@]}"
        read -r nginx_rps nginx_mbs < "$work/load"
        load "$connections" "$nginx_url" "${ranges[@]}"
        read -r kept_rps kept_mbs < "$work/load"
      fi
      printf "%-7s %-6s %-5s %-16s %12s %10s\n" "$round" "$mode" "$connections" "proxy" "$proxy_rps" "$proxy_mbs"
      printf "%-7s %-6s %-5s %-16s %12s %10s\n" "$round" "$mode" "$connections" "nginx" "$nginx_rps" "$nginx_mbs"
      if [ "$mode" = ranges ]; then
        printf "%-7s %-6s %-5s %-16s %12s %10s\n" "$round" "$mode" "$connections" "nginx keep-alive" \
          "$kept_rps" "$kept_mbs"
      fi
      ratio "$proxy_mbs" "$nginx_mbs" >> "$work/ratios"
      [ "$mode" = ranges ] && ratio "$proxy_mbs" "$kept_mbs" >> "$work/kept_ratios"
    done
    read -r low middle < <(min_median < "$work/ratios")
    summary+=("$(printf "ratio proxy/nginx, %-6s at %s: min %s, median %s (goal >= 0.80)" \
      "$mode" "$connections" "$low" "$middle")")
    if [ "$mode" = ranges ]; then
      read -r low middle < <(min_median < "$work/kept_ratios")
      summary+=("$(printf "ratio proxy/nginx keep-alive, %-6s at %s: min %s, median %s (goal >= 0.80)" \
        "$mode" "$connections" "$low" "$middle")")
    fi
  done
done
stop "$sampler_pid"
sampler_pid=""

printf "%s\n" "${summary[@]}"
printf "time to first byte: proxy %ss, nginx %ss\n" "$(ttfb "$proxy_url")" "$(ttfb "$nginx_url")"
rss_max=$(sort -n "$work/rss.log" | tail -n 1)
echo "proxy resident memory: ${rss_start} kB at start, ${rss_max} kB at most during the load"

# Remote mode: the test video fetched from lighttpd into the proxy's cache.
if [ "${REMOTE:-1}" != 0 ]; then "$(dirname "$0")/mvproxy-remote.sh" "$build"; fi
