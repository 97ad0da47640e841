#!/usr/bin/env bash
# Builds everything, runs the plug-in validators on the built bundles and the whole test suite.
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
    exec xvfb-run -a ctest --test-dir build --output-on-failure --timeout 600
fi
ctest --test-dir build --output-on-failure --timeout 600
