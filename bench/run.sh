#!/usr/bin/env bash
# Benchmarks the release build of player-127-ferrovane against nginx (one
# worker), lighttpd, a minimal blocking C loop (bench/c_loop.c, page only) and
# Python's http.server, in one run, on the same files and URLs, on 127.0.0.1
# only, and prints a table with the ratios to nginx and to the C loop. See
# bench/README.md.
#
#   bench/run.sh [--quick] [--keep-results FILE]
#
# --quick shortens every wrk run to 1 s and takes fewer samples (for trying
# the script out; the table in the README comes from a full run).
# --keep-results copies the raw measurements (key, server, value) to FILE.
#
# The server under test runs on one CPU and the clients on others (taskset);
# FERROVANE_BENCH_SERVER_CPU and FERROVANE_BENCH_CLIENT_CPUS choose them.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3 # Debian's, standard library only
HELP="$PY $ROOT/bench/helpers.py"
WRK_SECONDS=3
WRK_ROUNDS=4
SYS_CONNS="1 16 64" # connections of the runs that count system calls
FILE_ROUNDS=10 # the servers differ by less than one turn does from the next
TTFB_RUNS=7
DURING_RUNS=3
LAT_RUNS=21
IDLE_ROUNDS=2
START_RUNS=7
KEEP=""
ARGS=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --quick) WRK_SECONDS=1 WRK_ROUNDS=1 SYS_CONNS="1 16" FILE_ROUNDS=1 TTFB_RUNS=3 DURING_RUNS=1 LAT_RUNS=11 IDLE_ROUNDS=1 START_RUNS=3 ;;
    --keep-results) KEEP=$2; shift ;;
    *) echo "usage: $0 [--quick] [--keep-results FILE]" >&2; exit 2 ;;
  esac
  shift
done

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
log() { printf '== %4ss %s\n' "$SECONDS" "$*" >&2; }

