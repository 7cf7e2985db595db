#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer) in one folder and runs each for a
# bounded time (FUZZ_SECONDS each, default 25) from its seed corpus in tests/fuzz/corpus. Quiet
# unless something fails. FUZZ_TARGETS picks targets (default: all six); FUZZ_JOBS build jobs
# (default: every core). A long run by hand:
#     FUZZ_SECONDS=3600 ./scripts/fuzz.sh
# Inputs a run finds are kept in build/fuzz/corpus/<target>; crashes are written to build/fuzz.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-25}"
targets="${FUZZ_TARGETS:-project_loader profile_loader gdtf_importer script_engine tokeniser audio_reader}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
mkdir -p "$dir"
log="$dir/build.log"
build_targets=()
for t in $targets; do build_targets+=(--target "${t}_fuzz"); done
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKELVADMX_BUILD_FUZZ=ON -DKELVADMX_BUILD_TESTS=OFF -DKELVADMX_BUILD_BENCH=OFF -DKELVADMX_SANITIZE=address \
     && cmake --build "$dir" -j "${FUZZ_JOBS:-$(nproc)}" "${build_targets[@]}"; } >"$log" 2>&1; then
    grep -E "error|Error|FAILED" "$log" | head -40 >&2 || true
    echo "fuzz build failed; full log: $log" >&2
    exit 1
fi

# Every scratch folder a target makes lives in here, and goes when the script ends, also after a
# time-out or an interrupt, when libFuzzer leaves without running exit handlers.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kelvadmx-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

seed() {
    local target="$1" corpus="$dir/corpus/$1"
    mkdir -p "$corpus"
    cp -n "$root/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
    case "$target" in
        project_loader) cp -n "$root"/tests/data/projects/*.dmx "$corpus"/ 2>/dev/null || true ;;
        profile_loader) cp -n "$root"/tests/data/profiles/*.json "$corpus"/ 2>/dev/null || true ;;
        gdtf_importer) cp -n "$root"/tests/data/gdtf/*.gdtf "$corpus"/ 2>/dev/null || true ;;
    esac
}

max_len() {
    case "$1" in
        gdtf_importer) echo 1048576 ;;
        profile_loader) echo 262144 ;;
        *) echo 65536 ;;
    esac
}

# Outputs stay off in every target; where the system allows it they also run in a network namespace
# of their own, which has nothing but a loopback interface.
isolate=()
if unshare --net --map-root-user true 2>/dev/null; then isolate=(unshare --net --map-root-user); fi

rc=0
for target in $targets; do
    seed "$target"
    run_log="$dir/$target.log"
    if ! TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=0 "${isolate[@]}" "$dir/tests/fuzz/${target}_fuzz" "$dir/corpus/$target" \
            -max_total_time="$seconds" -artifact_prefix="$dir/$target-" -timeout=10 -rss_limit_mb=4096 \
            -max_len="$(max_len "$target")" -print_final_stats=1 >"$run_log" 2>&1; then
        tail -60 "$run_log" >&2
        echo "fuzz: $target failed; the input that failed is in $dir ($target-*)" >&2
        rc=1
        continue
    fi
    if [ -n "$(ls -A "$scratch")" ]; then
        echo "fuzz: $target left temporary files behind: $(ls "$scratch")" >&2
        rm -rf "${scratch:?}"/*
        rc=1
    fi
    runs=$(grep -m1 "stat::number_of_executed_units" "$run_log" | awk '{print $2}')
    echo "fuzz: $target ran ${runs:-?} inputs for ${seconds}s without a crash"
done
exit "$rc"
