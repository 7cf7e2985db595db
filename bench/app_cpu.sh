#!/usr/bin/env bash
# CPU use of the Release console under Xvfb with a show of 2048 RGBW fixtures on 16 universes
# (Art-Net on, to 127.0.0.2): first idle with the main window shown, then while a cue list fades
# every value. Reads CPU time and wake-ups per thread from /proc. Not part of the test run.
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
    # The colours and the fixture's virtual dimmer, which scales them: every output channel changes.
    data[fid] = {t: {"endValue": 1, "fadeInTime": 60}
                 for t in ("color.red", "color.green", "color.blue", "color.white", "dimmer.dimmer")}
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

# CPU time and wake-ups per thread, from /proc/<pid>/task/*: the engine's own threads (the render
# timer, which also sends the network outputs, and the serial, MIDI and Bluetooth output threads) are
# shown apart from the message thread (the process's first thread) and the rest (JUCE's timer
# thread, workers). A wake-up is a voluntary context switch: the thread slept and was woken.
measure() {
    python3 - "$app_pid" "$seconds" "$(getconf CLK_TCK)" "$1" <<'PY'
import os, sys, time
pid, seconds, ticks, label = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
engine = ("render timer", "SerialOutThread", "MIDI output", "BlueZ")

def snapshot():
    threads = {}
    for tid in os.listdir("/proc/%s/task" % pid):
        try:
            stat = open("/proc/%s/task/%s/stat" % (pid, tid)).read()
            status = open("/proc/%s/task/%s/status" % (pid, tid)).read()
        except OSError:
            continue  # the thread ended meanwhile
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        wakes = [int(l.split()[1]) for l in status.splitlines() if l.startswith("voluntary_ctxt_switches")][0]
        threads[tid] = (name, int(fields[11]) + int(fields[12]), wakes)
    return threads

before = snapshot()
start = time.monotonic()
time.sleep(seconds)
after = snapshot()
elapsed = time.monotonic() - start
groups = {"engine": [0, 0], "message thread": [0, 0], "rest": [0, 0]}
rows = []
for tid, (name, cpu, wakes) in after.items():
    cpu0, wakes0 = (before[tid][1], before[tid][2]) if tid in before else (0, 0)
    group = "message thread" if tid == pid else "engine" if name in engine else "rest"
    groups[group][0] += cpu - cpu0
    groups[group][1] += wakes - wakes0
    rows.append((cpu - cpu0, wakes - wakes0, name, tid))
total = sum(g[0] for g in groups.values())
pct = lambda t: 100.0 * t / ticks / elapsed
print("  %s: %.2f%% of one core" % (label, pct(total)))
for g in ("engine", "message thread", "rest"):
    print("    %-15s %6.2f%%  %6.1f wake-ups/s" % (g, pct(groups[g][0]), groups[g][1] / elapsed))
rows.sort(reverse=True)
print("    busiest threads: " + ", ".join("%s %.2f%% %.0f/s" % (n, pct(c), w / elapsed) for c, w, n, t in rows[:4]))
PY
}

echo "KelvaDMX CPU, 2048 RGBW fixtures on 16 universes, Art-Net on (load: $(cut -d' ' -f1-3 /proc/loadavg)):"
measure "idle, main window shown"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers space # Go: 60-second fade of all 8192 values
sleep 1
measure "cue list fading every value"
echo "  load afterwards: $(cut -d' ' -f1-3 /proc/loadavg)"
