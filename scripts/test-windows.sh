#!/usr/bin/env bash
# Builds Tindral for Windows (scripts/build-windows.sh) with its test suites and checks it under
# Wine, headless, in a fresh Wine prefix:
#   - the DLL exports the three VST3 entry points and nothing else;
#   - Steinberg's validator (default and extensive suites) and pluginval at strictness 10 pass on
#     the bundle, when ../shared/tools/win holds them;
#   - the DSP, plug-in, editor and host test suites pass;
#   - every factory preset rendered by tindral-render.exe matches the Linux renderer's render
#     within 1e-4 (the largest difference is printed per preset family);
#   - the standalone app opens, and its LAYERS page matches the Linux editor's closely, fonts
#     included.
# Logs, renders and the screenshot are kept in build-win/checks/.
set -euo pipefail
cd "$(dirname "$0")/.."

checks="$PWD/build-win/checks"
build=build-win/build
artefacts="$build/plugin/Tindral_artefacts/Release"
dll="$artefacts/VST3/Tindral.vst3/Contents/x86_64-win/Tindral.vst3"
tools=../shared/tools/win
suites=(tindral_dsp_tests tindral_plugin_tests tindral_ui_tests tindral_host_tests)
# The Linux build to compare with: build/ (scripts/build.sh's), or TINDRAL_LINUX_BUILD.
linux_render="${TINDRAL_LINUX_BUILD:-build}/tools/tindral-render"

if [[ "${1:-}" != --under-display ]]; then
    scripts/build-windows.sh "${suites[@]}"
    # The Linux renderer makes the reference renders (scripts/test.sh has built it already).
    [[ -x "$linux_render" ]] || scripts/build.sh --target tindral-render
    rm -rf "$checks"
    mkdir -p "$checks"
    # Everything below shares one X display and one Wine server.
    exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$PWD/scripts/test-windows.sh" --under-display
fi

# Wine turns the Unix arguments into wide text by the locale: UTF-8, for the file-name checks.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

step() { echo "== $*"; }

step "exported symbols of the DLL"
exported=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && !/^\t\[/ { on = 0 }' | sort | tr '\n' ' ')
if [[ "$exported" != "ExitDll GetPluginFactory InitDll " ]]; then
    echo "unexpected exports: $exported" >&2
    exit 1
fi
echo "exports: $exported"

if [[ -f "$tools/validator.exe" ]]; then
    step "Steinberg's validator"
    for mode in default extensive; do
        flags=()
        [[ $mode == extensive ]] && flags=(-e)
        log="$checks/validator-$mode.log"
        if ! wine "$tools/validator.exe" "${flags[@]}" "$artefacts/VST3/Tindral.vst3" >"$log" 2>&1; then
            grep -E "ERROR|FAILED|Result" "$log" | tail -n 20
            exit 1
        fi
        echo "$mode: $(grep -E '^Result' "$log" | tail -n 1)"
    done

    step "pluginval at strictness 10"
    mkdir -p "$checks/pluginval"
    if ! wine "$tools/pluginval.exe" --strictness-level 10 --vst3validator "$tools/validator.exe" \
            --output-dir "$checks/pluginval" --validate "$artefacts/VST3/Tindral.vst3" >"$checks/pluginval.log" 2>&1; then
        tail -n 40 "$checks/pluginval.log"
        exit 1
    fi
    grep -E "Random seed|SUCCESS" "$checks/pluginval.log" | tr -d '\r'
else
    echo "Skipping the Windows plug-in validators: $tools is not here."
fi

step "test suites under Wine"
for suite in "${suites[@]}"; do
    log="$checks/$suite.log"
    if ! wine "$build/tests/$suite.exe" --gtest_brief=1 >"$log" 2>&1; then
        tr -d '\r' <"$log" | tail -n 40
        exit 1
    fi
    echo "$suite: $(tr -d '\r' <"$log" | grep -E '^\[  PASSED  \]|^\[  SKIPPED \]' | tr '\n' ' ')"
done

step "factory presets: Windows renders against Linux renders"
renders="$checks/renders"
mkdir -p "$renders/linux" "$renders/windows"
wine "$build/tools/tindral-render.exe" --list-presets | tr -d '\r' \
    | sed -n 's/^ *\([0-9][0-9]*\)  *\(.*[^ ]\)  *\[\(.*\)\]$/\1\t\3\t\2/p' >"$renders/presets.tsv"
presets=$(wc -l <"$renders/presets.tsv")
[[ "$presets" -gt 0 ]] || { echo "tindral-render.exe listed no presets" >&2; exit 1; }
started=$SECONDS
while IFS=$'\t' read -r number _ _; do
    "$linux_render" -q --bits 32 --preset "$number" -o "$renders/linux/$number.wav"
    wine "$build/tools/tindral-render.exe" -q --bits 32 --preset "$number" -o "$renders/windows/$number.wav"
done <"$renders/presets.tsv"
echo "rendered $presets presets on both systems in $((SECONDS - started)) s"
/usr/bin/python3 tests/windows/compare_renders.py "$renders/presets.tsv" "$renders/linux" "$renders/windows" 1e-4

step "non-ASCII file names"
unicode="$checks/ünïcødé ✓"
mkdir -p "$unicode"
wine "$build/tools/tindral-render.exe" -q --preset 1 -o "$unicode/démo ♪.wav"
wine "$build/tools/tindral-render.exe" -q "$unicode/démo ♪.wav" -o "$unicode/wieder gerendert ♪.wav"
[[ -s "$unicode/démo ♪.wav" && -s "$unicode/wieder gerendert ♪.wav" ]]
wine "$build/tools/tindral-render.exe" "$unicode/démo ♪.wav" -o "$unicode/ausgabe ♪.wav" 2>&1 | tr -d '\r' | grep -F "ausgabe ♪.wav" >/dev/null
echo "rendered into and from '$unicode', names printed as UTF-8"

step "the standalone app and its LAYERS page"
wine "$artefacts/Standalone/Tindral.exe" >"$checks/standalone.log" 2>&1 &
disown  # it ends with the Wine server below, without a word from the shell
window=""
for _ in $(seq 60); do
    sleep 1
    window=$(xwininfo -root -tree 2>/dev/null | grep -E '"Tindral": \(.*\) +[0-9]{4}x[0-9]{3,}' | head -n 1 || true)
    [[ -n "$window" ]] && break
done
[[ -n "$window" ]] || { echo "the standalone app opened no window" >&2; exit 1; }
sleep 5  # the first paint and the font
/usr/bin/python3 tests/windows/compare_screenshot.py docs/editor-layers.png "$checks/standalone-layers.png"
wineserver -k >/dev/null 2>&1 || true

echo "Windows checks passed."
