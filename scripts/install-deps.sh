#!/usr/bin/env bash
# Installs the Debian 12 packages KelvaDMX needs to build, run and test. Quiet and idempotent:
# apt runs only when something is missing.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config ccache patch libgtest-dev libbenchmark-dev juce-modules-source-data
    libfreetype-dev libasound2-dev libcurl4-openssl-dev libgl-dev zlib1g-dev libpng-dev libjpeg-dev libturbojpeg0-dev
    libflac-dev libvorbis-dev libsndfile1-dev libmpg123-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libxrender-dev libxcomposite-dev fontconfig-config fonts-dejavu-core
    xvfb xauth xdotool imagemagick iproute2 clang libclang-rt-14-dev libsimdjson-dev libpugixml-dev
    libsdbus-c++-dev libsystemd-dev dbus-daemon python3-dbusmock)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
log=$(mktemp)
if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: apt-get failed for: ${missing[*]}" >&2
    exit 1
fi
rm -f "$log"
