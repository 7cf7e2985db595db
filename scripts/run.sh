#!/usr/bin/env bash
# Installs what is needed, builds KelvaDMX (Release) and opens the console. Arguments go to the
# console (an absolute path to a project opens it). Only the console and what it links are built,
# so the window opens without waiting for the tests and benchmarks: the test command builds those
# (in build/debug), and `scripts/build.sh Release` builds every target in this folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Release KelvaDMX
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "KelvaDMX needs a display: run it in a desktop session (or under Xvfb with DISPLAY set)." >&2
    exit 1
fi
exec "$root/build/release/src/KelvaDMX" "$@"
