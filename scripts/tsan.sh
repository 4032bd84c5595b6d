#!/usr/bin/env bash
# scripts/tsan.sh: the race test. Builds the ThreadSanitizer tree (build-tsan/)
# with what the thread hammer and the API lock's tests need, then runs them:
# the hammer (16 threads with connections of their own, then threads sharing
# one, over both query paths, through the driver directly and through
# unixODBC) against the simulated host, and the driver's API-lock tests. Any
# ThreadSanitizer report fails the run. Kept out of scripts/test.sh: a third
# instrumented tree would double the test command's time.
set -euo pipefail
cd "$(dirname "$0")/.."
# Everything the tests start: the hammer, the host, the driver and the
# libraries it loads, and the assistant's side of the trace channel that the
# traced case runs (exchange_assistant).
bash scripts/build.sh tsan thread_hammer hostsim morven32 telsar32 wendok32 rispel32 \
  e32appc ehnap32 fotrim32 wappc32 wincsv32 exchange_assistant driver_test
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
ctest --test-dir build-tsan --output-on-failure -j"${QX_JOBS:-2}" --timeout 900 \
  -R '^(e2e\.test_thread_hammer|ApiLockTest\.)'
