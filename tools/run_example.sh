#!/usr/bin/env bash
# Builds and runs the example host program.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The example host program comes with the first route calculation; it is not built yet."
