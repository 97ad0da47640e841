/*
 * Turns a layer's times and sustain percentage into per-sample envelope steps, and moves its
 * envelope along by them. The layer path computes the steps once per block and advances every
 * sample, while stage and level persist in the layer.
 */
#include "dsp/PathCommon.h"

#include <cmath>

namespace tdr::path
{
namespace
{
constexpr Character characters[] = {
    { 0.72f, 1.4f, 0.3f },   // Velvet
    { 1.35f, 0.7f, 0.75f },  // Crisp
    { 1.0f, 1.2f, 0.45f },   // Haze
};

// The order matters: the gate-close test treats attack to sustain as one range.
enum Stage { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };
} // namespace

const Character& character (int index) noexcept
{
    return characters[juce::jlimit (0, 2, index)];
}

Envelope envelopeFor (const LayerParams& layer, int trigger, double sr, float silence) noexcept
{
    // Decay and release fall to 1 % over the set time.
    const auto fall = [sr] (float ms) { return (float) std::exp (-4.6 / std::max (1.0, ms * 0.001 * sr)); };
    Envelope e;
    // 10 ms at 48 kHz gives 1/480 per sample; 0 ms reaches full level in one.
    e.attackStep = (float) (1.0 / std::max (1.0, layer.attack * 0.001 * sr));
    e.decay = fall (layer.decay);
    e.release = fall (layer.release);
    e.sustain = juce::jlimit (0.0f, 1.0f, layer.sustain / 100.0f);
    e.sustainAfterDecay = trigger == 0;
    e.silence = silence;
    return e;
}

void advanceEnvelope (Engine::Layer& layer, const Envelope& e, bool start, bool releaseOnGateClose) noexcept
{
    // The level is kept, so a retrigger climbs from where it is without a jump.
    if (start)
        layer.envStage = attack;

    switch (layer.envStage)
    {
        case attack:
            layer.envLevel += e.attackStep;
            if (layer.envLevel >= 1.0f)
            {
                layer.envLevel = 1.0f;
                layer.envStage = decay;
            }
            break;
        case decay:
            layer.envLevel = (layer.envLevel - e.sustain) * e.decay + e.sustain;
            // The decay only approaches sustain, so a small margin ends it.
            if (layer.envLevel - e.sustain < 0.002f)
                layer.envStage = e.sustainAfterDecay ? sustain : release;
            break;
        case sustain:
            layer.envLevel = e.sustain;
            break;
        case release:
            layer.envLevel *= e.release;
            if (layer.envLevel < e.silence)
            {
                layer.envLevel = 0.0f;
                layer.envStage = idle;
            }
            break;
        default:
            break;
    }

    // Coming last, this overrides a start made in the same call.
    if (releaseOnGateClose && layer.envStage >= attack && layer.envStage <= sustain)
        layer.envStage = release;
}

} // namespace tdr::path
