#!/usr/bin/env bash
# Installs what is needed, builds KelvaDMX (Debug) and runs every test. Starts Xvfb when there is
# no display, for the tests that open windows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Debug

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    for n in $(seq 90 120); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
            xvfb_pid=$!
            export DISPLAY=":$n"
            break
        fi
    done
fi

cd "$root/build/debug"
rc=0
# No retries: a test that fails once fails the run (a retry would hide a fault that comes and goes).
ctest --output-on-failure -j "$(nproc)" --timeout 300 >ctest.log 2>&1 || rc=$?
# Passing tests are not listed one by one; failures, their output and the summary are.
grep -vE "^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)" ctest.log || true

# Projects, profiles, GDTF files and scripts come from anywhere: each fuzz target runs for a
# bounded time on every run. Then every thread that touches the show at once, under
# ThreadSanitizer and AddressSanitizer, and the main window painting while opens, New, saves,
# patches and deletes replace and edit a show of thousands of fixtures, under AddressSanitizer
# (scripts/stress.sh; on the display started above). A failure of either fails the run; with
# KELVADMX_STRICT_FINDINGS=0 they are only reported ("FINDINGS: ..."), for a machine that cannot
# build or run the sanitizers.
strict="${KELVADMX_STRICT_FINDINGS:-1}"
if ! "$root/scripts/fuzz.sh"; then
    echo "FINDINGS: a fuzz target failed (see above)"
    if [ "$strict" != 0 ]; then rc=1; fi
fi
if ! "$root/scripts/stress.sh"; then
    echo "FINDINGS: a stress test failed (see above)"
    if [ "$strict" != 0 ]; then rc=1; fi
fi
exit "$rc"
