#!/usr/bin/env bash
# Reads the LV2 bundle's metadata the way an LV2 host does and checks what it sees.
set -euo pipefail
bundle_parent=$1
uri=$2

info=$(LV2_PATH="$bundle_parent" lv2info "$uri")
fail() { echo "lv2 metadata: $1"; echo "$info"; exit 1; }
port_count() { grep -c -- "$1" <<<"$info" || true; }

grep -q "Name:  *Tindral$" <<<"$info" || fail "name is not Tindral"
grep -q "Author:  *Halvane Audio$" <<<"$info" || fail "author is not Halvane Audio"
[ "$(port_count "Symbol:      audio_in_")" -eq 2 ] || fail "expected two audio inputs"
[ "$(port_count "Symbol:      audio_out_")" -eq 2 ] || fail "expected two audio outputs"
grep -q "Symbol:      in$" <<<"$info" || fail "no event input for MIDI"
grep -q "reportsLatency" <<<"$info" || fail "no latency port"
grep -q "^	         MIDI EP Shadow$" <<<"$info" || fail "factory presets missing"
grep -q "^	         INIT$" <<<"$info" || fail "factory presets missing"
echo "lv2 metadata: ok"
