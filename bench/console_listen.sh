#!/usr/bin/env bash
# What the Release console plays through a real-time audio output, as an operator hears it: a
# PulseAudio server of the script's own with a null sink, which ALSA's default device (the one the
# console opens at start-up) plays into, and whose monitor is recorded. A project of N sequences,
# each on a tone file of its own, is opened under an Xvfb of the script's own; Go (Space) runs a
# cue whose script plays them all at once. The recording is listened to per 50 ms window; printed:
# the windows in which tones went missing (all at once: the stream fell short; some: their
# read-ahead did), per format how many tones were heard in every window of their length, the least
# and median share of windows heard and how late the last one started, then the console's CPU while
# they play, its peak resident memory and the server's count of underruns of its stream.
# Not part of the test run.
#
#   bench/console_listen.sh [-n COUNT] [-f FORMATS] [-t SECONDS] [-b BUSY]
#     COUNT sequences (default 40) on tone files of FORMATS in turn (a comma list of ogg, mp3,
#     wav, flac; default ogg), SECONDS long (default 20), with BUSY shell loops spinning beside
#     the console (default 0).
#   bench/console_listen.sh --vbr [-t SECONDS]
#     One sequence on a variable-rate MP3 without its Xing frame (a second of noise, then a
#     tone up to SECONDS, default 15): is its tone heard to its end?
#
# Needs pulseaudio (with pactl and parec) and ALSA's pulse plugin (Debian: pulseaudio,
# pulseaudio-utils, libasound2-plugins), Xvfb and xdotool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count=40 formats=ogg seconds="" busy=0 vbr=0
while [ $# -gt 0 ]; do
    case "$1" in
        -n) count="$2"; shift 2 ;;
        -f) formats="$2"; shift 2 ;;
        -t) seconds="$2"; shift 2 ;;
        -b) busy="$2"; shift 2 ;;
        --vbr) vbr=1; shift ;;
        *) sed -n '13,19s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
if [ "$vbr" = 1 ]; then seconds="${seconds:-15}" count=1 formats=mp3; else seconds="${seconds:-20}"; fi

plugin="$(find /usr/lib* -name 'libasound_module_pcm_pulse.so' 2>/dev/null | head -n 1)"
for tool in pulseaudio pactl parec Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "console_listen: needs $tool (Debian: pulseaudio pulseaudio-utils libasound2-plugins xvfb xdotool); not run" >&2
        exit 0
    fi
done
if [ -z "$plugin" ]; then
    echo "console_listen: needs ALSA's pulse plugin (Debian: libasound2-plugins); not run" >&2
    exit 0
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target KelvaDMX kelvadmx_console_listen >/dev/null
app="$root/build/release/src/KelvaDMX"
ear="$root/build/release/bench/kelvadmx_console_listen"

