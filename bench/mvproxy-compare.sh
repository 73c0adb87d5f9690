#!/usr/bin/env bash
# Serves one 200 MB file from the video proxy (a complete cache stream) and
# from nginx on 127.0.0.1 in one run, loads each with wrk at 1 and at 8
# connections for 10 s, and prints MB/s and requests per second of both
# with their ratio (goal: the proxy at least 0.8 of nginx), the time to the
# first byte, and the proxy's resident memory over the run, which should
# stay flat: the proxy buffers nothing of its own.
# Usage: bench/mvproxy-compare.sh [BUILD_DIR]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
work="$(mktemp -d)"
nginx_pid=""
proxy_pid=""
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/nginx"
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/root/big.mp4"
# nginx's worker drops to an unprivileged user, who must reach the file.
chmod -R a+rX "$work"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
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
  rm -f "$work/check.mp4"
done

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$proxy_pid/status"; }
# "requests/s MB/s" of one wrk run.
load() {
  local connections=$1 url=$2 threads=$(( $1 < 2 ? 1 : 2 ))
  wrk -t "$threads" -c "$connections" -d 10s "$url" | awk '
    /^Requests\/sec:/ { rps = $2 }
    /^Transfer\/sec:/ {
      v = $2; unit = substr(v, length(v) - 1); n = substr(v, 1, length(v) - 2)
      if (unit == "GB") n *= 1024; else if (unit == "KB") n /= 1024; else if (unit != "MB") n /= 1048576
      mbs = n
    }
    END { printf "%s %.1f\n", rps, mbs }'
}
ttfb() { curl -s -o /dev/null -r 0-65535 -w '%{time_starttransfer}' "$1"; }

rss_start=$(rss_kb)
( while kill -0 "$proxy_pid" 2>/dev/null; do rss_kb; sleep 0.5; done ) > "$work/rss.log" &
sampler=$!

printf "%-6s %-12s %12s %10s\n" "conns" "server" "requests/s" "MB/s"
for connections in 1 8; do
  read -r proxy_rps proxy_mbs < <(load "$connections" "$proxy_url")
  read -r nginx_rps nginx_mbs < <(load "$connections" "$nginx_url")
  printf "%-6s %-12s %12s %10s\n" "$connections" "proxy" "$proxy_rps" "$proxy_mbs"
  printf "%-6s %-12s %12s %10s\n" "$connections" "nginx" "$nginx_rps" "$nginx_mbs"
  awk -v p="$proxy_mbs" -v n="$nginx_mbs" -v c="$connections" \
    'BEGIN { printf "ratio proxy/nginx at %s: %.2f (goal >= 0.80)\n", c, (n > 0 ? p / n : 0) }'
done
kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null || true

printf "time to first byte: proxy %ss, nginx %ss\n" "$(ttfb "$proxy_url")" "$(ttfb "$nginx_url")"
rss_max=$(sort -n "$work/rss.log" | tail -n 1)
echo "proxy resident memory: ${rss_start} kB at start, ${rss_max} kB at most during the load"
