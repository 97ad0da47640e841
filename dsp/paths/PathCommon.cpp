/*
 * Turns a layer's settings into the tone constants and per-sample envelope coefficients that
 * setupLayer gathers for each block.
 */
#include "dsp/paths/PathCommon.h"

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
    // At 48 kHz, 10 ms gives steps of 1/480; the one-sample floor lets a zero attack peak on its
    // first step.
    e.attackStep = (float) (1.0 / std::max (1.0, layer.attack * 0.001 * sr));
    e.decay = fall (layer.decay);
    e.release = fall (layer.release);
    e.sustain = juce::jlimit (0.0f, 1.0f, layer.sustain / 100.0f);
    // The layer path releases on gate close only with trigger 0; in other modes nothing would end
    // a held sustain.
    e.sustainAfterDecay = trigger == 0;
    e.silence = silence;
    return e;
}

} // namespace tdr::path
