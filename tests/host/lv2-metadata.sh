#!/usr/bin/env bash
# Reads the LV2 bundle's metadata the way an LV2 host does and checks what it sees.
set -euo pipefail
bundle_parent=$1
uri=$2

# Hosts also see LV2's own core bundles, which name the plug-in's class. They are linked in one by
# one, leaving out an installed Tindral, so that only the built bundle carries the URI.
core=$(mktemp -d)
trap 'rm -rf "$core"' EXIT
for installed in /usr/lib/lv2/*.lv2; do
    [[ "$(basename "$installed")" == Tindral.lv2 ]] || ln -s "$installed" "$core/"
done
info=$(LV2_PATH="$bundle_parent:$core" lv2info "$uri")
bundle=$(sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' <<<"$info" | head -n 1)
[[ "$(realpath -m "$bundle")" == "$(realpath -m "$bundle_parent/Tindral.lv2")" ]] || { echo "lv2 metadata: read $bundle, not the built bundle"; exit 1; }
fail() { echo "lv2 metadata: $1"; echo "$info"; exit 1; }
port_count() { grep -c -- "$1" <<<"$info" || true; }

grep -q "Name:  *Tindral$" <<<"$info" || fail "name is not Tindral"
grep -q "Author:  *Halvane Audio$" <<<"$info" || fail "author is not Halvane Audio"
[ "$(port_count "Symbol:      audio_in_")" -eq 2 ] || fail "expected two audio inputs"
[ "$(port_count "Symbol:      audio_out_")" -eq 2 ] || fail "expected two audio outputs"
grep -q "Symbol:      in$" <<<"$info" || fail "no event input for MIDI"
# The event output carries the MIDI output: both event ports say they carry MIDI.
[ "$(grep -c "midi:MidiEvent" "$bundle_parent/Tindral.lv2/dsp.ttl")" -ge 2 ] || fail "no MIDI on the event output"
grep -q "reportsLatency" <<<"$info" || fail "no latency port"
grep -q "^	         MIDI EP Shadow$" <<<"$info" || fail "factory presets missing"
grep -q "^	         INIT$" <<<"$info" || fail "factory presets missing"
grep -q "Class:  *Modulator Plugin$" <<<"$info" || fail "class is not the modulator class"
grep -q "Author Email:  *mailto:support@halvane.audio$" <<<"$info" || fail "author e-mail is not a mailto: address"
grep -q "doap:license <https://spdx.org/licenses/GPL-3.0-or-later>" "$bundle_parent/Tindral.lv2/dsp.ttl" || fail "the licence is not named"

# Every parameter's default and bounds must be decimal literals (a host reads "100" as an
# integer, which makes a float range invalid) with the minimum below the maximum.
ranges=$(awk '
    /^plug:/ { name = $1 }
    /lv2:(default|minimum|maximum)/ {
        value = $2
        if (value !~ /[.eE]/) { print name " " $1 " " value " is not a decimal"; bad = 1 }
        if ($1 == "lv2:minimum") minimum[name] = value
        if ($1 == "lv2:maximum") maximum[name] = value
    }
    END {
        for (n in minimum) if (minimum[n] + 0 >= maximum[n] + 0) { print n " has minimum " minimum[n] " >= maximum " maximum[n]; bad = 1 }
        exit bad
    }' "$bundle_parent/Tindral.lv2/dsp.ttl") || fail "parameter ranges: $ranges"
[ "$(grep -c "lv2:maximum" "$bundle_parent/Tindral.lv2/dsp.ttl")" -ge 117 ] || fail "parameter ranges missing"

echo "lv2 metadata: ok"
