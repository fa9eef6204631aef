#!/bin/sh
# Runs a test program under AddressSanitizer and passes its output and exit
# status through. When LeakSanitizer's own tracer crashes at exit ("Tracer
# caught signal", seen with clang 14 and glibc 2.36 while threads are torn
# down), the leak check did not run at all: the program runs once more so
# that it does. A leak report, a failed test or any other crash is returned
# as it was, without a second run.
#
#   tools/lsan_retry.sh PROGRAM [ARGS...]
log=$(mktemp "${TMPDIR:-/tmp}/vexa_lsan.XXXXXX") || exit 1
"$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ] && grep -q "Tracer caught signal" "$log" && ! grep -q "ERROR: LeakSanitizer: detected" "$log"; then
  rm -f "$log"
  echo "lsan_retry: LeakSanitizer's tracer crashed at exit, so no leak check ran; running again"
  exec "$@"
fi
rm -f "$log"
exit "$status"