# ---- tools -------------------------------------------------------------------
# nginx's and lighttpd's packages start a system service on install unless
# told not to; a policy-rc.d that answers 101 forbids it. Any nginx or
# lighttpd that still appears during the install is stopped by its id, and
# only if it was not running before.
install_tools() {
  local missing=()
  [ -x /usr/sbin/nginx ] || missing+=(nginx)
  [ -x /usr/sbin/lighttpd ] || missing+=(lighttpd)
  command -v wrk >/dev/null || missing+=(wrk)
  command -v cc >/dev/null || missing+=(gcc)
  command -v curl >/dev/null || missing+=(curl)
  [ -x "$PY" ] || missing+=(python3)
  [ ${#missing[@]} -eq 0 ] && return
  log "installing ${missing[*]}"
  local before policy=/usr/sbin/policy-rc.d made_policy=""
  before=$(pgrep -x 'nginx|lighttpd' || true)
  if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee $policy >/dev/null
    as_root chmod 755 $policy
    made_policy=1
  fi
  local ok=0
  as_root env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 timeout 900 \
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >&2 ||
    { as_root timeout 600 apt-get -o DPkg::Lock::Timeout=600 update -q >&2 &&
      as_root env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 timeout 900 \
        apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >&2; } ||
    ok=1
  [ -n "$made_policy" ] && as_root rm -f $policy
  local p
  for p in $(pgrep -x 'nginx|lighttpd' || true); do
    if ! grep -qx "$p" <<<"$before"; then
      log "stopping $(cat "/proc/$p/comm" 2>/dev/null) $p started by the package install"
      as_root kill "$p" || true
    fi
  done
  [ $ok = 0 ] || { echo "could not install ${missing[*]}" >&2; exit 1; }
}
# The whole run is bounded: once the tools are there, re-run under timeout,
# so a hung step can never leave the machine busy (TERM reaches the EXIT trap
# below). As root it also runs in a network namespace of its own, with only
# its loopback, so no other work on the machine reaches what it starts; each
# server then gets a namespace of its own as well (see `start`).
if [ -z "${FERROVANE_BENCH_BOUNDED:-}" ]; then
  install_tools
  export FERROVANE_BENCH_BOUNDED=1
  if [ "$(id -u)" = 0 ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
    export FERROVANE_BENCH_NETNS=1
    exec timeout -s TERM 1800 unshare --net -- bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "${ARGS[@]}"
  fi
  exec timeout -s TERM 1800 "$0" "${ARGS[@]}"
fi
BEGAN=$(date +%s)
NGINX=/usr/sbin/nginx
LIGHTTPD=/usr/sbin/lighttpd

# ---- build -------------------------------------------------------------------
log "building the release program in build/bench"
timeout 600 cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
timeout 900 cmake --build "$ROOT/build/bench" -j "$(nproc)" >/dev/null
OURS=$ROOT/build/bench/player-127-ferrovane

# ---- scratch tree and cleanup ----------------------------------------------
TMP=$(mktemp -d /tmp/ferrovane-bench.XXXXXX)
chmod 755 "$TMP" # nginx's worker runs as nobody and must read the files
PIDS=()           # every server this script started, by process id
IDLE_PID=""       # the holder of idle connections, while it runs
TRACE_PID=""      # the system call counter, while it runs
cleanup() {
  local p
  for p in $TRACE_PID "${PIDS[@]}" $IDLE_PID; do stop_pid "$p"; done
  rm -rf "$TMP"
}
# TERM, then KILL after 5 s; the servers are this shell's children, so `wait`
# reaps them (a zombie would still answer kill -0).
alive() { [ -e "/proc/$1" ] && ! grep -q '^[^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
stop_pid() {
  local p=$1 i
  if alive "$p"; then
    kill -TERM "$p" 2>/dev/null || true
    for i in $(seq 50); do alive "$p" || break; sleep 0.1; done
    alive "$p" && kill -KILL "$p" 2>/dev/null
  fi
  wait "$p" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

log "building the C loop"
timeout 60 cc -O2 -Wall -o "$TMP/c_loop" "$ROOT/bench/c_loop.c"

# The server under test gets one CPU, the clients (wrk, curl, the helpers)
# up to four others.
read -r SERVER_CPU CLIENT_CPUS < <($HELP cpus)
SERVER_CPU=${FERROVANE_BENCH_SERVER_CPU:-$SERVER_CPU}
CLIENT_CPUS=${FERROVANE_BENCH_CLIENT_CPUS:-$CLIENT_CPUS}
PIN=(taskset -c "$SERVER_CPU")
CLIENT=(taskset -c "$CLIENT_CPUS")
CLIENT_COUNT=$("${CLIENT[@]}" nproc)
CHELP="${CLIENT[*]} $HELP" # a helper that acts as a client

WWW=$TMP/www # what every server serves, under the same URLs
mkdir -p "$WWW/skins" "$WWW/library" "$TMP/bin"
# The program opens a browser at start; this one does nothing.
printf '#!/bin/sh\nexit 0\n' >"$TMP/bin/xdg-open"
chmod 755 "$TMP/bin/xdg-open"
RESULTS=$TMP/results.tsv
: >"$RESULTS"
put() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$RESULTS"; }
# One field of a JSON object; a list comes out one value a line.
json() {
  $PY -c 'import json,sys; v=json.loads(sys.argv[1])[sys.argv[2]]; print(*(v if isinstance(v, list) else [v]), sep="\n")' "$1" "$2"
}

# Real random bytes (not sparse), written once; read back once so that every
# server reads them from the page cache and no run measures the disk. The
# larger files are made of the 100 MB one, which is quicker than /dev/urandom.
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg) # other work on the machine shows here
log "creating the files"
LIB=$WWW/library
head -c 100000000 /dev/urandom >"$LIB/bench-100mb.mp3"
head -c 1000000 "$LIB/bench-100mb.mp3" >"$LIB/bench-1mb.mp3"
head -c 10000000 "$LIB/bench-100mb.mp3" >"$LIB/bench-10mb.mp3"
for i in $(seq 10); do cat "$LIB/bench-100mb.mp3"; done >"$LIB/bench-1000mb.mp3"
cat "$LIB/"*.mp3 >/dev/null
FILE_SIZES=(1 10 100 1000) # MB, 10^6 bytes

# ---- starting and stopping servers ------------------------------------------
# Each *_cmd sets CMD to a server's command line, pinned to the server's CPU.
ours_cmd() { CMD=("${PIN[@]}" env "MP3_LIBRARY_DIR=$WWW/library" "PATH=$TMP/bin:$PATH" "$OURS" --port "$1"); }
# nginx with Debian's shipped http defaults (sendfile and tcp_nopush on);
# "nginx-nosf" is the same with sendfile off, to show what sendfile is worth
# on the files. Each instance has a directory of its own.
nginx_conf() { # dir port sendfile -> nginx.conf on stdout
  cat <<EOT
worker_processes 1;
daemon off;
master_process on;
pid $1/nginx.pid;
error_log $1/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile $3;
  tcp_nopush on;
  types { text/html html; image/jpeg jpg; audio/mpeg mp3; }
  default_type application/octet-stream;
  charset utf-8;
  client_body_temp_path $1/body;
  proxy_temp_path $1/proxy;
  fastcgi_temp_path $1/fastcgi;
  uwsgi_temp_path $1/uwsgi;
  scgi_temp_path $1/scgi;
  server {
    listen 127.0.0.1:$2;
    root $WWW;
    location / { try_files /index.html =404; }
    location /skins/ { }
    location /library/ { }
  }
}
EOT
}
nginx_cmd() { CMD=("${PIN[@]}" "$NGINX" -p "$1/" -c "$1/nginx.conf" -e "$1/error.log"); }
# lighttpd with its defaults (one process, sendfile, no access log); any
# path that is not a file gives the page, as with nginx.
lighttpd_conf() { # dir port -> lighttpd.conf on stdout
  cat <<EOT
server.document-root = "$WWW"
server.bind = "127.0.0.1"
server.port = $2
server.errorlog = "$1/error.log"
server.modules = ( "mod_rewrite" )
url.rewrite-if-not-file = ( "" => "/index.html" )
mimetype.assign = ( ".html" => "text/html; charset=utf-8", ".jpg" => "image/jpeg", ".mp3" => "audio/mpeg" )
EOT
}
lighttpd_cmd() { CMD=("${PIN[@]}" "$LIGHTTPD" -D -f "$1/lighttpd.conf"); }
# The C loop sends our own answer to "/" (head and body), taken below.
cloop_cmd() { CMD=("${PIN[@]}" "$TMP/c_loop" "$1" "$TMP/page-answer.http"); }
python_cmd() { CMD=("${PIN[@]}" "$PY" -m http.server --bind 127.0.0.1 "$1"); }

declare -A PORT_OF MAIN_OF SERVE_OF # by server name: port, started id, serving id
# With namespaces, each server gets a network namespace of its own (only its
# loopback) and its clients enter it: the kernel's count of listen-queue
# overflows is then the server's alone. Clients that wrk leaves behind keep
# retrying their handshakes for seconds after a run, so in a shared
# namespace one server's drops land on the runs of the next.
NS=()
[ -n "${FERROVANE_BENCH_NETNS:-}" ] && NS=(unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh)
in_ns() { # server command...: runs the command in the server's namespace
  local s=$1
  shift
  if [ -n "${FERROVANE_BENCH_NETNS:-}" ]; then nsenter --net="/proc/${MAIN_OF[$s]}/ns/net" "$@"; else "$@"; fi
}
# start NAME. The serving id is nginx's one worker (the process whose memory
# and CPU time are read), the started process for the others.
start() {
  local name=$1 pid port dir
  port=$($HELP freeport)
  case $name in
    ferrovane) ours_cmd "$port" ;;
    nginx | nginx-nosf)
      dir=$TMP/$name
      mkdir -p "$dir"
      nginx_conf "$dir" "$port" "$([ "$name" = nginx ] && echo on || echo off)" >"$dir/nginx.conf"
      nginx_cmd "$dir"
      ;;
    lighttpd)
      dir=$TMP/$name
      mkdir -p "$dir"
      lighttpd_conf "$dir" "$port" >"$dir/lighttpd.conf"
      lighttpd_cmd "$dir"
      ;;
    cloop) cloop_cmd "$port" ;;
    python) python_cmd "$port" ;;
  esac
  (cd "$WWW" && exec "${NS[@]}" "${CMD[@]}") >"$TMP/$name.out" 2>"$TMP/$name.err" &
  pid=$!
  PIDS+=("$pid")
  PORT_OF[$name]=$port
  MAIN_OF[$name]=$pid
  if [ -n "${FERROVANE_BENCH_NETNS:-}" ]; then # the clients must not enter ours
    local i
    for i in $(seq 100); do
      [ "$(readlink "/proc/$pid/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
      sleep 0.05
    done
  fi
  in_ns "$name" timeout 20 $HELP wait-port "$port" --timeout 15
  SERVE_OF[$name]=$pid
  if [[ $name == nginx* ]]; then
    local i w=""
    for i in $(seq 100); do
      w=$(pgrep -P "$pid" | head -1 || true)
      [ -n "$w" ] && break
      sleep 0.05
    done
    [ -n "$w" ] || { echo "$name started no worker" >&2; exit 1; }
    SERVE_OF[$name]=$w
  fi
}
stop() { stop_pid "${MAIN_OF[$1]}"; }
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/${SERVE_OF[$1]}/status"; } # KiB
cpu_ticks() { awk '{print $14 + $15}' "/proc/${SERVE_OF[$1]}/stat"; } # user + system, all threads
url() { echo "http://127.0.0.1:${PORT_OF[$1]}$2"; }
# The kernel's count of connections dropped because a listen queue was full,
# in the server's network namespace (/proc/PID/net is the namespace of PID).
overflows() {
  awk '$1 == "TcpExt:" { if (!n) { for (i = 2; i <= NF; i++) f[$i] = i; n = 1 } else print $f["ListenOverflows"] }' \
    "/proc/${MAIN_OF[$1]}/net/netstat"
}

