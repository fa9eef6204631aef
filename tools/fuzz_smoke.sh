#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its committed seed
# corpus for a short time (default 20 s). New inputs go to a scratch folder so
# the committed corpus stays as it is.
# Usage: tools/fuzz_smoke.sh [seconds] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=${2:-build-fuzz}
tools/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF \
  -DVEXA_BENCH=OFF -DVEXA_EXAMPLES=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$build" -j "$(nproc)"

status=0
passed=0
failed=0
while read -r name; do
  [ -n "$name" ] || continue
  scratch=$(mktemp -d)
  corpus=fuzz/corpus/$name
  args=("$scratch")
  [ -d "$corpus" ] && args+=("$corpus")
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=0 "${args[@]}" > "$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 60 "$build/$name.log"; status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  rm -rf "$scratch"
done < "$build/fuzzers.txt"
echo "fuzz: $passed passed, $failed failed"
exit $status
