#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs every
# test. Usage: tools/test.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

build=${1:-build}
shift || true
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure
