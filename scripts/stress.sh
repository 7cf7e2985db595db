#!/usr/bin/env bash
# Builds the stress tests, each sanitizer in a build directory of its own (only the stress
# executables with the engine, the user interface and JUCE), and runs each for a bounded time:
# STRESS_SECONDS (default 25); STRESS_JOBS build jobs (default: every core).
#   thread   the engine stress test under ThreadSanitizer
#   address  the engine stress test under AddressSanitizer
#   ui       the main window's stress test under AddressSanitizer (on $DISPLAY, else on an Xvfb of
#            its own)
# Usage: scripts/stress.sh [thread|address|ui ...]   (default: all three)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${STRESS_SECONDS:-25}"
runs=("$@")
[ ${#runs[@]} -eq 0 ] && runs=(thread address ui)

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    command -v Xvfb >/dev/null || return 1
    for n in $(seq 130 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
            xvfb_pid=$!
            export DISPLAY=":$n"
            sleep 1
            return 0
        fi
    done
    return 1
}

rc=0
for run in "${runs[@]}"; do
    case "$run" in
        thread) sanitizer=thread target=engine_stress ;;
        address) sanitizer=address target=engine_stress ;;
        ui) sanitizer=address target=ui_stress ;;
        *) echo "stress: unknown run '$run' (thread, address or ui)" >&2; rc=1; continue ;;
    esac
    dir="$root/build/stress-$sanitizer"
    mkdir -p "$dir"
    log="$dir/build-$target.log"
    if ! { cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVADMX_SANITIZE="$sanitizer" \
            -DKELVADMX_BUILD_TESTS=OFF -DKELVADMX_BUILD_BENCH=OFF -DKELVADMX_BUILD_STRESS=ON \
         && cmake --build "$dir" -j "${STRESS_JOBS:-$(nproc)}" --target "$target"; } >"$log" 2>&1; then
        grep -E "error|Error|FAILED" "$log" | head -40 >&2 || true
        echo "stress ($run): build failed; full log: $log" >&2
        rc=1
        continue
    fi
    if [ "$target" = ui_stress ] && ! ensure_display; then
        echo "stress ($run): no display and no Xvfb to start one" >&2
        rc=1
        continue
    fi
    run_log="$dir/stress-$run.log"
    # halt_on_error: the first report fails the run; second_deadlock_stack names both sides of a
    # lock-order inversion.
    if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
       ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}" \
       "$dir/tests/stress/$target" "$seconds" >"$run_log" 2>&1; then
        echo "stress ($run): $(grep -m1 -E '^stress: [0-9]+ s, ' "$run_log")"
    else
        tail -80 "$run_log" >&2
        echo "stress ($run): FAILED; full log: $run_log" >&2
        rc=1
    fi
done
exit "$rc"
