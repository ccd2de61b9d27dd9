#!/usr/bin/env bash
# Benchmarks the release build of player-127-ferrovane against nginx and
# Python's http.server, in one run, on the same files and URLs, on 127.0.0.1
# only, and prints a table with the ratios to nginx. See bench/README.md.
#
#   bench/run.sh [--quick] [--keep-results FILE]
#
# --quick shortens every wrk run to 2 s and takes fewer samples (for trying
# the script out; the table in the README comes from a full run).
# --keep-results copies the raw measurements (key, server, value) to FILE.
set -euo pipefail

# The whole run is bounded: re-run under timeout once, so a hung step can
# never leave the machine busy. TERM reaches the EXIT trap below.
if [ -z "${FERROVANE_BENCH_BOUNDED:-}" ]; then
  export FERROVANE_BENCH_BOUNDED=1
  exec timeout -s TERM 1800 "$0" "$@"
fi

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3 # Debian's, standard library only
HELP="$PY $ROOT/bench/helpers.py"
WRK_SECONDS=5
WRK_ROUNDS=3
DL_RUNS_10=7
DL_RUNS_100=5
TTFB_RUNS=7
LAT_RUNS=21
IDLE_ROUNDS=3
START_RUNS=7
KEEP=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) WRK_SECONDS=2 WRK_ROUNDS=1 DL_RUNS_10=3 DL_RUNS_100=1 TTFB_RUNS=3 LAT_RUNS=11 IDLE_ROUNDS=1 START_RUNS=3 ;;
    --keep-results) KEEP=$2; shift ;;
    *) echo "usage: $0 [--quick] [--keep-results FILE]" >&2; exit 2 ;;
  esac
  shift
done

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
log() { printf '== %s\n' "$*" >&2; }

# ---- tools -------------------------------------------------------------------
# nginx's package starts a system service on install unless told not to; a
# policy-rc.d that answers 101 forbids it. Any nginx that still appears during
# the install is stopped by its id, and only if it was not running before.
install_tools() {
  local missing=()
  [ -x /usr/sbin/nginx ] || missing+=(nginx)
  command -v wrk >/dev/null || missing+=(wrk)
  command -v curl >/dev/null || missing+=(curl)
  [ -x "$PY" ] || missing+=(python3)
  [ ${#missing[@]} -eq 0 ] && return
  log "installing ${missing[*]}"
  local before policy=/usr/sbin/policy-rc.d made_policy=""
  before=$(pgrep -x nginx || true)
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
  for p in $(pgrep -x nginx || true); do
    if ! grep -qx "$p" <<<"$before"; then
      log "stopping nginx $p started by the package install"
      as_root kill "$p" || true
    fi
  done
  [ $ok = 0 ] || { echo "could not install ${missing[*]}" >&2; exit 1; }
}
install_tools
NGINX=/usr/sbin/nginx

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
cleanup() {
  local p
  for p in "${PIDS[@]}" $IDLE_PID; do stop_pid "$p"; done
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
# server reads them from the page cache and no run measures the disk.
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg) # other work on the machine shows here
log "creating the files"
head -c 10000000 /dev/urandom >"$WWW/library/bench-10mb.mp3"
head -c 100000000 /dev/urandom >"$WWW/library/bench-100mb.mp3"
cat "$WWW/library/"*.mp3 >/dev/null


# ---- starting and stopping servers ------------------------------------------
# Each *_cmd sets CMD to a server's command line.
ours_cmd() { CMD=(env "MP3_LIBRARY_DIR=$WWW/library" "PATH=$TMP/bin:$PATH" "$OURS" --port "$1"); }
# nginx with Debian's shipped http defaults (sendfile and tcp_nopush on);
# "nginx-nosf" is the same with sendfile off, to show what sendfile is worth
# on the files. Each instance has a directory of its own.
nginx_conf() { # dir port sendfile -> nginx.conf on stdout
  cat <<EOF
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
EOF
}
nginx_cmd() { CMD=("$NGINX" -p "$1/" -c "$1/nginx.conf" -e "$1/error.log"); }
python_cmd() { CMD=("$PY" -m http.server --bind 127.0.0.1 "$1"); }

declare -A PORT_OF MAIN_OF SERVE_OF # by server name: port, started id, serving id
# start NAME. The serving id is nginx's one worker (the process whose memory
# and CPU time are read), the started process for the others.
start() {
  local name=$1 pid port dir
  port=$($HELP freeport)
  case $name in
    ferrovane)
      ours_cmd "$port"
      (cd "$WWW" && exec "${CMD[@]}") >"$TMP/ours.out" 2>"$TMP/ours.err" &
      pid=$!
      ;;
    nginx | nginx-nosf)
      dir=$TMP/$name
      mkdir -p "$dir"
      nginx_conf "$dir" "$port" "$([ "$name" = nginx ] && echo on || echo off)" >"$dir/nginx.conf"
      nginx_cmd "$dir"
      (cd "$WWW" && exec "${CMD[@]}") >/dev/null 2>"$dir/stderr" &
      pid=$!
      ;;
    python)
      python_cmd "$port"
      (cd "$WWW" && exec "${CMD[@]}") >/dev/null 2>&1 &
      pid=$!
      ;;
  esac
  PIDS+=("$pid")
  PORT_OF[$name]=$port
  MAIN_OF[$name]=$pid
  timeout 20 $HELP wait-port "$port" --timeout 15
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
cpu_ticks() { awk '{print $14 + $15}' "/proc/${SERVE_OF[$1]}/stat"; } # user + system
url() { echo "http://127.0.0.1:${PORT_OF[$1]}$2"; }
# The kernel's count of connections dropped because a listen queue was full
# (for this network namespace; only one server is under load at a time).
overflows() {
  awk '$1 == "TcpExt:" { if (!n) { for (i = 2; i <= NF; i++) f[$i] = i; n = 1 } else print $f["ListenOverflows"] }' /proc/net/netstat
}

