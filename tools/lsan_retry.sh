#!/bin/sh
# Runs a test program under AddressSanitizer and passes its output and exit
# status through. When LeakSanitizer's own tracer crashes at exit ("Tracer
# caught signal", seen with clang 14 and glibc 2.36 while threads are torn
# down), the leak check did not run at all: the program runs once more so
# that it does. A leak report, a failed test or any other crash is returned
# as it was, without a second run.
#
# The program runs with __tls_get_addr left alone (intercept_tls_get_addr=0).
# With it intercepted, the runtime guesses the bounds of each dynamic TLS
# block and, for a block whose address ends in 0x010 within its page, reads
# them from the 16 bytes before it; glibc 2.36 takes such blocks from malloc,
# where those bytes are the allocator's own chunk header, so the leak check
# later scans a made-up range and its tracer dies (the Mesa driver's TLS in
# GL tests, on whichever machine the allocation lands there). The blocks are
# ordinary heap chunks reached through each thread's TLS vector, so the leak
# check still scans what they hold. Options the caller sets come after, and
# win.
#
#   tools/lsan_retry.sh PROGRAM [ARGS...]
ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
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
