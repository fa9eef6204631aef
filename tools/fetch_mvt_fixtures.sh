#!/usr/bin/env bash
# Fetches the real-world vector tiles of the npm package @mapbox/mvt-fixtures
# (ISC/CC0; the tiles hold OpenStreetMap data under the ODbL 1.0) into a
# cache folder, once, with `npm pack`; prints the folder. The package is never
# part of the repository. Its licence files stay beside the tiles.
#
#   tools/fetch_mvt_fixtures.sh            # -> $VEXA_CACHE_DIR or ~/.cache/vexa
set -euo pipefail

version=4.0.0
cache="${VEXA_CACHE_DIR:-${HOME:-/tmp}/.cache/vexa}/mvt-fixtures-$version"
if [ -f "$cache/package/real-world/sanfrancisco/15-5238-12666.mvt" ]; then
  echo "$cache/package"
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "fetch_mvt_fixtures: installing npm" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi
mkdir -p "$cache"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent "@mapbox/mvt-fixtures@$version" >/dev/null)
tar -xzf "$tmp"/mapbox-mvt-fixtures-$version.tgz -C "$cache" \
  package/real-world package/LICENSE-ODbL-1.0.md package/LICENSE-CC0-1.0.md package/README.md package/REAL-WORLD.md
cat > "$cache/package/ATTRIBUTION.txt" <<'TEXT'
Map data (c) OpenStreetMap contributors, available under the Open Database
License (ODbL) 1.0 (LICENSE-ODbL-1.0.md); the tiles come from the npm package
@mapbox/mvt-fixtures (CC0 1.0 for the package's code, LICENSE-CC0-1.0.md).
TEXT
echo "$cache/package"
