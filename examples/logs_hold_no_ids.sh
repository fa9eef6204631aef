#!/bin/sh
# Runs the car examples with the engine's log switched on (each example's
# work folder gets its log folder first) and fails when a log file holds an
# id the examples set: the user id, the password, the device id (the one
# given, and the one the navigation manager keeps in its work folder), or
# when no route request reached the logs at all.
# Usage: logs_hold_no_ids.sh EXAMPLE...
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch
export TMPDIR
for example in "$@"; do
  name=$(basename "$example")
  mkdir -p "$scratch/$name/kvtbtlog"
  if ! "$example" > "$scratch/$name.out" 2>&1; then
    echo "$name failed:"
    cat "$scratch/$name.out"
    exit 1
  fi
done
logs=$(find "$scratch" -path '*/kvtbtlog/*' -type f | sort)
if [ -z "$logs" ]; then
  echo "no log files were written"
  exit 1
fi
# shellcheck disable=SC2086
if ! grep -q '<route ' $logs; then
  echo "no route request reached the logs"
  exit 1
fi
ids="example-user example-device example-password RQ_VexaSdk_IOS_FC"
for kept in $(find "$scratch" -name 'VexaNavi.device-id' -type f); do
  ids="$ids $(head -n 1 "$kept")"
done
status=0
for id in $ids; do
  # shellcheck disable=SC2086
  if grep -l -F -- "$id" $logs; then
    echo "the logs above hold $id"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$(echo "$logs" | wc -l) log files hold none of: $ids"
exit $status
