#!/bin/sh
# Checks the example programs' command lines and output folders as a user
# meets them: every program prints its usage for --help (status 0, on the
# standard output) and for an unknown option or a missing value or argument
# (status 2, on the standard error) and does nothing else; an example given a
# folder that holds files it did not write refuses it (status 2) and leaves
# every file there, also when the folder is the current one
# ("vexa_offline_example - ."); a folder it made itself it takes again.
#
#   command_line_check.sh PROGRAM...   (the example programs, by path)
# Ends with 0 when every check passed; prints one line per failed check.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/vexa-command-line.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# The programs' default folders go to a cache folder of this check's own.
XDG_CACHE_HOME=$work/cache
export XDG_CACHE_HOME
failed=0 checks=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

# run STATUS PROGRAM ARGS...: runs with no input, the output in $work/out and
# $work/err, and checks the status.
run() {
  want=$1
  shift
  checks=$((checks + 1))
  "$@" </dev/null >"$work/out" 2>"$work/err"
  got=$?
  [ "$got" = "$want" ] || { fail "$* ended with $got, not $want: $(head -c 300 "$work/err")"; return 1; }
  return 0
}

# A folder with a file of the user's in it; checks afterwards that it is
# still there, unchanged.
user_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  echo "the user's notes" >"$1/notes.txt"
  mkdir -p "$1/data"
  echo "the user's data" >"$1/data/keep.txt"
  # A name the drive example's panel writer gives its own pictures.
  echo "the user's picture" >"$1/01-holiday.png"
}
user_folder_intact() {
  [ "$(cat "$1/notes.txt" 2>/dev/null)" = "the user's notes" ] &&
    [ "$(cat "$1/data/keep.txt" 2>/dev/null)" = "the user's data" ] &&
    [ "$(cat "$1/01-holiday.png" 2>/dev/null)" = "the user's picture" ] ||
    fail "$2 changed the user's folder $1: $(ls -A "$1" 2>/dev/null | tr '\n' ' ')"
}

for program in "$@"; do
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  name=$(basename "$program")
  if run 0 "$program" --help; then
    grep -q "^usage: " "$work/out" || fail "$name --help printed no usage line"
    [ -s "$work/err" ] && fail "$name --help wrote to the standard error: $(head -c 200 "$work/err")"
  fi
  if run 2 "$program" --no-such-option; then
    grep -q -e "usage: " -e "--help" "$work/err" ||
      fail "$name --no-such-option printed neither its usage nor where to find it on the standard error"
  fi
  # Nothing a refused command line could have run was made.
  [ -e "$work/cache/vexa/examples/$name" ] && fail "$name made its folder for a refused command line"
  case "$name" in
    vexa_map_example | vexa_indoor_example | vexa_offline_example)
      # Any fixtures folder will do: the output folder is claimed first.
      mkdir -p "$work/fixtures"
      user_folder "$work/given"
      run 2 "$program" "$work/fixtures" "$work/given" && grep -q "did not write" "$work/err" ||
        fail "$name did not refuse a folder of the user's"
      user_folder_intact "$work/given" "$name FIXTURES DIR"
      user_folder "$work/current"
      (cd "$work/current" && run 2 "$program" - .) || fail "$name - . was not refused"
      user_folder_intact "$work/current" "$name - ."
      run 2 "$program" "$work/fixtures" "$work/given" extra
      ;;
    vexa_navi_example)
      user_folder "$work/given"
      run 2 "$program" "$work/given" || fail "$name did not refuse a folder of the user's"
      user_folder_intact "$work/given" "$name DIR"
      ;;
    vexa_drive_example)
      user_folder "$work/given"
      run 2 "$program" --panels "$work/given" || fail "$name did not refuse a folder of the user's"
      user_folder_intact "$work/given" "$name --panels DIR"
      run 2 "$program" --panels
      run 2 "$program" --wav
      # --wav writes a new file only: a file of the user's there is kept.
      user_folder "$work/given"
      run 2 "$program" --wav "$work/given/notes.txt" || fail "$name did not refuse --wav with a file of the user's"
      user_folder_intact "$work/given" "$name --wav FILE"
      ;;
    vexa_route_example | vexa_walk_example | vexa_services_example)
      run 2 "$program" an-argument
      ;;
    vexa_sample_server)
      run 2 "$program" an-argument
      # Without the fetched tiles it says so, and how to fetch them.
      if run 0 env -u VEXA_MVT_FIXTURES VEXA_CACHE_DIR="$work/no-tiles" "$program"; then
        grep -q "tileData=empty" "$work/out" && grep -q "warning: the San Francisco tiles were not found" "$work/err" &&
          grep -q "tools/fetch_mvt_fixtures.sh" "$work/err" || fail "$name without its tiles gave no warning"
      fi
      ;;
  esac
done

# The folder claim itself: a folder the example made is taken again and
# cleared only of what it writes; an empty one is taken.
for program in "$@"; do
  case "$(basename "$program")" in vexa_offline_example) ;; *) continue ;; esac
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  mkdir -p "$work/empty"
  # With fixtures that hold no tiles the example ends with 1 after taking
  # the folder; what counts here is that it took it and marked it.
  "$program" "$work/fixtures" "$work/empty" </dev/null >/dev/null 2>&1
  [ -f "$work/empty/.vexa-example-folder" ] || fail "vexa_offline_example did not take an empty folder"
  echo "left by the example" >"$work/empty/before.png"
  "$program" "$work/fixtures" "$work/empty" </dev/null >"$work/out" 2>"$work/err"
  grep -q "did not write" "$work/err" && fail "vexa_offline_example refused the folder it had taken"
done

echo "$checks command lines checked, $failed failed"
[ "$failed" = 0 ]
