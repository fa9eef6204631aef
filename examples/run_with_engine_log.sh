#!/bin/sh
# Runs a car example with the engine's log switched on (its work folder gets
# the log folder first), passing its output through, then checks the logs it
# wrote: the check fails when no route request reached them, or when a log
# file holds an id the example set (the user id, the password, the device id
# given, and the one the navigation manager keeps in its work folder). The
# last line says "engine log check: ok" or "engine log check: FAILED".
# The exit status is the example's, or 1 when the check failed.
#
#   run_with_engine_log.sh [LAUNCHER] EXAMPLE [ARGS...]
#
# LAUNCHER, when given, is a program that runs EXAMPLE (tools/lsan_retry.sh
# under AddressSanitizer); it is taken as one when it ends in ".sh".
set -u
launcher=""
case "$1" in *.sh) launcher=$1; shift ;; esac
example=$1
shift
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch
# The example works in its folder of the user's cache
# (examples/example_command_line.hpp), here a fresh one: the log folder is
# made there first, with the mark that makes the folder the example's.
XDG_CACHE_HOME=$scratch/cache
export TMPDIR XDG_CACHE_HOME
name=$(basename "$example")
mkdir -p "$XDG_CACHE_HOME/vexa/examples/$name/kvtbtlog"
: >"$XDG_CACHE_HOME/vexa/examples/$name/.vexa-example-folder"
if [ -n "$launcher" ]; then
  $launcher "$example" "$@"
else
  "$example" "$@"
fi
status=$?

logs=$(find "$scratch" -path '*/kvtbtlog/*' -type f | sort)
if [ -z "$logs" ]; then
  echo "engine log check: FAILED (no log files were written)"
  exit 1
fi
# shellcheck disable=SC2086
if ! grep -q '<route ' $logs; then
  echo "engine log check: FAILED (no route request reached the logs)"
  exit 1
fi
ids="example-user example-device example-password RQ_VexaSdk_IOS_FC"
for kept in $(find "$scratch" -name 'VexaNavi.device-id' -type f); do
  ids="$ids $(head -n 1 "$kept")"
done
held=""
for id in $ids; do
  # shellcheck disable=SC2086
  if grep -l -F -- "$id" $logs; then held="$held $id"; fi
done
if [ -n "$held" ]; then
  echo "engine log check: FAILED (the logs above hold$held)"
  exit 1
fi
echo "engine log check: ok ($(echo "$logs" | wc -l) log files hold none of: $ids)"
exit "$status"
