#pragma once

// Pieces both processing paths share: the character tables, the layer envelope, the
// interpolated reads of rendered audio and the gathering of samples for the output chain.
#include "dsp/core/Interpolation.h"
#include "dsp/engine/Engine.h"

namespace tdr::path
{

struct Character
{
    float toneFactor;  // scales the tone control
    float damping;     // classic tone filter damping
    float highKeep;    // how much of the signal above the tone cutoff is kept
};

const Character& character (int index) noexcept;  // index clamped to 0..2

// Cutoff of the classic path's tone filter: the character scales the tone control.
float classicToneCutoff (float tone, int character, double sampleRate) noexcept;

inline constexpr float shadowScale = 1.8f;  // "Shadow" at 100 % drives the layers 1.8 times
inline constexpr int haze = 2;
inline constexpr float hazeDistance = 0.15f;  // "Haze" sits further away

struct Envelope
{
    float attackStep = 1.0f;
    float decay = 0.0f;
    float release = 0.0f;
    float sustain = 0.0f;
    bool sustainAfterDecay = true;  // otherwise the decay runs straight into the release
    float silence = 0.0001f;        // the release ends below this level
};

Envelope envelopeFor (const LayerParams& layer, int trigger, double sampleRate, float silence) noexcept;

namespace envelopeStage
{
enum { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };
}

// One envelope step; `start` restarts the attack on this sample. With `releaseOnGateClose` an
// attack, decay or sustain moves to the release. Inline: every layer takes a step every sample.
inline void advanceEnvelope (Engine::Layer& layer, const Envelope& e, bool start, bool releaseOnGateClose) noexcept
{
    if (start)
        layer.envStage = envelopeStage::attack;

    switch (layer.envStage)
    {
        case envelopeStage::attack:
            layer.envLevel += e.attackStep;
            if (layer.envLevel >= 1.0f)
            {
                layer.envLevel = 1.0f;
                layer.envStage = envelopeStage::decay;
            }
            break;
        case envelopeStage::decay:
            layer.envLevel = (layer.envLevel - e.sustain) * e.decay + e.sustain;
            if (layer.envLevel - e.sustain < 0.002f)
                layer.envStage = e.sustainAfterDecay ? envelopeStage::sustain : envelopeStage::release;
            break;
        case envelopeStage::sustain:
            layer.envLevel = e.sustain;
            break;
        case envelopeStage::release:
            layer.envLevel *= e.release;
            if (layer.envLevel < e.silence)
            {
                layer.envLevel = 0.0f;
                layer.envStage = envelopeStage::idle;
            }
            break;
        default:
            break;
    }

    if (releaseOnGateClose && layer.envStage >= envelopeStage::attack && layer.envStage <= envelopeStage::sustain)
        layer.envStage = envelopeStage::release;
}

// Both channels of a texture loop at a fractional position, wrapping at the loop's end; silence
// for rows without a loop.
inline float readLoop (const std::array<std::vector<float>, 2>& loop, double pos, float& right) noexcept
{
    right = 0.0f;
    if (loop[0].empty())
        return 0.0f;
    const int i0 = (int) pos;
    const int i1 = i0 + 1 < (int) loop[0].size() ? i0 + 1 : 0;  // pos lies inside the loop
    const float frac = (float) (pos - i0);
    right = loop[1][(size_t) i0] + frac * (loop[1][(size_t) i1] - loop[1][(size_t) i0]);
    return loop[0][(size_t) i0] + frac * (loop[0][(size_t) i1] - loop[0][(size_t) i0]);
}

// The dry signal ducks slightly under the layers.
inline float dryGain (float mix, float shadow) noexcept { return 1.0f - 0.15f * mix * std::min (shadow / shadowScale, 1.0f); }

// Writes one processed sample pair back; a mono host buffer (left == right) gets their average.
inline void writeSample (float* left, float* right, int index, float l, float r) noexcept
{
    if (left == right)
    {
        left[index] = 0.5f * (l + r);
        return;
    }
    left[index] = l;
    right[index] = r;
}

} // namespace tdr::path

namespace tdr
{
// The dry signal, slightly ducked under the layers, plus the wet part, gathered for the chain;
// a full gathering goes through it and back into the host's buffers at once. Inline: both paths
// add every sample.
inline void Engine::addToMix (MixDown& m, ChainSetup& chain, float inL, float inR, float wetL, float wetR, float mix,
                              float shadow, bool gate, float* left, float* right, int index) noexcept
{
    if (m.count == 0)
        m.start = index;
    const auto i = (size_t) m.count;
    const float dry = path::dryGain (mix, shadow);
    m.inL[i] = inL;
    m.inR[i] = inR;
    m.wetL[i] = wetL;
    m.wetR[i] = wetR;
    m.mixL[i] = dry * inL + wetL;
    m.mixR[i] = dry * inR + wetR;
    m.outputGain[i] = outputSmooth.next();
    m.gate[i] = gate;
    if (++m.count == MixDown::capacity)
        flushMix (m, chain, left, right);
}
} // namespace tdr