# ---- the same bytes everywhere -----------------------------------------------
# The page and the photo are taken from our server, so every server sends
# exactly what the program embeds.
start ferrovane
curl -sf --max-time 10 -H 'Host: 127.0.0.1' -o "$WWW/index.html" "$(url ferrovane /)"
curl -sf --max-time 10 -H 'Host: 127.0.0.1' -o "$WWW/skins/stainless-02.jpg" "$(url ferrovane /skins/stainless-02.jpg)"
stop ferrovane
chmod -R a+rX "$WWW"
SERVERS=(ferrovane nginx python)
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
    curl -sf --max-time 20 -H 'Host: 127.0.0.1' -o "$TMP/check" "$(url "$s" "$path")"
    cmp -s "$TMP/check" "$want" || { echo "$s serves $path wrongly" >&2; exit 1; }
  done
  stop "$s"
done

# ---- page under wrk ------------------------------------------------------------
# The servers take turns in every round, so drift on a noisy machine falls on
# all alike; the table shows the median of the rounds.
run_wrk() { # server conns out-file
  local threads=$(($2 < 2 ? 1 : 2))
  timeout $((WRK_SECONDS + 30)) wrk -t "$threads" -c "$2" -d "${WRK_SECONDS}s" --timeout 5s --latency \
    -H 'Connection: close' -H 'Host: 127.0.0.1' "$(url "$1" /)" >"$3"
}
TCK=$(getconf CLK_TCK)
for s in "${SERVERS[@]}"; do start "$s"; done
for c in 1 16 64; do
  for round in $(seq "$WRK_ROUNDS"); do
    for s in "${SERVERS[@]}"; do
      log "page, $c connections, round $round: $s"
      t0=$(cpu_ticks "$s") q0=$(overflows)
      run_wrk "$s" "$c" "$TMP/wrk.txt"
      t1=$(cpu_ticks "$s") q1=$(overflows)
      r=$($HELP wrk "$TMP/wrk.txt")
      put "page_rps_$c" "$s" "$(json "$r" rps)"
      put "page_p99_$c" "$s" "$(json "$r" p99_ms)"
      put "page_err_$c" "$s" "$(json "$r" errors)"
      put "page_cpu_$c" "$s" "$(((t1 - t0) * 100 / (TCK * WRK_SECONDS)))"
      put "page_ovf_$c" "$s" "$((q1 - q0))"
    done
  done
done

