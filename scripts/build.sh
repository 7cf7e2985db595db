#!/usr/bin/env bash
# Configures and builds into build/<type> (Debug by default): every target, or only the targets
# named after the type (`build.sh Release KelvaDMX`). Quiet unless something fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
type="${1:-Debug}"
shift || true
dir="$root/build/${type,,}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
mkdir -p "$dir"
log="$dir/build.log"
if ! { cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
       && cmake --build "$dir" -j "${KELVADMX_JOBS:-$(nproc)}" "${targets[@]}"; } >"$log" 2>&1; then
    grep -E "error|Error|FAILED" "$log" | head -40 >&2 || true
    echo "build failed; full log: $log" >&2
    exit 1
fi
