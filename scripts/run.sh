#!/usr/bin/env bash
# Installs what is needed, builds KelvaDMX (Release) and starts the console.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Release
app="$root/build/release/src/KelvaDMX"
if [ ! -x "$app" ]; then
    echo "KelvaDMX: the engine, outputs and tests are built, but the console window is not built yet; there is nothing to start."
    exit 0
fi
exec "$app" "$@"
