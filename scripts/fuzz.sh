#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer) and runs each for a bounded time
# (FUZZ_SECONDS, default 45) from the sample projects. Quiet unless something fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-45}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
mkdir -p "$dir"
log="$dir/build.log"
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKELVADMX_BUILD_FUZZ=ON -DKELVADMX_BUILD_TESTS=OFF -DKELVADMX_BUILD_BENCH=OFF -DKELVADMX_SANITIZE=address \
     && cmake --build "$dir" -j "$(nproc)" --target project_loader_fuzz; } >"$log" 2>&1; then
    grep -E "error|Error|FAILED" "$log" | head -40 >&2 || true
    echo "fuzz build failed; full log: $log" >&2
    exit 1
fi

corpus="$dir/corpus/project_loader"
mkdir -p "$corpus"
cp -n "$root"/tests/data/projects/*.dmx "$corpus"/ 2>/dev/null || true
run_log="$dir/project_loader.log"
if ! ASAN_OPTIONS=detect_leaks=0 "$dir/tests/fuzz/project_loader_fuzz" "$corpus" -max_total_time="$seconds" \
        -artifact_prefix="$dir/" -timeout=10 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 >"$run_log" 2>&1; then
    tail -60 "$run_log" >&2
    echo "fuzz: the project loader failed; inputs that crashed are in $dir" >&2
    exit 1
fi
runs=$(grep -m1 "stat::number_of_executed_units" "$run_log" | awk '{print $2}')
echo "fuzz: project loader ran ${runs:-?} inputs for ${seconds}s without a crash"
