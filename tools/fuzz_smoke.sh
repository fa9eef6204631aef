#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its committed seed
# corpus for a short time (default 20 s), as many at once as there are cores.
# New inputs go to a scratch folder so the committed corpus stays as it is.
# A build folder that tools/test.sh configured (clang, sanitizers, coverage
# hooks) is reused as it is: only the fuzz targets are compiled and linked.
# Usage: tools/fuzz_smoke.sh [seconds] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=${2:-build-fuzz}
tools/setup.sh
if ! grep -qx 'VEXA_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF \
    -DVEXA_BENCH=OFF -DVEXA_EXAMPLES=OFF -DVEXA_UNITY=ON -DVEXA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
fi
cmake --build "$build" -j "$(nproc)" --target vexa_fuzzers

# Every fuzz/<name>.cpp is a target: one that CMake does not list would
# silently go without its run.
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if ! grep -qx "$name" "$build/fuzzers.txt"; then
    echo "fuzz: $name FAILED ($source is not a target in $build/fuzzers.txt)"; exit 1
  fi
done

# Runs one target; prints its name and "ok" or "FAILED" with the log's tail.
run_one() {
  local name=$1 seconds=$2 build=$3
  local scratch corpus status=0
  scratch=$(mktemp -d)
  corpus=fuzz/corpus/$name
  local args=("$scratch")
  [ -d "$corpus" ] && args+=("$corpus")
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=0 "${args[@]}" > "$build/$name.log" 2>&1; then
    status=1
  fi
  rm -rf "$scratch"
  if [ $status -eq 0 ]; then
    echo "fuzz: $name ok" > "$build/$name.report"
  else
    { echo "fuzz: $name FAILED"; tail -n 60 "$build/$name.log"; } > "$build/$name.report"
  fi
  return $status
}
export -f run_one

count=$(grep -c . "$build/fuzzers.txt" || true)
echo "fuzz: $count targets for ${seconds}s each, $(nproc) at once"
rm -f "$build"/*.report
grep . "$build/fuzzers.txt" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" || true
passed=0
failed=0
while read -r name; do
  [ -n "$name" ] || continue
  if [ -f "$build/$name.report" ]; then cat "$build/$name.report"; else echo "fuzz: $name FAILED (did not run)"; fi
  if grep -q ' ok$' "$build/$name.report" 2>/dev/null; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done < "$build/fuzzers.txt"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -eq "$count" ]