# ---- the same bytes everywhere -----------------------------------------------
# The page and the photo are taken from our server, so every server sends
# exactly what the program embeds; the C loop sends our whole answer to "/".
start ferrovane
in_ns ferrovane curl -sf --max-time 10 -H 'Host: 127.0.0.1' -o "$WWW/index.html" "$(url ferrovane /)"
in_ns ferrovane curl -sf --max-time 10 -H 'Host: 127.0.0.1' -o "$WWW/skins/stainless-02.jpg" "$(url ferrovane /skins/stainless-02.jpg)"
in_ns ferrovane curl -sf --max-time 10 -H 'Host: 127.0.0.1' -i -o "$TMP/page-answer.http" "$(url ferrovane /)"
stop ferrovane
chmod -R a+rX "$WWW"
SERVERS=(ferrovane nginx lighttpd cloop python) # the page rows
for s in "${SERVERS[@]}" nginx-nosf; do
  log "checking what $s serves"
  start "$s"
  for path in / "/any/path?x=1" /skins/stainless-02.jpg /library/bench-10mb.mp3; do
    case $path in
      /skins/*) want=$WWW/skins/stainless-02.jpg ;;
      /library/*) want=$WWW/library/bench-10mb.mp3 ;;
      *) want=$WWW/index.html ;;
    esac
    [ "$s" = python ] && [ "$path" != / ] && [ "$want" = "$WWW/index.html" ] && continue # no fallback there
    [ "$s" = cloop ] && [ "$want" != "$WWW/index.html" ] && continue                     # the page only
    in_ns "$s" curl -sf --max-time 20 -H 'Host: 127.0.0.1' -o "$TMP/check" "$(url "$s" "$path")"
    cmp -s "$TMP/check" "$want" || { echo "$s serves $path wrongly" >&2; exit 1; }
  done
  stop "$s"
done

# ---- page under wrk ------------------------------------------------------------
# The servers take turns in every round, so drift on a noisy machine falls on
# all alike; the table shows the median of the rounds. wrk gets up to four
# threads: with two it was the limit at 64 connections.
run_wrk() { # server conns out-file
  local threads=$(($2 < 4 ? $2 : 4))
  [ "$threads" -le "$CLIENT_COUNT" ] || threads=$CLIENT_COUNT
  in_ns "$1" timeout $((WRK_SECONDS + 30)) "${CLIENT[@]}" wrk -t "$threads" -c "$2" -d "${WRK_SECONDS}s" --timeout 5s --latency \
    -H 'Connection: close' -H 'Host: 127.0.0.1' "$(url "$1" /)" >"$3"
}
TCK=$(getconf CLK_TCK)
for s in "${SERVERS[@]}"; do start "$s"; done
for c in 1 4 16 64 256; do
  for round in $(seq "$WRK_ROUNDS"); do
    for s in "${SERVERS[@]}"; do
      log "page, $c connections, round $round: $s"
      t0=$(cpu_ticks "$s") q0=$(overflows "$s")
      run_wrk "$s" "$c" "$TMP/wrk.txt"
      t1=$(cpu_ticks "$s") q1=$(overflows "$s")
      read -r rps p99 errors requests < <($HELP wrk "$TMP/wrk.txt" --fields rps p99_ms errors requests)
      put "page_rps_$c" "$s" "$rps"
      put "page_p99_$c" "$s" "$p99"
      put "page_err_$c" "$s" "$errors"
      put "page_cpu_$c" "$s" "$(((t1 - t0) * 100 / (TCK * WRK_SECONDS)))"
      # CPU time per answer moves less than the rate when the machine is busy
      put "page_us_$c" "$s" "$(((t1 - t0) * 1000000 / TCK / (requests > 0 ? requests : 1)))"
      put "page_ovf_$c" "$s" "$((q1 - q0))"
    done
  done
done

# ---- system calls per page request ---------------------------------------------
# One more wrk run per server and connection count with the server's calls
# counted: `perf record` of the raw system call tracepoint (one event, so it
# barely slows the server), else `strace -c -f` (which does), else none.
# Divided by the requests wrk completed.
SYS_TOOL=none
if perf record -q -e raw_syscalls:sys_enter -c 1 -o "$TMP/check.data" true >/dev/null 2>&1 &&
  perf script -i "$TMP/check.data" -F trace 2>/dev/null | grep -q 'NR '; then
  SYS_TOOL=perf
elif command -v strace >/dev/null && strace -c -f -o "$TMP/check.strace" true 2>/dev/null; then
  SYS_TOOL=strace
fi
count_calls() { # server conns
  local out=$TMP/calls.data requests r as=()
  [ $SYS_TOOL = strace ] && as=(--strace)
  rm -f "$out"
  case $SYS_TOOL in
    perf) perf record -q -e raw_syscalls:sys_enter -c 1 -p "${SERVE_OF[$1]}" -o "$out" >/dev/null 2>&1 & ;;
    strace) strace -c -f -q -p "${SERVE_OF[$1]}" -o "$out" 2>/dev/null & ;;
  esac
  TRACE_PID=$!
  sleep 0.5 # attached before the first request
  run_wrk "$1" "$2" "$TMP/wrk.txt"
  kill -INT "$TRACE_PID" 2>/dev/null || true
  timeout 60 tail --pid="$TRACE_PID" -f /dev/null || stop_pid "$TRACE_PID"
  wait "$TRACE_PID" 2>/dev/null || true
  TRACE_PID=""
  requests=$($HELP wrk "$TMP/wrk.txt" --fields requests)
  r=$(timeout 300 $HELP syscalls "$out" --requests "$requests" "${as[@]}")
  put "sys_$2" "$1" "$(json "$r" total)"
  $PY -c 'import json,sys; [print(f"sysby_{sys.argv[2]}_{k}\t{sys.argv[3]}\t{v}") for k, v in json.loads(sys.argv[1])["by_name"].items()]' \
    "$r" "$2" "$1" >>"$RESULTS"
}
if [ $SYS_TOOL != none ]; then
  for c in $SYS_CONNS; do
    for s in "${SERVERS[@]}"; do
      log "system calls per page request ($SYS_TOOL), $c connections: $s"
      count_calls "$s" "$c"
    done
  done
fi

# ---- idle peers ----------------------------------------------------------------
# Not for the C loop: a blocking loop stops at the first peer that never
# speaks. Not for Python's http.server either: it listens with a backlog of
# 5, so some connects wait for a SYN retry (1 s each) and 100 peers take
# ~15 s to connect, every time.
IDLE_SERVERS=(ferrovane nginx lighttpd)
hold_idle() { # server report-file; sets IDLE_PID once the peers are connected
  local i pre=() # not through in_ns: a function in the background is a subshell, not the holder
  [ -n "${FERROVANE_BENCH_NETNS:-}" ] && pre=(nsenter --net="/proc/${MAIN_OF[$1]}/ns/net")
  "${pre[@]}" $CHELP hold-idle "${PORT_OF[$1]}" --count 100 --seconds 9 --report "$2" >"$TMP/idle.out" &
  IDLE_PID=$!
  for i in $(seq 800); do grep -q ready "$TMP/idle.out" 2>/dev/null && return; sleep 0.05; done
  echo "idle peers did not connect" >&2
  exit 1
}
release_idle() { kill -TERM "$IDLE_PID" 2>/dev/null || true; wait "$IDLE_PID" || true; IDLE_PID=""; }
for s in "${IDLE_SERVERS[@]}"; do
  log "page latency without and with 100 idle peers: $s"
  r=$(in_ns "$s" timeout 300 $CHELP idle-latency "${PORT_OF[$s]}" --count 100 --runs "$LAT_RUNS" --rounds "$IDLE_ROUNDS")
  for v in $(json "$r" noidle); do put lat_noidle "$s" "$v"; done
  for v in $(json "$r" idle); do put lat_idle "$s" "$v"; done
  for v in $(json "$r" idle_p90); do put lat_idle_p90 "$s" "$v"; done
  for v in $(json "$r" still_open); do put idle_open "$s" "$v"; done
  # Under wrk too, alternating; one hold of fresh peers per run.
  for round in $(seq "$IDLE_ROUNDS"); do
    for c in 1 16; do
      log "page, $c connections, without and with 100 idle peers, round $round: $s"
      run_wrk "$s" "$c" "$TMP/wrk.txt"
      put "noidle_rps_$c" "$s" "$($HELP wrk "$TMP/wrk.txt" --fields rps)"
      hold_idle "$s" "$TMP/idle.report"
      run_wrk "$s" "$c" "$TMP/wrk.txt"
      release_idle
      put "idle_rps_$c" "$s" "$($HELP wrk "$TMP/wrk.txt" --fields rps)"
      put idle_open "$s" "$(cat "$TMP/idle.report")"
    done
  done
done
for s in "${SERVERS[@]}"; do stop "$s"; done

# ---- files -------------------------------------------------------------------
# Fresh servers, so the peak resident memory read after all the downloads
# belongs to them (and to start-up, read first). The servers take turns in
# every round; each turn is a few downloads, more for the small files.
FILE_SERVERS=(ferrovane nginx nginx-nosf lighttpd python)
for s in "${FILE_SERVERS[@]}"; do
  start "$s"
  put file_hwm_start "$s" "$(hwm "$s")"
done
declare -A DL_RUNS=([1]=15 [10]=7 [100]=3 [1000]=1)
# Read once more: on a shared machine other work may have pushed some of
# their pages out of the cache during the page runs.
cat "$LIB/"*.mp3 >/dev/null
for round in $(seq "$FILE_ROUNDS"); do
  # Another server goes first in each round, so no server is always the
  # first to read a file again after the others' turns.
  first=$(((round - 1) % ${#FILE_SERVERS[@]}))
  order=("${FILE_SERVERS[@]:$first}" "${FILE_SERVERS[@]:0:$first}")
  for size in "${FILE_SIZES[@]}"; do
    for s in "${order[@]}"; do
      log "$size MB file, round $round: $s"
      r=$(in_ns "$s" timeout 300 $CHELP download "${PORT_OF[$s]}" "/library/bench-${size}mb.mp3" --size "${size}000000" --runs "${DL_RUNS[$size]}")
      put "file${size}_mbps" "$s" "$(json "$r" mbps)"
      put "file${size}_mbps_req" "$s" "$(json "$r" mbps_from_request)"
    done
  done
done
for round in $(seq "$TTFB_RUNS"); do
  for s in "${FILE_SERVERS[@]}"; do
    log "time to first byte, round $round: $s"
    r=$(in_ns "$s" timeout 120 $CHELP curl-times "$(url "$s" /library/bench-100mb.mp3)" --var time_starttransfer --runs 1)
    put ttfb100 "$s" "$(json "$r" median_ms)"
  done
done
# The page asked for again and again while one client takes the 1 GB file
# as fast as it can.
for round in $(seq "$DURING_RUNS"); do
  for s in ferrovane nginx lighttpd python; do
    log "page during a 1 GB download, round $round: $s"
    r=$(in_ns "$s" timeout 300 $CHELP page-during-download "${PORT_OF[$s]}" /library/bench-1000mb.mp3 --size 1000000000 --runs 1)
    put dl_alone "$s" "$(json "$r" alone)"
    put dl_median "$s" "$(json "$r" median)"
    put dl_p99 "$s" "$(json "$r" p99)"
    put dl_max "$s" "$(json "$r" max)"
    put dl_count "$s" "$(json "$r" count)"
  done
done
# The page asked for again and again while twelve clients, each a process of
# its own, download the 100 MB file again and again: more than the server's
# one CPU can send, so every download has bytes to take whenever the page
# is asked for.
for round in $(seq "$DURING_RUNS"); do
  for s in ferrovane nginx lighttpd; do
    log "page during 12 downloads, round $round: $s"
    r=$(in_ns "$s" timeout 120 $CHELP page-during-downloads "${PORT_OF[$s]}" /library/bench-100mb.mp3 --size 100000000 --count 12 --seconds 3)
    put dl12_median "$s" "$(json "$r" median)"
    put dl12_p95 "$s" "$(json "$r" p95)"
    put dl12_max "$s" "$(json "$r" max)"
    put dl12_mbps "$s" "$(json "$r" mbps)"
  done
done
for s in "${FILE_SERVERS[@]}"; do
  put file_hwm "$s" "$(hwm "$s")"
  stop "$s"
done

# ---- start-up ----------------------------------------------------------------
for s in "${SERVERS[@]}"; do
  log "start-up: $s"
  opts=(--runs "$START_RUNS" --cwd "$WWW")
  case $s in
    ferrovane)
      ours_cmd '{port}'
      opts+=(--banner)
      ;;
    nginx)
      dir=$TMP/nginx-start
      mkdir -p "$dir"
      nginx_cmd "$dir"
      nginx_conf "$dir" '{port}' on >"$dir/template.conf"
      opts+=(--template "$dir/template.conf" --config "$dir/nginx.conf")
      ;;
    lighttpd)
      dir=$TMP/lighttpd-start
      mkdir -p "$dir"
      lighttpd_cmd "$dir"
      lighttpd_conf "$dir" '{port}' >"$dir/template.conf"
      opts+=(--template "$dir/template.conf" --config "$dir/lighttpd.conf")
      ;;
    cloop) cloop_cmd '{port}' ;;
    python) python_cmd '{port}' ;;
  esac
  r=$(timeout 120 $HELP startup "${opts[@]}" -- "${CMD[@]}")
  [ "$s" = ferrovane ] && put start_banner "$s" "$(json "$r" banner_ms)"
  put start_accept "$s" "$(json "$r" accept_ms)"
  put start_answer "$s" "$(json "$r" answer_ms)"
done

# ---- the table -----------------------------------------------------------------
echo
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), kernel $(uname -r)"
echo "load average (1, 5, 15 min): $LOAD_START at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "versions: $($NGINX -v 2>&1 | sed 's/.*: //'), $($LIGHTTPD -v | sed 's/ .*//'), wrk $(dpkg-query -W -f '${Version}' wrk 2>/dev/null), Python $($PY -c 'import platform; print(platform.python_version())'), C loop by $(cc --version | head -1) -O2"
echo "pinning: server on CPU $SERVER_CPU, clients on CPUs $CLIENT_CPUS; system calls counted with: $SYS_TOOL; network: $([ -n "${FERROVANE_BENCH_NETNS:-}" ] && echo "a namespace per server" || echo "the machine's (overflows count other servers and other work too)")"
echo "runs: wrk ${WRK_SECONDS} s x ${WRK_ROUNDS} rounds; system calls at ${SYS_CONNS// /, } connections, one wrk run each; file rounds ${FILE_ROUNDS} (15, 7, 3 and 1 downloads of 1 MB, 10 MB, 100 MB, 1 GB a turn); first byte ${TTFB_RUNS}; page during a 1 GB download and during 12 downloads ${DURING_RUNS} each; idle ${IDLE_ROUNDS} rounds of ${LAT_RUNS} curls each way; start-up ${START_RUNS}; medians shown"
echo "the run took $(($(date +%s) - BEGAN)) s"
echo
[ -z "$KEEP" ] || cp "$RESULTS" "$KEEP"
$HELP table "$RESULTS"
