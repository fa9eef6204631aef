#!/usr/bin/env bash
# Builds and runs the example host programs: the map example draws San
# Francisco from real vector tiles into PNG pictures; a sample route service on
# 127.0.0.1 answers the car engine's route request; the route example prints
# the outcome and the route (length, time, and each segment's turn icon, road
# name and length), then the drive example drives that route with the
# engine's emulator and prints the guidance transcript up to the arrival.
#
#   tools/run_example.sh            # build folder "build"
#   BUILD_DIR=out tools/run_example.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target vexa_route_example vexa_drive_example vexa_walk_example vexa_map_example
# The map example: real San Francisco tiles (fetched once into a cache
# folder), served on 127.0.0.1 and drawn by the engine into PNG pictures in
# /tmp/vexa_map_example.
"$build_dir/examples/vexa_map_example" "$(tools/fetch_mvt_fixtures.sh)"
echo
"$build_dir/examples/vexa_route_example"
echo
"$build_dir/examples/vexa_drive_example"
echo
# The walking example: a walking route from the sample service, an emulated
# walk and a replayed track with a detour, with the voice texts.
exec "$build_dir/examples/vexa_walk_example"
