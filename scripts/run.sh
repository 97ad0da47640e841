#!/usr/bin/env bash
# Builds the plug-in, installs the VST3 and LV2 bundles for this user and renders the built-in
# demo through it. Extra arguments go to the renderer (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh --target Tindral_VST3 Tindral_LV2 Tindral_Standalone tindral-render

artefacts=build/plugin/Tindral_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tindral.vst3" "$HOME/.lv2/Tindral.lv2"
cp -R "$artefacts/VST3/Tindral.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Tindral.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Tindral.vst3 and $HOME/.lv2/Tindral.lv2"

output=${TINDRAL_DEMO_OUTPUT:-tindral-demo.wav}
build/tools/tindral-render -o "$output" "$@"
echo "Rendered the demo to $output"
