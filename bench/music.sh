#!/usr/bin/env bash
# Times the music index on a generated tree of FILES tagged files (default
# 10,000) against python3-mutagen and a plain walk, in one run, and prints
# a table with the ratios. See bench/README.md ("Music folder").
#
#   bench/music.sh [--files N] [--seconds S] [--rounds R]
#
# The tree (S seconds a track, default 0.3) is made once by
# bench/music_tree.py in $FERROVANE_MUSIC_TREE (default
# /tmp/ferrovane-music-tree) and kept for later runs with the same N and S. Every
# measurement runs in a process of its own (for its peak RSS), the three
# peers taking turns in each round, all with the tree in the page cache
# (a walk runs first to warm it); the median of the rounds is shown.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3 # Debian's, with python3-mutagen
FILES=10000
SECONDS_EACH=0.3
ROUNDS=5
while [ $# -gt 0 ]; do
  case $1 in
    --files) FILES=$2; shift ;;
    --seconds) SECONDS_EACH=$2; shift ;;
    --rounds) ROUNDS=$2; shift ;;
    *) echo "usage: $0 [--files N] [--seconds S] [--rounds R]" >&2; exit 2 ;;
  esac
  shift
done
TREE=${FERROVANE_MUSIC_TREE:-/tmp/ferrovane-music-tree}
BUILD=$ROOT/build/bench-music
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DFERROVANE_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target music_bench player-127-ferrovane >/dev/null
TOOL=$BUILD/bench/music_bench
if [ "$(cat "$TREE/.made" 2>/dev/null)" != "$FILES $SECONDS_EACH" ]; then
  timeout 1800 "$PY" "$ROOT/bench/music_tree.py" "$TREE" --files "$FILES" --seconds "$SECONDS_EACH" >&2
  echo "$FILES $SECONDS_EACH" >"$TREE/.made"
fi
results=$(mktemp)
trap 'rm -f "$results"' EXIT
timeout 300 "$TOOL" walk "$TREE" >/dev/null # into the page cache
for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS" >&2
  timeout 300 "$TOOL" walk "$TREE" | sed 's/^/walk /' >>"$results"
  timeout 300 "$TOOL" scan "$TREE" | sed 's/^/ours /' >>"$results"
  timeout 900 "$PY" "$ROOT/bench/music_mutagen.py" "$TREE" | sed 's/^/mutagen /' >>"$results"
  # The program itself: the page asked for again and again during its first
  # scan of the tree, and without --music as the peer.
  timeout 300 node "$ROOT/bench/music_serve.mjs" "$BUILD/player-127-ferrovane" "$TREE" | sed 's/^/serve /' >>"$results"
done
du_mib=$(du -sm --exclude=.made "$TREE" | cut -f1)
"$PY" - "$results" "$FILES" "$ROUNDS" "$SECONDS_EACH" "$du_mib" <<'PYEOF'
import statistics, sys
values = {}
for line in open(sys.argv[1]):
    who, key, value = line.split()
    values.setdefault((who, key), []).append(float(value))
m = {k: statistics.median(v) for k, v in values.items()}
files, rounds, seconds, mib = sys.argv[2:6]
print(f"{files} files of {seconds} s ({mib} MiB), median of {rounds} rounds\n")
print("| measure | ours | peer | ratio | goal |")
print("|---|---:|---:|---:|---|")
first, mut, walk = m[("ours", "first_scan_ms")], m[("mutagen", "mutagen_ms")], m[("walk", "walk_ms")]
print(f"| first full scan, ms (ours / mutagen) | {first:.0f} | {mut:.0f} | {mut / first:.1f}x faster | 10x faster |")
print(f"| first full scan, ms (ours / plain walk) | {first:.0f} | {walk:.0f} | {first / walk:.2f}x the walk | within 3x |")
print(f"| unchanged rescan, ms | {m[('ours', 'rescan_ms')]:.1f} | | | under 100 |")
print(f"| files read again in the rescan | {m[('ours', 'rescan_files_read')]:.0f} | | | 0 |")
print(f"| longest scan step, ms ({m[('ours', 'steps')]:.0f} steps) | {m[('ours', 'longest_step_ms')]:.2f} | | | well under 50 |")
print(f"| index.json, ms | {m[('ours', 'json_ms')]:.2f} | | | under 50 |")
print(f"| index.json, bytes | {m[('ours', 'json_bytes')]:.0f} | | | |")
print(f"| index.m3u8, ms / bytes | {m[('ours', 'm3u8_ms')]:.2f} / {m[('ours', 'm3u8_bytes')]:.0f} | | | |")
rss, mrss, wrss = (m[(w, "peak_rss_kib")] / 1024 for w in ("ours", "mutagen", "walk"))
print(f"| peak RSS, MiB (ours / mutagen / walk) | {rss:.1f} | {mrss:.1f} / {wrss:.1f} | | under 32 |")
print(f"| peak RSS before the answers, MiB | {m[('ours', 'scanned_rss_kib')] / 1024:.1f} | | | |")
sm, sx, pm, px = (m[("serve", k)] for k in ("scan_page_median_ms", "scan_page_max_ms", "peer_page_median_ms", "peer_page_max_ms"))
print(f"| the page during the first scan, ms median / max ({m[('serve', 'scan_page_requests')]:.0f} requests; "
      f"peer: no --music) | {sm:.2f} / {sx:.2f} | {pm:.2f} / {px:.2f} | {sx / px:.1f}x the peer's max | max under 50 |")
print(f"| the first page after the banner, ms | {m[('serve', 'scan_page_first_ms')]:.2f} | | | under 50 |")
print(f"| tracks listed (ours / mutagen / files walked) | {m[('ours', 'tracks')]:.0f} | {m[('mutagen', 'tracks')]:.0f} / {m[('walk', 'files')]:.0f} | | |")
PYEOF
