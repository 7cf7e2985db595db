#!/usr/bin/env bash
# Builds the stress tests, each kind of build in a directory of its own (only the stress
# executables with the engine, the user interface and JUCE), and runs each for a bounded time:
# STRESS_SECONDS (default 25); STRESS_JOBS build jobs (default: every core).
#   thread   the engine stress test under ThreadSanitizer
#   address  the engine stress test under AddressSanitizer
#   ui       the main window's stress test under AddressSanitizer (on $DISPLAY, else on an Xvfb of
#            its own)
#   timing   both, optimised and without a sanitizer: the only runs that judge how long a tick takes
# The sanitizer runs fail on a report, a deadlock or a hang (no tick for STRESS_HANG_SECONDS, 2 by
# default); the timing runs also on an interval between two ticks (or since the last tick, when the
# run ends) whose show's share is longer than STRESS_MAX_TICK_GAP_PERIODS (3) periods. Every run
# fails on an interval its monitor could not account for.
# Usage: scripts/stress.sh [thread|address|ui|timing ...]   (default: all four)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${STRESS_SECONDS:-25}"
runs=("$@")
[ ${#runs[@]} -eq 0 ] && runs=(thread address ui timing)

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

# build <directory name> <sanitizer or empty> <target...>
build() {
    local name="$1" sanitizer="$2"
    shift 2
    local dir="$root/build/$name" log
    mkdir -p "$dir"
    log="$dir/build-$(IFS=-; echo "$*").log"
    if ! { cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVADMX_SANITIZE="$sanitizer" \
            -DKELVADMX_BUILD_TESTS=OFF -DKELVADMX_BUILD_BENCH=OFF -DKELVADMX_BUILD_STRESS=ON \
         && cmake --build "$dir" -j "${STRESS_JOBS:-$(nproc)}" --target "$@"; } >"$log" 2>&1; then
        grep -E "error|Error|FAILED" "$log" | head -40 >&2 || true
        echo "stress: build failed; full log: $log" >&2
        return 1
    fi
}

# run <label> <directory name> <target>
run() {
    local label="$1" dir="$root/build/$2" target="$3"
    if [ "$target" = ui_stress ] && ! ensure_display; then
        echo "stress ($label): no display and no Xvfb to start one" >&2
        return 1
    fi
    local run_log="$dir/stress-$label.log" status=0
    # halt_on_error: the first report fails the run; second_deadlock_stack names both sides of a
    # lock-order inversion.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}" \
        "$dir/tests/stress/$target" "$seconds" >"$run_log" 2>&1 || status=$?
    # An injected fault says so here, so that a kind that was not built is seen.
    grep -m1 -E '^stress: injected ' "$run_log" | sed "s/^stress:/stress ($label):/" || true
    if [ "$status" = 0 ]; then
        echo "stress ($label): $(grep -m1 -E '^stress: [0-9]+ s, ' "$run_log")"
        # What the render thread did in the interval with the show's longest share, on a pass too.
        awk '/^stress: the show.s longest share/ { shown = 1; print; next } shown && /^    / { print; next } { shown = 0 }' \
            "$run_log" | sed "s/^stress:/stress ($label):/"
    else
        tail -80 "$run_log" >&2
        echo "stress ($label): FAILED; full log: $run_log" >&2
        return 1
    fi
}

rc=0
for r in "${runs[@]}"; do
    case "$r" in
        thread) build stress-thread thread engine_stress && run thread stress-thread engine_stress || rc=1 ;;
        address) build stress-address address engine_stress && run address stress-address engine_stress || rc=1 ;;
        ui) build stress-address address ui_stress && run ui stress-address ui_stress || rc=1 ;;
        timing)
            if build stress-timing "" engine_stress ui_stress; then
                run timing-engine stress-timing engine_stress || rc=1
                run timing-ui stress-timing ui_stress || rc=1
            else
                rc=1
            fi
            ;;
        *) echo "stress: unknown run '$r' (thread, address, ui or timing)" >&2; rc=1 ;;
    esac
done
exit "$rc"
