#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS (60 by
# default) from the seed corpus. A crash leaves its input in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DFERROVANE_FUZZ=ON -DFERROVANE_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"
# Absolute paths: the request target works from a directory of its own.
work=$PWD/build/fuzz/run
findings=$PWD/build/fuzz/findings
rm -rf "$work" && mkdir -p "$work"/{request,options,tags} "$findings"
cp fuzz/corpus/request/* "$work/request/"
cp fuzz/corpus/options/* "$work/options/"
cp fuzz/corpus/tags/* "$work/tags/"
run() { # target, corpus, extra flags
  local target=$1 corpus=$2; shift 2
  echo "fuzzing $target for ${seconds}s"
  if ! build/fuzz/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$@" "$corpus" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    echo "$target found a fault; its input is in $findings"
    return 1
  fi
  grep -E '^stat::number_of_executed_units' "$work/$target.log"
}
run request_fuzz "$work/request" -max_len=34000 -dict="$PWD/fuzz/request.dict"
run options_fuzz "$work/options"
# Files up to 128 KiB reach past the largest head and window; no single
# allocation may come near the input's size.
run tags_fuzz "$work/tags" -max_len=131072 -malloc_limit_mb=8 -dict="$PWD/fuzz/tags.dict"
echo "fuzzing found nothing"
