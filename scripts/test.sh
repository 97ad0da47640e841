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
    "$validators" --extensive "$artefacts/VST3/Tindral.vst3" "$artefacts/LV2/Tindral.lv2"
else
    echo "Skipping the plug-in validators: $validators is not here."
fi

# The editor and host tests open windows, so the suite runs under a display.
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a ctest --test-dir build --output-on-failure --timeout 600
fi
ctest --test-dir build --output-on-failure --timeout 600
