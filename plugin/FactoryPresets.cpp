/*
 * Loads a factory preset by turning one row of tdr::presets into parameter values. The global
 * controls are written first, then the layers in turn, and the preset's index and the schema go
 * into the state once the parameter changes are committed.
 */
#include "plugin/FactoryPresets.h"

#include "dsp/library/LibraryTable.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Percent. The table has a level column for layer 3 alone, so layers 1 and 2 get the same levels
// in each preset.
constexpr float layerOneLevel = 72.0f;
constexpr float layerTwoLevel = 35.0f;
} // namespace

// A preset sets the sound and resets the output chain's switches; the pitch-tracking settings,
// the chain's detail settings, the roots and the one-shots stay as the user left them.
void TindralProcessor::loadPreset (int index)
{
    if (index < 0 || index >= tdr::numPresets)
        return;

    // Lives until the function returns, so it spans the parameter writes, the commit and the state
    // properties.
    const StateChange change (*this);
    currentProgram = index;
    beginUndoStep();  // earlier edits keep their own undo step
    const auto& row = tdr::presets[(size_t) index];

    setParameterValue ("shadow", row.shadow);
    setParameterValue ("tightness", row.tightness);
    setParameterValue ("pitchLock", row.pitchLock);
    setParameterValue ("snap", row.snap);
    setParameterValue ("tone", row.tone);
    setParameterValue ("distance", row.distance);
    setParameterValue ("width", row.width);
    setParameterValue ("trigger", (float) row.trigger);
    setParameterValue ("character", (float) row.character);
    setParameterValue ("layerMode", 1.0f);
    setParameterValue ("satOn", 0.0f);
    setParameterValue ("limitOn", 0.0f);
    setParameterValue ("compOn", 0.0f);
    setParameterValue ("clipOn", 0.0f);
    setParameterValue ("mix", 100.0f);
    setParameterValue ("output", row.output);
    setParameterValue ("gainMatch", 1.0f);
    setParameterValue ("delta", 0.0f);
    setParameterValue ("threshold", -44.0f);
    setParameterValue ("ghostGate", row.ghostGate);

    const int sounds[] = { row.sound1, row.sound2, row.sound3 };
    const float levels[] = { layerOneLevel, layerTwoLevel, row.level3 };

    for (int layer = 1; layer <= numLayers; ++layer)
    {
        const int sound = sounds[layer - 1];
        const bool on = sound >= 0;
        const auto set = [this, layer] (const char* key, float value) { setParameterValue (layerParamId (layer, key), value); };

        set ("on", on ? 1.0f : 0.0f);
        set ("solo", 0.0f);
        // A layer that is off keeps its last sound, as -1 is no index into the sound list.
        if (on)
            set ("tex", (float) sound);
        set ("level", levels[layer - 1]);
        set ("adsr", row.envelopeOn ? 1.0f : 0.0f);
        set ("attack", row.attack);
        set ("decay", row.decay);
        set ("sustain", row.sustain);
        set ("release", row.release);
        set ("oct", 0.0f);
        // Only layer 3 is shifted: an octave3 of 1 gives 12 semitones.
        set ("transpose", layer == 3 ? 12.0f * (float) row.octave3 : 0.0f);
        set ("fine", 0.0f);
        set ("low", 0.0f);
        set ("mid", 0.0f);
        set ("high", 0.0f);
        // The layers get the same values as the global controls above, so both sets start out
        // equal.
        set ("tightness", row.tightness);
        set ("pitchLock", row.pitchLock);
        set ("snap", row.snap);
        set ("tone", row.tone);
        set ("distance", row.distance);
        set ("width", row.width);
        set ("character", (float) row.character);
        set ("user", 0.0f);
        // Tracking goes on for library rows marked synth; on is tested first, so -1 is not looked
        // up.
        set ("track", on && tdr::textures[(size_t) tdr::clampRow (sound)].synth ? 1.0f : 0.0f);
    }

    commitParameterChanges();
    auto& state = stateForChange();
    state.setProperty (stateKeys::preset, index, nullptr);
    state.setProperty (stateKeys::schema, stateSchema, nullptr);
    // The state now describes a factory preset, so a user preset's name no longer applies.
    state.removeProperty (stateKeys::userPresetName, nullptr);
}
