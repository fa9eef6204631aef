#!/usr/bin/env bash
# Installs the Debian packages that the build, tests, benchmarks, fuzzing and
# examples need (nothing when they are all present), and the map example's
# vector tiles. With --mapnik also Mapnik's C++ library, which only the
# San Francisco block side by side of bench/map_city_bench.cpp uses (CI does
# without it).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev lld pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  zlib1g-dev libdeflate-dev libtinyxml-dev tzdata
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev openssl
  libegl-dev libgles-dev libgl1-mesa-dri libpng-dev libjpeg62-turbo-dev libglu1-mesa-dev
  libsqlite3-dev nlohmann-json3-dev
  libgeographiclib-dev libproj-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libprotozero-dev
  gpsbabel
  libboost-dev
  libpolyclipping-dev
  libminizip-dev zip
  lzma-dev liblzma-dev
  android-libetc1-dev
  libsdl2-dev xvfb xdotool x11-apps
)
if [ "${1:-}" = "--mapnik" ]; then packages+=(libmapnik-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The real-world vector tiles of the map example, once, into a cache folder
# (never into the repository). Without them the map example and its test skip.
"$(dirname "$0")/fetch_mvt_fixtures.sh" >/dev/null || echo "setup: the map example's tiles could not be fetched" >&2