work="$(mktemp -d)"
mkdir -p "$work/config" "$work/run" "$work/home" "$work/music"
chmod 700 "$work/run"
pulse_pid="" xvfb_pid="" app_pid="" rec_pid="" busy_pids=()
cleanup() {
    for pid in "${busy_pids[@]}" $rec_pid $app_pid $xvfb_pid $pulse_pid; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${busy_pids[@]}" $rec_pid $app_pid $xvfb_pid $pulse_pid; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# 1. The files.
if [ "$vbr" = 1 ]; then
    "$ear" --write-vbr "$work/music/tone1.mp3" --seconds "$seconds" | sed "s|$work/music/||"
    files=("$work/music/tone1.mp3")
else
    mapfile -t files < <("$ear" --write "$work/music" --count "$count" --formats "$formats" --seconds "$seconds")
fi

# 2. The project: a sequence on each file, and a cue list on executer 1 (Go: Space) whose cue plays
# them all from its script. A cue's script runs once its values have faded in, so the cue holds one:
# a dimmer at full, without a fade.
python3 - "$work/listen.dmx" "${files[@]}" <<'PY'
import json, sys
path, files = sys.argv[1], sys.argv[2:]
sequences = {str(i + 1): {"name": "Tone %d" % (i + 1), "audioFile": f, "events": []} for i, f in enumerate(files)}
script = " ".join("dmx.playSequence(%d);" % (i + 1) for i in range(len(files)))
show = {
    "cookie": "kelvadmx", "version": 198145, "window": "40 40 1160 810",
    "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "brand": "Bench", "model": "Dimmer", "footprint": 1,
                       "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
    "fixtures": {"1": {"name": "Dim", "profile": 1, "universe": 1, "address": 1}},
    "sequences": sequences,
    "cuelists": {"1": {"name": "Play", "priority": 50, "dimmer": 1, "cues": {"65536": {
        "script": script, "data": {"1": {"dimmer.dimmer": {"endValue": 1}}}}}}},
    "executers": {"1": {"cuelistID": 1, "controlMode": 1}},
    "workspace": [{"name": "listen"}],
}
json.dump(show, open(path, "w"))
PY

# 3. The server and its null sink (float, so that many tones summed are not clipped), ALSA's
# default device on it, the display, the console.
rate=44100
cat >"$work/default.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=listen rate=$rate format=float32le channels=2
set-default-sink listen
PA
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/asound.conf"
printf 'autospawn = no\n' >"$work/client.conf"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
export PULSE_SERVER="unix:$work/run/pulse/native" PULSE_CLIENTCONFIG="$work/client.conf"
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$work/asound.conf"
env -u DISPLAY pulseaudio -n -F "$work/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-level=debug --log-time >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "the pulse server did not start:" >&2; cat "$work/pulse.log" >&2; exit 1; }

display=""
for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY="$display"
"$app" "$work/listen.dmx" >/dev/null 2>"$work/stderr" &
app_pid=$!
window="$(timeout 60 xdotool search --sync --name '^listen - KelvaDMX$' | head -n 1)"
sleep 5 # the compressed files' lengths are found in the background; the sequences take them then
if ! grep -q "JUCE ALSA" /proc/"$app_pid"/task/*/comm 2>/dev/null; then
    echo "the console opened no ALSA output (threads: $(cat /proc/"$app_pid"/task/*/comm | sort -u | tr '\n' ' '))" >&2
    exit 1
fi
if [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -gt 1 ]; then
    echo "the console shows more than its window (a message?): $(xdotool search --onlyvisible --pid "$app_pid" getwindowname %@ | tr '\n' '|')" >&2
fi

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
for _ in $(seq "$busy"); do
    (while :; do :; done) &
    busy_pids+=($!)
done
parec -d listen.monitor --format=float32le --rate="$rate" --channels=2 --latency-msec=20 >"$work/recording.raw" &
rec_pid=$!
for _ in $(seq 100); do [ -s "$work/recording.raw" ] && break; sleep 0.1; done
sleep 1
xdotool windowfocus --sync "$window" 2>/dev/null || true
log_lines="$(wc -l <"$work/pulse.log")"
xdotool key --clearmodifiers space
# CPU while they play: from 2 s after Go to 2 s before their end.
sleep 2
ticks0="$(cpu_ticks)" t0="$(date +%s.%N)"
sleep "$(awk -v s="$seconds" 'BEGIN { print s - 4 }')"
ticks1="$(cpu_ticks)" t1="$(date +%s.%N)"
sleep 7 # their end, and a margin
kill "$rec_pid"
wait "$rec_pid" 2>/dev/null || true
rec_pid=""
peak="$(awk '/^VmHWM:/ { print $2 " " $3 }' "/proc/$app_pid/status")"
for pid in "${busy_pids[@]}"; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
busy_pids=()

echo "KelvaDMX through a PulseAudio null sink ($rate Hz, real time): $count sequences, $formats, $seconds s$([ "$busy" -gt 0 ] && echo ", beside $busy busy loops")"
if [ "$vbr" = 1 ]; then
    "$ear" --analyse "$work/recording.raw" --rate "$rate" --count 1 --formats mp3 --seconds "$seconds" --tone-from 1
else
    "$ear" --analyse "$work/recording.raw" --rate "$rate" --count "$count" --formats "$formats" --seconds "$seconds"
fi
echo "  console: $(awk -v c="$((ticks1 - ticks0))" -v hz="$(getconf CLK_TCK)" -v t="$t0 $t1" 'BEGIN { split(t, a, " "); printf "%.1f", 100 * c / hz / (a[2] - a[1]) }')% of one core while they played; peak resident memory $peak"
# An underrun of the console's stream (it gave the server too little, in time) ends in a rewind.
underruns="$(tail -n +"$((log_lines + 1))" "$work/pulse.log" | grep -c 'rewind due to end of underrun' || true)"
echo "  the server: $underruns underruns of the console's stream from Go on"
if grep -qv '^$' "$work/stderr"; then
    echo "  the console's standard error:"
    sed 's/^/    /' "$work/stderr" | head -n 20
fi
