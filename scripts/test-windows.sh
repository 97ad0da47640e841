#!/usr/bin/env bash
# Builds Tindral for Windows (scripts/build-windows.sh) with its test suites and checks it under
# Wine, headless, in a fresh Wine prefix:
#   - the DLL exports the three VST3 entry points and nothing else;
#   - the installer installs silently: the VST3 bundle into Common Files\VST3, the app, the
#     renderer, the licence and the uninstaller into Program Files\Halvane Audio\Tindral, the
#     Start-menu shortcuts and the uninstall entry; Steinberg's validator passes on the installed
#     bundle and the installed renderer renders the demo; installing again leaves one entry, and
#     the silent uninstall leaves nothing but the user's own preset and settings;
#   - Steinberg's validator (default and extensive suites) and pluginval at strictness 10 pass on
#     the bundle, when ../shared/tools/win holds them;
#   - the DSP, plug-in, editor and host test suites pass;
#   - every factory preset rendered by tindral-render.exe matches the Linux renderer's render
#     within 1e-4 (the largest difference is printed per preset family);
#   - the standalone app opens, and its LAYERS page, with the FX and SETTINGS pages as the editor
#     tests draw them, matches the Linux editor's closely, fonts included: the display font's
#     capitals are as tall as on Linux.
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
linux_ui_tests="${TINDRAL_LINUX_BUILD:-build}/tests/tindral_ui_tests"
linux_snapshots="${TINDRAL_LINUX_BUILD:-build}/tests/snapshots"

if [[ "${1:-}" != --under-display ]]; then
    scripts/build-windows.sh "${suites[@]}"
    # The Linux renderer makes the reference renders (scripts/test.sh has built it already).
    [[ -x "$linux_render" ]] || scripts/build.sh --target tindral-render
    # So do the Linux editor tests, which draw the pages the Windows app's are compared with.
    [[ -x "$linux_ui_tests" ]] || scripts/build.sh --target tindral_ui_tests
    rm -rf "$checks"
    mkdir -p "$checks"
    # Everything below shares one X display and one Wine server.
    exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$PWD/scripts/test-windows.sh" --under-display
fi

# Wine turns the Unix arguments into wide text by the locale: UTF-8, for the file-name checks.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
# Wine links the user's Music folder to the home folder: the prefix gets a Music of its own, so
# that presets saved here stay in it.
music="$WINEPREFIX/drive_c/users/$(id -un)/Music"
if [[ -L "$music" ]]; then
    rm "$music"
    mkdir "$music"
fi
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

step() { echo "== $*"; }

