#pragma once

#include <array>

namespace tdr
{

// One factory preset: the host's program list and the factory section of the preset browser.
struct Preset
{
    const char* category;
    const char* name;
    int sound1;        // library row for layer 1, -1 = layer off
    int sound2;        // library row for layer 2, -1 = layer off
    int character;     // 0 Velvet, 1 Crisp, 2 Haze
    float shadow;
    float tightness;
    float pitchLock;
    float snap;
    float tone;        // Hz
    float distance;
    float width;
    int trigger;       // 0 Envelope Wrap, 1 Transient Burst, 2 Tail Duck
    bool envelopeOn;
    float attack;      // ms
    float decay;       // ms
    float sustain;     // %
    float release;     // ms
    int sound3;        // library row for layer 3, -1 = layer off
    float level3;      // %
    int octave3;       // applied to layer 3 as 12 semitones per octave
    float output;      // dB
    float ghostGate;
};

inline constexpr int numPresets = 76;

extern const std::array<Preset, numPresets> presets;

} // namespace tdr
