#!/usr/bin/env bash
# Builds and runs the example host programs: the map example draws San
# Francisco from real vector tiles into PNG pictures; the indoor example shows
# the floors of a building there with the floor picker and a 3D model; a sample route service on
# 127.0.0.1 answers the car engine's route request; the route example prints
# the outcome and the route (length, time, and each segment's turn icon, road
# name and length); the drive example drives it and draws the navigation
# panels and the head-up display at each change of the drive into
# ~/.cache/vexa/examples/vexa_drive_example/panels; then the navigation example goes through the navigation
# manager as an application does: a drive route guided in emulation and
# along a replayed GPS track, and a walking route guided in emulation, each
# transcript printed from the manager's delegate, the navigation screen and
# the head-up display through the manager along a drive through San Francisco
# over the real tiles (~/.cache/vexa/examples/vexa_navi_example/screen and hud), and last the
# same drive played into the navigation view, its moments written into
# ~/.cache/vexa/examples/vexa_navi_example/navi-view;
# last the services example
# uploads the kit's encrypted error and crash logs to a sample log service and
# prints what it received, then the hand-off URLs. The offline example runs
# after the map example: a city downloaded, installed and drawn offline.
#
#   tools/run_example.sh            # build folder "build"
#   BUILD_DIR=out tools/run_example.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target vexa_route_example vexa_navi_example vexa_map_example vexa_indoor_example vexa_drive_example \
  vexa_services_example vexa_offline_example vexa_sample_server
# The windowed examples are built for a desktop session (they run in real
# windows, not here): vexa_map_window, vexa_navi_window, map_in_host_window.
cmake --build "$build_dir" --target vexa_map_window vexa_navi_window map_in_host_window
# The map example: real San Francisco tiles (fetched once into a cache
# folder), served on 127.0.0.1 and drawn by the engine into PNG pictures in
# ~/.cache/vexa/examples/vexa_map_example.
fixtures=$(tools/fetch_mvt_fixtures.sh)
"$build_dir/examples/vexa_map_example" "$fixtures"
echo
# The indoor example: the same tiles with one building's indoor floors, the
# floor picker and taps on it, and a 3D model, into ~/.cache/vexa/examples/vexa_indoor_example.
"$build_dir/examples/vexa_indoor_example" "$fixtures"
echo
# The offline example: San Francisco downloaded from a sample offline
# service with a pause and a resume, installed, and drawn with the network
# off into ~/.cache/vexa/examples/vexa_offline_example/offline.png.
"$build_dir/examples/vexa_offline_example" "$fixtures"
echo
"$build_dir/examples/vexa_route_example"
echo
# The drive example draws the navigation panels and the head-up display at
# every change of its emulated drive into ~/.cache/vexa/examples/vexa_drive_example/panels; its
# full transcript is long, so only the route, the arrivals and where the
# pictures are go to the screen.
"$build_dir/examples/vexa_drive_example" --panels "${XDG_CACHE_HOME:-$HOME/.cache}/vexa/examples/vexa_drive_example/panels" |
  grep -E '^route [0-9]+:|arrived at the destination|panel pictures|junction pictures written|did not'
echo
# Its navigation screen and navigation view draw the San Francisco tiles
# fetched above.
"$build_dir/examples/vexa_navi_example"
echo
# The services example: error and crash logs uploaded, encrypted, to a
# sample log service on 127.0.0.1, and the hand-off URLs.
"$build_dir/examples/vexa_services_example"
echo
echo "On a desktop: $build_dir/examples/vexa_map_window and $build_dir/examples/vexa_navi_window open the map and the navigation screen in real windows."
echo "For your own host: $build_dir/examples/vexa_sample_server prints tileServer=http://127.0.0.1:PORT/ (the map data service) and the route service's addresses, then serves until Ctrl-D."
