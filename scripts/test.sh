#!/usr/bin/env bash
# Builds everything, runs the plug-in validators on the built bundles and the whole test suite,
# then the Windows build's checks under Wine, the sanitizer suites and a short run of every fuzz
# target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh

# Steinberg's validator, pluginval and lv2lint are not in Debian; they sit beside the project where
# it is developed and in CI. A clone elsewhere skips them.
validators=../shared/tools/validate-plugin.sh
artefacts=build/plugin/Tindral_artefacts/Release
if [[ -x "$validators" ]]; then
    logs="$PWD/build/validation"
    rm -rf "$logs"
    if ! "$validators" --extensive --logs "$logs" "$artefacts/VST3/Tindral.vst3" "$artefacts/LV2/Tindral.lv2"; then
        # A crash leaves no failing check behind, so the end of the log is what shows where it stopped.
        echo "---- the end of pluginval's log"
        tail -n 40 "$logs/pluginval.log" || true
        exit 1
    fi
else
    echo "Skipping the plug-in validators: $validators is not here."
fi

# The editor and host tests open windows, so the suite runs under a display.
if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a ctest --test-dir build --output-on-failure --timeout 600
else
    ctest --test-dir build --output-on-failure --timeout 600
fi

# The Windows build, checked under Wine: validators, test suites, renders against this build's
# and the standalone's editor (scripts/test-windows.sh).
scripts/test-windows.sh

# The DSP and plug-in tests again under AddressSanitizer and UndefinedBehaviorSanitizer, every fuzz
# target on its corpus for a short while, and the plug-in's tests that run audio while other threads
# work under ThreadSanitizer (scripts/sanitize.sh runs the longer suites).
scripts/sanitize.sh asan-core fuzz tsan-core

# The packages, last: the test installs the .deb system-wide and removes it again, so no other test
# ever runs beside an installed copy. Installing needs root; elsewhere the test is skipped.
if [[ $(id -u) -eq 0 ]]; then
    scripts/package.sh --build-dir build
    version=$(sed -n 's/^project(Tindral VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    tests/package/package-test.sh "dist/tindral_${version}_amd64.deb" ../shared/tools/vst3-validator
else
    echo "Skipping the package test: it installs the .deb with dpkg, which needs root."
fi
