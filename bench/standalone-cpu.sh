#!/usr/bin/env bash
# The editor's CPU share per page in the standalone app with real audio playing through it: the
# app runs on a JACK server of its own (the dummy driver) under a fresh Xvfb, the test's JACK
# client plays the drum loop through it, and each page is shown in turn for a while.
#   bench/standalone-cpu.sh [seconds per page, default 10] [build folder, default build]
# It prints, per page, the share of one core taken by the app's message thread (the editor), by
# its other threads (the audio callback and JACK's), and by the X server drawing the window.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=${2:-build}
app="$build/plugin/Tindral_artefacts/Release/Standalone/Tindral"
loop="$build/tests/tindral_jack_loop"
[[ -x "$app" && -x "$loop" ]] || { echo "Build $app and $loop first (scripts/build.sh)."; exit 1; }

work=$(mktemp -d)
export HOME="$work/home" JACK_DEFAULT_SERVER="tindral-cpu-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
mkdir -p "$HOME"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
export DISPLAY=$display
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
pids+=($!)
sleep 2
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
for _ in $(seq 150); do
    jack_lsp 2>/dev/null | grep -q '^Tindral:out_1$' && break
    sleep 0.2
done
window=$(xdotool search --sync --name '^Tindral$' | head -n 1)
"$loop" --app Tindral --seconds $((seconds * 3 + 20)) >"$work/loop.log" 2>&1 &
pids+=($!)
sleep 3

ticks() { awk '{ print $14 + $15 }' "$1"; }   # user + system clock ticks of a process or thread
hz=$(getconf CLK_TCK)
share() { awk -v a="$1" -v b="$2" -v s="$3" -v hz="$hz" 'BEGIN { printf "%5.1f %%", 100 * (b - a) / hz / s }'; }

# The page buttons sit at (16 + 122 * page, 66) in the editor, 116 x 28; the window's title bar
# is above it.
title=$(xwininfo -id "$window" | awk '/Height:/ { h = $2 } END { print h - 800 }')
printf "%-10s %-14s %-14s %-10s\n" page "message thread" "other threads" "Xvfb"
for page in 0 1 2; do
    xdotool mousemove --window "$window" $((74 + 122 * page)) $((title + 80)) click 1
    sleep 2
    main0=$(ticks "/proc/$app_pid/task/$app_pid/stat"); all0=$(ticks "/proc/$app_pid/stat"); x0=$(ticks "/proc/$xvfb_pid/stat")
    sleep "$seconds"
    main1=$(ticks "/proc/$app_pid/task/$app_pid/stat"); all1=$(ticks "/proc/$app_pid/stat"); x1=$(ticks "/proc/$xvfb_pid/stat")
    name=(LAYERS FX SETTINGS)
    printf "%-10s %-14s %-14s %-10s\n" "${name[$page]}" "$(share "$main0" "$main1" "$seconds")" \
        "$(share $((all0 - main0)) $((all1 - main1)) "$seconds")" "$(share "$x0" "$x1" "$seconds")"
done
