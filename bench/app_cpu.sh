#!/usr/bin/env bash
# CPU use of the Release console under Xvfb with a show of 2048 RGBW fixtures on 16 universes
# (Art-Net on, to 127.0.0.2): first idle with the main window shown, then while a cue list fades
# every value. Reads the process's CPU time from /proc. Not part of the test run.
#   bench/app_cpu.sh [seconds per measurement, default 10]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
app="$root/build/release/src/KelvaDMX"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target KelvaDMX >/dev/null
work="$(mktemp -d)"
mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"

python3 - "$work/show.dmx" <<'PY'
import json, sys
fixtures, data = {}, {}
for i in range(2048):
    fid = str(i + 1)
    fixtures[fid] = {"name": "RGBW %d" % (i + 1), "profile": 1, "universe": 1 + i // 128, "address": 1 + (i % 128) * 4}
    data[fid] = {t: {"endValue": 1, "fadeInTime": 60} for t in ("color.red", "color.green", "color.blue", "color.white")}
show = {
    "cookie": "kelvadmx", "version": 198145, "window": "40 40 1160 810",
    "settings": {"artnet": {"enabled": True, "adapter": "127.0.0.3", "address": "127.0.0.2"}},
    "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "brand": "Bench", "model": "RGBW", "footprint": 4,
                       "parameters": [{"type": t, "channel": n + 1} for n, t in
                                      enumerate(("color.red", "color.green", "color.blue", "color.white"))]}},
    "fixtures": fixtures,
    "cuelists": {"1": {"name": "Fade", "priority": 50, "dimmer": 1, "cues": {"65536": {"data": data}}}},
    "executers": {"1": {"cuelistID": 1, "controlMode": 1}},
    "workspace": [{"name": "bench", "panel": [{"type": "fixture", "option": 0, "bounds": "20 18 700 400"},
                                               {"type": "dmx", "option": 0, "bounds": "740 18 400 400"}]}],
}
json.dump(show, open(sys.argv[1], "w"))
PY

display=""
for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
sleep 1

export DISPLAY="$display" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
"$app" "$work/show.dmx" >/dev/null 2>"$work/stderr" &
app_pid=$!
window="$(timeout 60 xdotool search --sync --name '^show - KelvaDMX$' | head -n 1)"
sleep 5 # start-up settles: the first renders and the keep-alive rhythm

ticks="$(getconf CLK_TCK)"
cpu() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
measure() {
    local before after
    before="$(cpu)"
    sleep "$seconds"
    after="$(cpu)"
    awk -v d="$((after - before))" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}

idle="$(measure)"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers space # Go: 60-second fade of all 8192 values
sleep 1
fading="$(measure)"
echo "KelvaDMX CPU, 2048 RGBW fixtures on 16 universes, Art-Net on:"
echo "  idle, main window shown:     ${idle}% of one core"
echo "  cue list fading every value: ${fading}% of one core"