step "exported symbols of the DLL"
exported=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && !/^\t\[/ { on = 0 }' | sort | tr '\n' ' ')
if [[ "$exported" != "ExitDll GetPluginFactory InitDll " ]]; then
    echo "unexpected exports: $exported" >&2
    exit 1
fi
echo "exports: $exported"

# First, while the prefix is fresh: the installer as a user runs it, silently.
step "the installer: install, install again, uninstall"
version=$(sed -n 's/^project(Tindral VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup="$PWD/dist/Tindral-$version-windows-x64-setup.exe"
drive="$WINEPREFIX/drive_c"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tindral'
app_dir="$drive/Program Files/Halvane Audio/Tindral"
vst3_dir="$drive/Program Files/Common Files/VST3/Tindral.vst3"
menu_dir="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Halvane Audio"
installed=("$vst3_dir/Contents/x86_64-win/Tindral.vst3" "$vst3_dir/Contents/Resources/Michroma-OFL.txt"
           "$app_dir/Tindral.exe" "$app_dir/tindral-render.exe" "$app_dir/Uninstall Tindral.exe"
           "$app_dir/LICENSE.txt" "$app_dir/NOTICE.txt"
           "$menu_dir/Tindral.lnk" "$menu_dir/Tindral licence.lnk" "$menu_dir/Uninstall Tindral.lnk")
entries() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*REG_SZ.*Tindral$' || true; }
# What is on drive C:, leaving out the temporary folder, where the uninstaller runs a copy of
# itself that Windows deletes at the next start.
files_on_c() { (cd "$drive" && find . -path './users/*/Temp' -prune -o -print | sort); }
before=$(files_on_c)
wine "$setup" /S
wineserver -w
for file in "${installed[@]}"; do
    [[ -s "$file" ]] || { echo "the installer did not install ${file#$drive/}" >&2; exit 1; }
done
cmp -s "$vst3_dir/Contents/x86_64-win/Tindral.vst3" "build-win/dist/Tindral-$version-windows-x64/Tindral.vst3/Contents/x86_64-win/Tindral.vst3"
entry=$(wine reg query "$key" /reg:64 | tr -d '\r')
echo "$entry" | sed -n 's/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/  \1: \2/p'
for value in "DisplayName *REG_SZ *Tindral$" "DisplayVersion *REG_SZ *$version$" "Publisher *REG_SZ *Halvane Audio$" \
        'DisplayIcon *REG_SZ *C:\\Program Files\\Halvane Audio\\Tindral\\Uninstall Tindral.exe,0$' \
        'InstallLocation *REG_SZ *C:\\Program Files\\Halvane Audio\\Tindral$' \
        'UninstallString *REG_SZ *"C:\\Program Files\\Halvane Audio\\Tindral\\Uninstall Tindral.exe"$' \
        'QuietUninstallString *REG_SZ *"C:\\Program Files\\Halvane Audio\\Tindral\\Uninstall Tindral.exe" /S$' \
        'EstimatedSize *REG_DWORD *0x[0-9a-f]*[1-9a-f][0-9a-f]*$'; do
    grep -qE "^ *$value" <<<"$entry" || { echo "the uninstall entry lacks $value" >&2; exit 1; }
done
if [[ -f "$tools/validator.exe" ]]; then
    log="$checks/validator-installed.log"
    if ! wine "$tools/validator.exe" "$vst3_dir" >"$log" 2>&1; then
        grep -E "ERROR|FAILED|Result" "$log" | tail -n 20
        exit 1
    fi
    echo "validator on the installed bundle: $(grep -E '^Result' "$log" | tail -n 1 | tr -d '\r')"
fi
wine "$app_dir/tindral-render.exe" -q -o "$checks/installed-demo.wav"
wine "$build/tools/tindral-render.exe" -q -o "$checks/built-demo.wav"
cmp "$checks/installed-demo.wav" "$checks/built-demo.wav"
echo "the installed renderer renders the demo as the built one does"
wine "$setup" /S
wineserver -w
[[ $(entries) -eq 1 ]] || { echo "installing again left $(entries) uninstall entries" >&2; exit 1; }
echo "installed over itself: one uninstall entry"
# A preset and settings of the user's own, saved before uninstalling, stay.
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
mine=("$music/Halvane Audio/Tindral Presets/Mine.tdrpreset" "$appdata/Halvane Audio/Tindral/settings.xml")
for file in "${mine[@]}"; do
    mkdir -p "$(dirname "$file")"
    echo '<PARAMS/>' >"$file"
done
wine "$app_dir/Uninstall Tindral.exe" /S
wineserver -w  # the uninstaller finishes from a copy of itself
for file in "${mine[@]}"; do
    [[ -f "$file" ]] || { echo "uninstalling removed the user's ${file##*/}" >&2; exit 1; }
done
rm -r "$music/Halvane Audio" "$appdata/Halvane Audio"
after=$(files_on_c)
if [[ "$after" != "$before" ]]; then
    echo "uninstalling left behind or removed:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    exit 1
fi
if wine reg query "$key" /reg:64 >/dev/null 2>&1; then
    echo "uninstalling left the registry entry" >&2
    exit 1
fi
echo "uninstalled silently: nothing left but the user's own preset and settings"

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
rm -rf "$build/tests/snapshots"  # the editor suite draws every page here, for the last check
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

step "the editor's pages against the Linux editor's"
# The Linux editor's pages, as the editor tests draw them on a new instance.
"$linux_ui_tests" --gtest_filter=EditorFixture.PagesRenderToSnapshots >"$checks/linux-snapshots.log" 2>&1 \
    || { tail -n 20 "$checks/linux-snapshots.log"; exit 1; }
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
# The LAYERS page from the app's window; the FX and SETTINGS pages as the Windows editor tests drew
# them (clicks do not reach Wine's windows here). Limits: mean difference and share of visibly
# different pixels per page, a little above what the same look measures (0.52 of 255 and 0.27 % at
# most; the pages differ only by the systems' font rendering).
windows_snapshots="$build/tests/snapshots"
/usr/bin/python3 tests/windows/compare_screenshot.py 0.75 0.005 "$checks" layers="$linux_snapshots/layers.png" \
    fx="$linux_snapshots/fx.png,$windows_snapshots/fx.png" settings="$linux_snapshots/settings.png,$windows_snapshots/settings.png"
wineserver -k >/dev/null 2>&1 || true

echo "Windows checks passed."
