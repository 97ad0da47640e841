#!/usr/bin/env bash
# Checks the .deb as a user of it would: lintian finds no errors, dpkg installs it, Steinberg's
# validator passes on the installed VST3, an LV2 host finds the installed LV2 by its URI, the
# renderer and its manual page work, the licence names the other parts inside the binaries, and
# dpkg -r leaves none of its files behind.
#   package-test.sh <tindral_*.deb> [vst3-validator]
# It needs root (dpkg -i). The installed copy is removed again however the test ends; a machine
# that already has the package installed is left alone and the test is skipped.
set -euo pipefail
deb=$1
validator=${2:-}
uri="https://halvane.audio/plugins/tindral"

if [[ $(id -u) -ne 0 ]]; then
    echo "package test: skipped (it installs the package, which needs root)"
    exit 0
fi
if [[ "$(dpkg-query -W -f='${Status}' tindral 2>/dev/null || true)" == "install ok installed" ]]; then
    echo "package test: skipped (tindral is installed on this machine; remove it to run the test)"
    exit 0
fi

fail() { echo "package test: FAIL $1"; exit 1; }

echo "== lintian $deb"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
remove() { dpkg -r tindral >/dev/null 2>&1 || true; }
trap remove EXIT
echo "== dpkg -i"
dpkg -i "$deb" || fail "dpkg -i"

if [[ -n "$validator" && -x "$validator" ]]; then
    echo "== Steinberg's validator on /usr/lib/vst3/Tindral.vst3"
    log=$(mktemp)
    if ! "$validator" /usr/lib/vst3/Tindral.vst3 >"$log" 2>&1; then
        tail -n 30 "$log"
        fail "the VST3 validator"
    fi
    grep -E "Result: .* tests passed, .* tests failed" "$log" | tail -n 1 || tail -n 3 "$log"
    rm -f "$log"
else
    echo "== Steinberg's validator is not here: skipped"
fi

echo "== lv2ls from /usr/lib/lv2"
plugins=$(LV2_PATH=/usr/lib/lv2 lv2ls)
grep -qxF "$uri" <<<"$plugins" || fail "lv2ls does not list $uri"
bundle=$(LV2_PATH=/usr/lib/lv2 lv2info "$uri" | sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' | head -n 1)
[[ "$bundle" == /usr/lib/lv2/Tindral.lv2/ ]] || fail "the LV2 bundle is at $bundle"

echo "== tindral-render --help, man tindral-render"
command -v tindral tindral-render
# Read whole before looking in them: grep -q would close the pipe early.
help=$(tindral-render --help) || fail "tindral-render --help"
grep -q -- "--preset" <<<"$help" || fail "tindral-render --help does not list --preset"
page=$(MANPAGER=cat man tindral-render 2>/dev/null) || fail "man tindral-render"
grep -q "tindral-render" <<<"$page" || fail "man tindral-render"
page=$(MANPAGER=cat man tindral 2>/dev/null) || fail "man tindral"
grep -q "JACK" <<<"$page" || fail "man tindral"

echo "== the licence names the parts of others inside the binaries"
for part in "GPL-3.0-or-later" "JUCE 7.0.5" "The VST3 SDK" "The LV2 headers" "SIL OPEN FONT LICENSE Version 1.1"; do
    grep -qF "$part" /usr/share/doc/tindral/copyright || fail "/usr/share/doc/tindral/copyright does not name $part"
done

echo "== dpkg -r"
dpkg -r tindral || fail "dpkg -r"
trap - EXIT
left=""
while read -r path; do
    [[ -z "$path" || "$path" == */ ]] && continue
    [[ -e "$path" || -L "$path" ]] && left+=" $path"
done <<<"$files"
for folder in /usr/lib/vst3/Tindral.vst3 /usr/lib/lv2/Tindral.lv2 /usr/share/doc/tindral; do
    [[ -e "$folder" ]] && left+=" $folder"
done
[[ -z "$left" ]] || fail "dpkg -r left behind:$left"
echo "package test: ok"
