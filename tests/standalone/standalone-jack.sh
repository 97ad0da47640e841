#!/usr/bin/env bash
# The standalone app on a JACK server of the test's own (the dummy driver: no sound card needed).
#   standalone-jack.sh <standalone app> <loop client> [work folder]
# - a first start (empty home) with the server running opens on JACK as "Tindral", with two input
#   and two output ports, the outputs on the server's playback ports;
# - a drum loop played into it comes back processed (tindral_jack_loop checks the recording);
# - when the server goes away the app keeps running and its window says so; when the server is back
#   the app reconnects by itself and processes again;
# - it saves the JACK setup when it quits; a start with it but without a server mutes the input,
#   and the next start on the server unmutes it;
# - a first start without a server does not pick JACK.
# Every wait is bounded; a failing step prints the app's and the server's output.
set -euo pipefail
app=$1
loop=$2
work=${3:-$(mktemp -d)}

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a "$0" "$@"
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
server="tindral-test-$$"
export JACK_DEFAULT_SERVER=$server
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export HOME="$work/home"
rm -rf "$HOME"
mkdir -p "$HOME"
settings="$HOME/.config/Tindral.settings"
jackd_pid=""
app_pid=""

cleanup() {
    [[ -n "$app_pid" ]] && kill -9 "$app_pid" 2>/dev/null || true
    [[ -n "$jackd_pid" ]] && kill -9 "$jackd_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "standalone on JACK: FAIL $1"
    echo "---- the app's output"; tail -n 30 "$work/app.log" 2>/dev/null || true
    echo "---- the server's output"; tail -n 30 "$work/jackd.log" 2>/dev/null || true
    exit 1
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# shellcheck source=wait-for.sh
source "${BASH_SOURCE%/*}/wait-for.sh"

start_server() {
    jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 -C 2 -P 2 >>"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    wait_for 15 server_up || fail "the JACK server did not start"
}

stop_server() {
    kill "$jackd_pid"
    wait "$jackd_pid" 2>/dev/null || true
    jackd_pid=""
}

start_app() {
    "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
}

quit_app() {
    kill -INT "$app_pid"
    local deadline=$((SECONDS + 20))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the app did not quit on SIGINT"
        sleep 0.2
    done
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

# (grep without -q reads its whole input: the writer never meets a closed pipe.)
server_up() { jack_lsp 2>/dev/null | grep '^system:playback_1$' >/dev/null; }
# Whether JACK port $1 is connected to port $2.
connected() {
    jack_lsp -c 2>/dev/null | awk -v a="$1" -v b="$2" '
        /^[^ \t]/ { port = $0 }
        /^[ \t]/ { sub(/^[ \t]+/, ""); if (port == a && $0 == b) found = 1 }
        END { exit !found }'
}
app_alive() { kill -0 "$app_pid" 2>/dev/null || fail "the app has exited"; }
ports() { jack_lsp 2>/dev/null | grep '^Tindral:' | sort | tr '\n' ' ' || true; }
app_ports_up() { app_alive; [[ "$(ports)" == "Tindral:in_1 Tindral:in_2 Tindral:out_1 Tindral:out_2 " ]]; }
window_says_lost() { xwininfo -root -tree 2>/dev/null | grep "lost the JACK server" >/dev/null; }
window_open() { xwininfo -root -tree 2>/dev/null | grep -E '0x[0-9a-f]+ "Tindral' >/dev/null; }
window_named() { xwininfo -root -tree 2>/dev/null | grep -E '0x[0-9a-f]+ "Tindral":' >/dev/null; }

play_loop() {
    local name=$1
    "$loop" --app Tindral --seconds 6 --record "$work/$name.wav" | tee "$work/$name.txt" \
        || fail "the $name recording is not the processed loop (recording in $work/$name.wav)"
}

# A first start on a running server.
start_server
started=$(now)
start_app
wait_for 90 app_ports_up || fail "the app's JACK ports did not appear: $(ports)"
echo "standalone on JACK: ports $(ports)after $(since "$started") s"
connected Tindral:out_1 system:playback_1 || fail "out_1 is not on system:playback_1: $(jack_lsp -c)"
connected Tindral:out_2 system:playback_2 || fail "out_2 is not on system:playback_2: $(jack_lsp -c)"
connected Tindral:in_1 system:capture_1 && fail "in_1 is connected to the capture ports: $(jack_lsp -c)"
play_loop first

# The server goes away and comes back.
stop_server
gone=$(now)
wait_for 10 window_says_lost || fail "the window does not say that the server is gone"
echo "standalone on JACK: the window says the server is lost after $(since "$gone") s"
sleep 2
app_alive
start_server
back=$(now)
wait_for 30 app_ports_up || fail "the app did not come back to the server: $(ports)"
echo "standalone on JACK: back on the server after $(since "$back") s"
wait_for 5 window_named || fail "the window still says the server is lost"
play_loop again

quit_app
grep -q 'deviceType="JACK"' "$settings" || fail "the JACK setup was not saved: $(cat "$settings")"
stop_server

# A start with that setup but no server mutes the input of the device it falls back to, and saves
# the mute at quit; the next start on a running server lifts it, so the loop comes back processed.
start_app
wait_for 90 window_open || fail "the app's window did not open without a server"
sleep 1
app_alive
quit_app
grep -q 'name="shouldMuteInput" val="1"' "$settings" || fail "the fallback start did not mute its input: $(cat "$settings")"
start_server
start_app
wait_for 90 app_ports_up || fail "the app's JACK ports did not appear after a start without the server: $(ports)"
play_loop after-fallback
quit_app
stop_server

# Without a server a first start keeps to ALSA's default device.
rm -rf "$HOME"
mkdir -p "$HOME"
start_app
wait_for 90 window_named || fail "the app's window did not open without a server"
sleep 1
app_alive
quit_app
if grep -q 'deviceType="JACK"' "$settings" 2>/dev/null; then
    fail "a first start without a server chose JACK: $(cat "$settings")"
fi
echo "standalone on JACK: ok ($(grep -c 'XRun' "$work/jackd.log" || true) xruns reported by the server)"
