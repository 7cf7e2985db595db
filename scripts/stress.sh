#!/usr/bin/env bash
# Builds the engine stress test under ThreadSanitizer and under AddressSanitizer (each in a build
# directory of its own, only the stress executable with the engine and JUCE) and runs each for a
# bounded time: STRESS_SECONDS (default 25); STRESS_JOBS build jobs (default: every core).
# Usage: scripts/stress.sh [thread|address ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${STRESS_SECONDS:-25}"
sanitizers=("$@")
[ ${#sanitizers[@]} -eq 0 ] && sanitizers=(thread address)

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
rc=0
for sanitizer in "${sanitizers[@]}"; do
    dir="$root/build/stress-$sanitizer"
    mkdir -p "$dir"
    log="$dir/build.log"
    if ! { cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVADMX_SANITIZE="$sanitizer" \
            -DKELVADMX_BUILD_TESTS=OFF -DKELVADMX_BUILD_BENCH=OFF -DKELVADMX_BUILD_STRESS=ON \
         && cmake --build "$dir" -j "${STRESS_JOBS:-$(nproc)}" --target engine_stress; } >"$log" 2>&1; then
        grep -E "error|Error|FAILED" "$log" | head -40 >&2 || true
        echo "stress ($sanitizer): build failed; full log: $log" >&2
        rc=1
        continue
    fi
    run_log="$dir/stress.log"
    # halt_on_error: the first report fails the run; second_deadlock_stack names both sides of a
    # lock-order inversion.
    if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
       ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}" \
       "$dir/tests/stress/engine_stress" "$seconds" >"$run_log" 2>&1; then
        echo "stress ($sanitizer): $(grep -m1 '^stress:' "$run_log")"
    else
        tail -80 "$run_log" >&2
        echo "stress ($sanitizer): FAILED; full log: $run_log" >&2
        rc=1
    fi
done
exit "$rc"
