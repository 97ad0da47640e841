#!/usr/bin/env bash
# The standalone app on PipeWire's JACK, with a PipeWire, a WirePlumber and a D-Bus session of the
# test's own (headless, in a runtime folder of its own, so nothing else on the machine sees them).
#   standalone-pipewire.sh <standalone app> <loop client> [work folder]
# - without any sink a first start still opens on JACK, its ports connected to nothing, and the
#   window's title says so; the drum loop played into it comes back processed; when a sink
#   appears the app's outputs go to it;
# - a start with a saved setup whose sink has gone opens unconnected as well, and one with the
#   sink back is on it again;
# - with a null sink a first start opens on JACK with its outputs on the sink, and the loop comes
#   back processed;
# - the app quits cleanly each time.
# Exits 77 (skipped) when PipeWire's programs are not installed. Every wait is bounded; a failing
# step prints the app's and PipeWire's output.
set -euo pipefail
app=$1
loop=$2
work=${3:-$(mktemp -d)}

for program in pipewire wireplumber pw-cli pw-jack dbus-daemon jack_lsp xwininfo; do
    if ! command -v "$program" >/dev/null; then
        echo "standalone on PipeWire: skipped, $program is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a "$0" "$@"
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work"/*.log "$work/dbus.address"
# The sockets' folder, short: a socket's path holds 107 bytes at most.
runtime=$(mktemp -d /tmp/tindral-pipewire.XXXXXX)
export XDG_RUNTIME_DIR="$runtime" PIPEWIRE_RUNTIME_DIR="$runtime"
unset PIPEWIRE_REMOTE JACK_DEFAULT_SERVER DBUS_SESSION_BUS_ADDRESS
export HOME="$work/home"
sink=tindral-test-sink
dbus_pid=""
pipewire_pid=""
wireplumber_pid=""
app_pid=""

cleanup() {
    local pid
    for pid in "$app_pid" "$wireplumber_pid" "$pipewire_pid" "$dbus_pid"; do
        [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "standalone on PipeWire: FAIL $1"
    echo "---- the app's output"; tail -n 30 "$work/app.log" 2>/dev/null || true
    echo "---- PipeWire's output"; tail -n 20 "$work/pipewire.log" 2>/dev/null || true
    echo "---- WirePlumber's output"; tail -n 20 "$work/wireplumber.log" 2>/dev/null || true
    exit 1
}

# shellcheck source=wait-for.sh
source "${BASH_SOURCE%/*}/wait-for.sh"

# (grep without -q reads its whole input: the writer never meets a closed pipe.)
lsp() { pw-jack jack_lsp "$@" 2>/dev/null; }
server_up() { pw-cli info 0 2>/dev/null | grep 'core.name' >/dev/null; }
session_up() { pw-cli ls Node 2>/dev/null | grep 'Dummy-Driver' >/dev/null && wireplumber_alive; }
wireplumber_alive() { kill -0 "$wireplumber_pid" 2>/dev/null || fail "WirePlumber has exited"; }
sink_up() { lsp | grep "^$sink:playback_FL\$" >/dev/null; }
app_alive() { kill -0 "$app_pid" 2>/dev/null || fail "the app has exited"; }
ports() { lsp | grep '^Tindral:' | sort | tr '\n' ' ' || true; }
app_ports_up() { app_alive; [[ "$(ports)" == "Tindral:in_1 Tindral:in_2 Tindral:out_1 Tindral:out_2 " ]]; }
# The ports JACK port $1 is connected to, one a line.
connections() {
    lsp -c | awk -v a="$1" '/^[^ \t]/ { port = $0 } /^[ \t]/ { sub(/^[ \t]+/, ""); if (port == a) print }'
}
outputs_on_sink() {
    [[ "$(connections Tindral:out_1)" == "$sink:playback_FL" && "$(connections Tindral:out_2)" == "$sink:playback_FR" ]]
}
title() { xwininfo -root -tree 2>/dev/null | grep -oE '0x[0-9a-f]+ "Tindral[^"]*"' | sed 's/^[^"]*//' | head -n 1; }
title_is() { [[ "$(title)" == "\"$1\"" ]]; }

# Starts the app; "first" starts it as for the first time, with an empty home.
start_app() {
    if [[ "${1:-}" == first ]]; then
        rm -rf "$HOME"
        mkdir -p "$HOME"
    fi
    setpriv --pdeathsig KILL pw-jack "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
}

# (WirePlumber 0.4.13 crashes suspending an idle sink that has been destroyed: this one is never
# suspended.)
create_sink() {
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$sink media.class=Audio/Sink object.linger=true audio.position=[FL FR] session.suspend-timeout-seconds=0 }" >/dev/null
    wait_for 10 sink_up || fail "the null sink did not appear"
}

