# Sourced by tools/test.sh and .ci/run: points TMPDIR, for the test runs that
# follow, at a fresh folder on a memory file system where there is one with
# room (4 GiB), removed when the script exits. The suites' stores flush their
# files after every change, and on a disk those waits leave the cores idle.
# VEXA_TEST_TMPDIR names another parent folder.
use_test_tmpdir() {
  local root=${VEXA_TEST_TMPDIR:-}
  if [ -z "$root" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
     [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -ge 4194304 ]; then
    root=/dev/shm
  fi
  [ -n "$root" ] || return 0
  TMPDIR=$(mktemp -d "$root/vexa-tests.XXXXXX")
  export TMPDIR
  # shellcheck disable=SC2064
  trap "rm -rf '$TMPDIR'" EXIT
}
