#!/usr/bin/env bash
# The installed-package test: installs a build of the tree into a prefix,
# moves the prefix elsewhere, builds the consumer project tests/package
# against the moved prefix once through find_package(Vexa) and once through
# pkg-config (vexa.pc), and runs its two hosts against the sample services
# (the installed vexa_sample_server) without VEXA_RESOURCE_DIR: a map
# view saved as a picture and a drive route through the navigation manager.
# The hosts are the ones README.md shows; the README must hold them as they
# are. Each compiler command line the README and docs/ print is run as
# printed against the moved prefix; then the prefix moves once more and the
# hosts so built still find their resource bundles (their libraries carry
# them). Where SDL2 is installed, the host that shows a map view in its own
# window (docs/windows.md) is built against the package's desktop backend.
# A consumer asking for a component Vexa does not have must fail with
# CMake's error. The build's libraries are reused as they are; only the
# one-file consumer is compiled.
#
#   tools/package_test.sh [build-dir [prefix]]
#     build-dir  a configured and built tree (default build-test)
#     prefix     where to install (default <build-dir>/package-test/prefix,
#                emptied first); the test moves it to <prefix>-moved and back
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=$(cd "${1:-build-test}" && pwd)
work=$build/package-test
prefix=${2:-$work/prefix}
jobs=${VEXA_PACKAGE_JOBS:-$(nproc)}

rm -rf "$work/find_package" "$work/pkg-config" "$work/missing-component" "$work/printed" "$work/cache" "$work/headers" \
  "$work/cache-closed-port"
mkdir -p "$work"
if [ -z "${2:-}" ]; then rm -rf "$prefix"; fi