# Checks that the app opened on JACK with its outputs connected to nothing, and says so.
expect_unconnected() {
    wireplumber_alive
    wait_for 60 app_ports_up || fail "$1: the app did not open on JACK: ports $(ports)"
    wait_for 5 title_is "Tindral - JACK has no outputs to connect to, waiting for one" \
        || fail "$1: the window's title is $(title)"
    [[ -z "$(connections Tindral:out_1)$(connections Tindral:out_2)" ]] || fail "$1: the outputs are connected: $(lsp -c)"
}

expect_on_sink() {
    wireplumber_alive
    wait_for 60 app_ports_up || fail "$1: the app did not open on JACK: ports $(ports)"
    wait_for 10 outputs_on_sink || fail "$1: the outputs are not on the sink: $(lsp -c)"
    wait_for 5 title_is "Tindral" || fail "$1: the window's title is $(title)"
}

quit_app() {
    kill -INT "$app_pid"
    local deadline=$((SECONDS + 20)) status=0
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the app did not quit on SIGINT"
        sleep 0.2
    done
    wait "$app_pid" 2>/dev/null || status=$?
    app_pid=""
    ((status == 0)) || fail "the app quit with status $status"
}

play_loop() {
    local name=$1
    pw-jack "$loop" --app Tindral --seconds 5 --record "$work/$name.wav" | tee "$work/$name.txt" \
        || fail "the $name recording is not the processed loop (recording in $work/$name.wav)"
}

# The session's programs keep their settings and state apart from the app's home, and WirePlumber
# looks at no device of the machine: its sound cards stay the desktop's, and no sink is there but
# the test's own.
session_home="$work/session"
rm -rf "$session_home"
mkdir -p "$session_home/wireplumber/main.lua.d" "$session_home/wireplumber/bluetooth.lua.d"
printf '%s\n' "alsa_monitor.enabled = false" "v4l2_monitor.enabled = false" "libcamera_monitor.enabled = false" \
    >"$session_home/wireplumber/main.lua.d/60-tindral-test.lua"
echo "bluez_monitor.enabled = false" >"$session_home/wireplumber/bluetooth.lua.d/60-tindral-test.lua"

# The session's programs are killed with this script whatever ends it (the trap may not run when
# the script itself is killed).
session=(env HOME="$session_home" XDG_CONFIG_HOME="$session_home" XDG_STATE_HOME="$session_home/state" setpriv --pdeathsig KILL)

started=$SECONDS
"${session[@]}" dbus-daemon --session --nofork --print-address=3 3>"$work/dbus.address" 2>>"$work/dbus.log" &
dbus_pid=$!
bus_address() { grep -m 1 '^unix:' "$work/dbus.address" 2>/dev/null; }
wait_for 10 bus_address >/dev/null || fail "D-Bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(bus_address)
export DBUS_SESSION_BUS_ADDRESS
"${session[@]}" pipewire >>"$work/pipewire.log" 2>&1 &
pipewire_pid=$!
wait_for 15 server_up || fail "PipeWire did not start"
"${session[@]}" wireplumber >>"$work/wireplumber.log" 2>&1 &
wireplumber_pid=$!
wait_for 15 session_up || fail "WirePlumber did not start"
echo "standalone on PipeWire: PipeWire $(pipewire --version | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | tail -n 1) up after $((SECONDS - started)) s"

# No sink: the server answers with no port at all. A first start opens on it all the same and
# processes; the sink that then appears gets the outputs.
[[ -z "$(lsp)" ]] || fail "PipeWire has JACK ports before any sink: $(lsp)"
start_app first
expect_unconnected "a first start without a sink"
echo "standalone on PipeWire: without a sink the app is on JACK, ports unconnected, titled $(title)"
play_loop no-sink
app_alive
create_sink
expect_on_sink "a sink that appeared"
echo "standalone on PipeWire: the outputs went to the sink that appeared"
quit_app

# A start with a saved setup whose sink has gone opens unconnected too (not on ALSA), and the next
# start, with the sink back, is on the sink again.
pw-cli destroy "$sink" >/dev/null
wait_for 10 test -z "$(lsp)" || fail "the sink did not go: $(lsp)"
start_app
expect_unconnected "a start without the saved setup's sink"
quit_app
create_sink
start_app
expect_on_sink "a start after one without a sink"
quit_app
echo "standalone on PipeWire: saved setups follow the sink"

# A first start with the sink there.
start_app first
expect_on_sink "a first start with a sink"
play_loop sink
quit_app
wireplumber_alive
echo "standalone on PipeWire: ok in $((SECONDS - started)) s"
