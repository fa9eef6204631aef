#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds everything
# (libraries, suites, benchmarks, examples) with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer and runs every test through ctest.
#
#   tools/test.sh [build-dir] [extra cmake options...]
#
# The suites' own files build at -O0 and the sanitizer builds keep line tables
# only (-g1): reports still name files and lines, and the build takes a good
# deal less time. The libraries are unity builds and carry libFuzzer's coverage
# hooks, so tools/fuzz_smoke.sh can link the fuzz targets against this same
# build instead of compiling every library again. While the tests run, every
# suite that starts a thread is written to <build-dir>/threaded-suites.txt
# (see tests/support/common/test_main.cpp); .ci/run runs those suites again
# under ThreadSanitizer. The benchmarks' own files build at -O0 as the suites'
# do: here they get a one-pass smoke run only.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

build=${1:-build-test}
shift || true
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DVEXA_SANITIZE=address,undefined -DVEXA_FUZZ=ON -DVEXA_UNITY=ON -DVEXA_TEST_COMPILE_OPTIONS=-O0 \
  -DVEXA_BENCH_COMPILE_OPTIONS=-O0 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  "$@"
# Functions private to different sources of one unity file overload each
# other; refuse them before building.
python3 tools/unity_names.py "$build"
cmake --build "$build" -j "$jobs"

threaded="$(cd "$build" && pwd)/threaded-suites.txt"
rm -f "$threaded"
# shellcheck source=tools/test_tmpdir.sh
. tools/test_tmpdir.sh
use_test_tmpdir
UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}" VEXA_THREADED_SUITES="$threaded" \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error
