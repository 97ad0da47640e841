#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>

// The 25 per-layer keys, in host order. A layer parameter's id is "l", the layer number 1..3 and
// the key, with nothing between them ("l2level").
inline constexpr std::array<const char*, 25> layerKeys {
    "on", "solo", "tex", "level", "adsr", "attack", "decay", "sustain", "release", "oct",
    "transpose", "fine", "tightness", "pitchLock", "snap", "tone", "distance", "width",
    "low", "mid", "high", "track", "user", "root", "character"
};

// Settings that exist both globally and per layer.
inline constexpr std::array<const char*, 7> layerFields {
    "tightness", "pitchLock", "snap", "tone", "distance", "width", "character"
};

inline constexpr int numLayers = 3;
inline constexpr int numParameters = 117;

// "l" + layer (1..3) + key.
juce::String layerParamId (int layer, const char* key);

// Position of a key in layerKeys, or -1 when it is not a layer key.
constexpr int layerKeyIndex (std::string_view key) noexcept
{
    for (size_t i = 0; i < layerKeys.size(); ++i)
        if (key == layerKeys[i])
            return (int) i;
    return -1;
}

// The value-to-text functions of the parameters, exposed for the editor and the tests.
namespace paramText
{
juce::String percent (float value);
juce::String tone (float value);
juce::String hertz (float value);
juce::String decibel (float value);
juce::String gate (float value);
juce::String semitones (float value);
juce::String time (float value);
juce::String cents (float value);
juce::String wholeCents (float value);
juce::String ratio (float value);
juce::String midiNote (float value);  // "C2 (36)": the name, middle C = C4, and the number
} // namespace paramText