# ---- idle peers ----------------------------------------------------------------
hold_idle() { # server report-file; sets IDLE_PID once the peers are connected
  $HELP hold-idle "${PORT_OF[$1]}" --count 100 --seconds 9 --report "$2" >"$TMP/idle.out" &
  IDLE_PID=$!
  local i
  # Python's http.server listens with a backlog of 5: some connects wait for
  # a SYN retry (1 s each), so 100 peers can take ~15 s there.
  for i in $(seq 800); do grep -q ready "$TMP/idle.out" 2>/dev/null && return; sleep 0.05; done
  echo "idle peers did not connect" >&2
  exit 1
}
release_idle() { kill -TERM "$IDLE_PID" 2>/dev/null || true; wait "$IDLE_PID" || true; IDLE_PID=""; }
for s in "${SERVERS[@]}"; do
  log "page latency without and with 100 idle peers: $s"
  r=$(timeout 300 $HELP idle-latency "${PORT_OF[$s]}" --count 100 --runs "$LAT_RUNS" --rounds "$IDLE_ROUNDS")
  for v in $(json "$r" noidle); do put lat_noidle "$s" "$v"; done
  for v in $(json "$r" idle); do put lat_idle "$s" "$v"; done
  for v in $(json "$r" idle_p90); do put lat_idle_p90 "$s" "$v"; done
  for v in $(json "$r" still_open); do put idle_open "$s" "$v"; done
  # Under wrk too, alternating; one hold of fresh peers per run.
  for round in $(seq "$IDLE_ROUNDS"); do
    for c in 1 16; do
      log "page, $c connections, without and with 100 idle peers, round $round: $s"
      run_wrk "$s" "$c" "$TMP/wrk.txt"
      put "noidle_rps_$c" "$s" "$(json "$($HELP wrk "$TMP/wrk.txt")" rps)"
      hold_idle "$s" "$TMP/idle.report"
      run_wrk "$s" "$c" "$TMP/wrk.txt"
      release_idle
      put "idle_rps_$c" "$s" "$(json "$($HELP wrk "$TMP/wrk.txt")" rps)"
      put idle_open "$s" "$(cat "$TMP/idle.report")"
    done
  done
done
for s in "${SERVERS[@]}"; do stop "$s"; done

# ---- large files -------------------------------------------------------------
# Fresh servers per file size, so the peak resident memory read after the
# downloads belongs to them (and to start-up, read first). The servers take
# turns in every round.
FILE_SERVERS=(ferrovane nginx nginx-nosf python)
for size in 10 100; do
  for s in "${FILE_SERVERS[@]}"; do
    start "$s"
    put "file${size}_hwm_start" "$s" "$(hwm "$s")"
  done
  runs=$DL_RUNS_10
  [ $size = 100 ] && runs=$DL_RUNS_100
  for round in $(seq "$runs"); do
    for s in "${FILE_SERVERS[@]}"; do
      log "$size MB file, round $round: $s"
      r=$(timeout 120 $HELP download "${PORT_OF[$s]}" "/library/bench-${size}mb.mp3" --size "${size}000000" --runs 1)
      put "file${size}_mbps" "$s" "$(json "$r" mbps)"
    done
  done
  for s in "${FILE_SERVERS[@]}"; do put "file${size}_hwm" "$s" "$(hwm "$s")"; done
  if [ $size = 100 ]; then
    for round in $(seq "$TTFB_RUNS"); do
      for s in "${FILE_SERVERS[@]}"; do
        log "time to first byte, round $round: $s"
        r=$(timeout 120 $HELP curl-times "$(url "$s" /library/bench-100mb.mp3)" --var time_starttransfer --runs 1)
        put ttfb100 "$s" "$(json "$r" median_ms)"
      done
    done
  fi
  for s in "${FILE_SERVERS[@]}"; do stop "$s"; done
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
echo "versions: $($NGINX -v 2>&1 | sed 's/.*: //'), wrk $(dpkg-query -W -f '${Version}' wrk 2>/dev/null), Python $($PY -c 'import platform; print(platform.python_version())')"
echo "runs: wrk ${WRK_SECONDS} s x ${WRK_ROUNDS} rounds; downloads ${DL_RUNS_10} (10 MB) and ${DL_RUNS_100} (100 MB) rounds; first byte ${TTFB_RUNS}; idle ${IDLE_ROUNDS} rounds of ${LAT_RUNS} curls each way; start-up ${START_RUNS}; medians shown"
echo
$HELP table "$RESULTS"
[ -z "$KEEP" ] || cp "$RESULTS" "$KEEP"