# What the README shows is what runs here.
for shown in README.md:tests/package/map_view_host.cpp README.md:tests/package/route_host.cpp \
    docs/windows.md:examples/map_in_host_window.cpp; do
  doc=${shown%%:*} source=${shown#*:}
  python3 - "$root/$doc" "$root/$source" <<'PY' || { echo "$doc does not show $source as it is"; exit 1; }
import sys
readme, source = open(sys.argv[1]).read(), open(sys.argv[2]).read()
sys.exit(0 if "```cpp\n" + source + "```" in readme else 1)
PY
done

# The sample services are installed with the SDK (bin/vexa_sample_server).
cmake --build "$build" -j "$jobs" --target vexa_sample_server >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
prefix=$(cd "$prefix" && pwd)
echo "installed into $prefix: $(find "$prefix" -type f | wc -l) files, $(find "$prefix/include" -name '*.hpp' -o -name '*.h' | wc -l) headers"

# The install is moved after it was made: the package finds its bundles
# from where it lies now, with no setting.
installed=$prefix
prefix=$installed-moved
rm -rf "$prefix"
mv "$installed" "$prefix"
put_back() { if [ -d "$prefix" ] && [ ! -e "$installed" ]; then mv "$prefix" "$installed"; fi; }
unset VEXA_RESOURCE_DIR
libdir=$(find "$prefix" -name vexa.pc -printf '%h\n' | head -n1)

# The consumer is compiled by the build's own compiler, whose sanitizer
# runtime the installed libraries expect.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake -S tests/package -B "$work/find_package" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find_package" -j "$jobs"
PKG_CONFIG_PATH="$libdir" cmake -S tests/package -B "$work/pkg-config" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DVEXA_USE_PKG_CONFIG=ON >/dev/null
PKG_CONFIG_PATH="$libdir" cmake --build "$work/pkg-config" -j "$jobs"
# With SDL2 on the machine, both builds link the windowed host of
# docs/windows.md against the package's desktop backend.
if pkg-config --exists sdl2; then
  for kind in find_package pkg-config; do
    [ -x "$work/$kind/map_in_host_window" ] || { echo "the $kind build has no map_in_host_window"; exit 1; }
  done
  echo "map_in_host_window built against Vexa::desktop and vexa-desktop.pc"
fi

# Each compiler command line README.md and docs/ print, run exactly as
# printed (taken from the pages, so they cannot drift), in a folder holding
# the source it names: main.cpp is each host the README shows, window.cpp
# the windowed host of docs/windows.md. The command's "c++" is the build's
# compiler here, whose sanitizer run time the installed libraries expect.
mkdir -p "$work/printed/bin"
ln -sf "$cxx" "$work/printed/bin/c++"
mapfile -t printed < <(python3 - README.md docs/*.md <<'PY'
import re, sys
seen = []
for page in sys.argv[1:]:
    for m in re.finditer(r"(?:^ {4}|`)(c\+\+ [^`\n]*\$\(pkg-config [^`\n]*)", open(page).read(), re.M):
        line = m.group(1).strip()
        if line not in seen:
            seen.append(line)
            print(line)
PY
)
[ "${#printed[@]}" -ge 3 ] || { echo "the pages print ${#printed[@]} compiler command lines, expected at least 3"; exit 1; }
n=0
for command in "${printed[@]}"; do
  case "$command" in
    *window.cpp*) pkg-config --exists sdl2 || continue; sources=(examples/map_in_host_window.cpp) ;;
    *main.cpp*) sources=(tests/package/map_view_host.cpp tests/package/route_host.cpp) ;;
    *) echo "a printed command line names no source this test knows: $command"; exit 1 ;;
  esac
  for source in "${sources[@]}"; do
    n=$((n + 1))
    dir=$work/printed/$n-$(basename "$source" .cpp)
    mkdir -p "$dir"
    case "$command" in *window.cpp*) cp "$source" "$dir/window.cpp" ;; *) cp "$source" "$dir/main.cpp" ;; esac
    (cd "$dir" && PATH="$work/printed/bin:$PATH" PKG_CONFIG_PATH="$libdir" bash -euo pipefail -c "$command") || {
      echo "the printed command line failed: $command"; exit 1; }
    echo "printed command built $(basename "$source"): $command"
  done
done

# Each installed header compiles alone without a warning under -Wall -Wextra
# with the flags pkg-config prints (-I, so nothing is hidden as a system
# header), as a host built with -Werror includes it.
mkdir -p "$work/headers"
cflags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags vexa)
# One compiler run a header, as many at once as there are jobs; each header
# that warns leaves its first lines in a file of its own.
find "$prefix/include/vexa" \( -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
  CXX_ONE="$cxx" CFLAGS_ONE="$cflags" ROOT_ONE="$prefix/include/vexa/" OUT_ONE="$work/headers" \
  xargs -0 -n 1 -P "$jobs" sh -c '
    name=${1#"$ROOT_ONE"} tag=$(printf "%s" "$name" | tr "/." "__")
    printf "#include \"%s\"\n" "$name" >"$OUT_ONE/$tag.cpp"
    # shellcheck disable=SC2086
    if ! out=$("$CXX_ONE" -std=c++20 -Wall -Wextra -Werror -fsyntax-only $CFLAGS_ONE "$OUT_ONE/$tag.cpp" 2>&1); then
      { echo "$name does not compile alone without a warning:"; echo "$out" | grep -E "warning|error" | head -n 3; } >"$OUT_ONE/$tag.failed"
    fi' sh
headers=$(find "$prefix/include/vexa" \( -name '*.hpp' -o -name '*.h' \) | wc -l)
header_failures=$(find "$work/headers" -name '*.failed' | wc -l)
if [ "$header_failures" != 0 ]; then
  cat "$work/headers"/*.failed
  echo "$header_failures of $headers installed headers warn under -Wall -Wextra"; exit 1
fi
echo "each of the $headers installed headers compiles alone under -Wall -Wextra -Werror"

# A component that does not exist: configuring must fail and say so.
mkdir -p "$work/missing-component/src"
cat > "$work/missing-component/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(VexaMissingComponent LANGUAGES CXX)
find_package(Vexa 0.3 REQUIRED COMPONENTS navi nosuchpart)
CMAKE
if cmake -S "$work/missing-component/src" -B "$work/missing-component/build" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_PREFIX_PATH="$prefix" \
     >"$work/missing-component/log" 2>&1; then
  echo "a missing component was not refused"; exit 1
fi
grep -q "Vexa has no component(s) nosuchpart" "$work/missing-component/log" || {
  cat "$work/missing-component/log"; echo "the missing component's error does not name it"; exit 1; }
echo "missing component refused: $(grep -o 'Vexa has no component(s) nosuchpart[^;]*' "$work/missing-component/log")"

# The sample services, until their standard input is closed.
[ -x "$prefix/bin/vexa_sample_server" ] || { echo "the install carries no bin/vexa_sample_server"; exit 1; }
coproc SERVER { exec "$prefix/bin/vexa_sample_server"; }
server_pid=$SERVER_PID
args=()
while IFS= read -r -t 60 line <&"${SERVER[0]}"; do
  [ "$line" = ready ] && break
  args+=("$line")
done
stop_server() {
  if [ -n "${SERVER[1]:-}" ]; then exec {SERVER[1]}>&-; fi
  wait "$server_pid" || true
}
trap 'stop_server; put_back' EXIT
value() { local a; for a in "${args[@]}"; do [ "${a%%=*}" = "$1" ] && echo "${a#*=}"; done; }

# The install moves once more, after the hosts were built: they find their
# bundles without it (the libraries carry them; they are written out once
# into the user's cache folder, here a fresh one).
built_against=$prefix
prefix=$installed-moved-after-build
rm -rf "$prefix"
mv "$built_against" "$prefix"
put_back() { if [ -d "$prefix" ] && [ ! -e "$installed" ]; then mv "$prefix" "$installed"; fi; }
export XDG_CACHE_HOME=$work/cache
status=0
# The README's hosts answer --help with their usage (status 0) and a missing
# argument with it on the standard error (status 2).
for host in "$work/find_package/map_view_host" "$work/find_package/route_host"; do
  if ! "$host" --help | grep -q '^usage: '; then echo "$(basename "$host") --help printed no usage"; status=1; fi
  "$host" >/dev/null 2>"$work/usage.err" && code=0 || code=$?
  if [ "$code" != 2 ] || ! grep -q '^usage: ' "$work/usage.err"; then
    echo "$(basename "$host") without arguments ended with $code and no usage"; status=1
  fi
done
# A service address that is not http(s) is refused when it is set, with the
# reason in the map kit's log.
host=$work/find_package/map_view_host
"$host" "ftp://127.0.0.1/" "$work/refused.png" >/dev/null 2>"$work/refused.err" && code=0 || code=$?
if [ "$code" != 2 ] || ! grep -q 'is refused: its scheme is neither http nor https' "$work/refused.err"; then
  echo "map_view_host with an ftp address ended with $code: $(head -c 300 "$work/refused.err")"; status=1
fi
# A closed port (and caches of its own, so no grid of an earlier run helps):
# the host ends without the map and prints the text of the delegate's
# failure event.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
# It waits out its whole bound, so it runs beside the hosts below.
XDG_CACHE_HOME=$work/cache-closed-port "$host" "http://127.0.0.1:$closed" "$work/closed.png" >"$work/closed.out" 2>&1 &
closed_pid=$!
for kind in find_package pkg-config; do
  echo "== hosts built with $kind, run after the prefix moved again"
  # Run from another folder, so nothing beside the program's own folder helps.
  if ! (cd / && "$work/$kind/map_view_host" "$(value tileServer)" "$work/$kind/map_view.png"); then
    echo "the $kind map view host failed"; status=1
  fi
  if ! (cd / && "$work/$kind/route_host" "$(value rpAddress)"); then
    echo "the $kind route host failed"; status=1
  fi
done
for host in "$work"/printed/*-map_view_host/a.out "$work"/printed/*-map_view_host/my_host; do
  [ -x "$host" ] || continue
  if ! (cd / && "$host" "$(value tileServer)" "$(dirname "$host")/map_view.png"); then
    echo "the map view host built by a printed command line failed: $host"; status=1
  fi
done
for host in "$work"/printed/*-route_host/a.out "$work"/printed/*-route_host/my_host; do
  [ -x "$host" ] || continue
  if ! (cd / && "$host" "$(value rpAddress)"); then
    echo "the route host built by a printed command line failed: $host"; status=1
  fi
done
wait "$closed_pid" && code=0 || code=$?
if [ "$code" != 1 ] || ! grep -q '^map data failed: ' "$work/closed.out"; then
  echo "map_view_host against a closed port ended with $code and no failure text: $(tail -c 300 "$work/closed.out")"
  status=1
else
  echo "against a closed port: $(grep '^map data failed: ' "$work/closed.out")"
fi
# The map view hosts drew with the map kit's bundle as its library carries it.
if [ -n "$(find "$XDG_CACHE_HOME/vexa/bundles" -mindepth 2 -maxdepth 2 -name Vexa.bundle 2>/dev/null)" ]; then
  echo "after the install moved past the hosts, they drew with the bundle their library carries ($XDG_CACHE_HOME/vexa/bundles)"
else
  echo "the map view hosts did not use the Vexa.bundle their library carries"; status=1
fi
cd "$root"
exit $status
