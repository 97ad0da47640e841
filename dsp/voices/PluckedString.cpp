#include "dsp/engine/Engine.h"

#include "dsp/core/Interpolation.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tdr
{
namespace
{
constexpr int pluckRing = 8192;
} // namespace

// The plucked string of its own row: a Karplus-Strong loop at the layer's pitch, excited on each
// start by one period of sine plus noise.
float Engine::pluckString (Layer& layer, bool start) noexcept
{
    const double sr = sampleRate;
    const float period = juce::jlimit (8.0f, 8190.0f, (float) (sr / layer.pitchFreq) - 0.5f);
    if (start)
    {
        std::fill (layer.pluck.begin(), layer.pluck.end(), 0.0f);
        layer.pluckIndex = 0;
        layer.pluckPrev = 0.0f;
        layer.pluckExcite = layer.pluckExciteLength = (int) std::ceil (period);
    }
    const float y = readInterpolated (layer.pluck.data(), (float) layer.pluckIndex - period, pluckRing - 1);
    float excitation = 0.0f;
    if (layer.pluckExcite > 0)
    {
        const double progress = (double) (layer.pluckExciteLength - layer.pluckExcite) / layer.pluckExciteLength;
        excitation = (float) (0.55 * std::sin (twoPi * progress)) + 0.25f * (2.0f * rng.nextFloat() - 1.0f);
        --layer.pluckExcite;
    }
    layer.pluck[(size_t) layer.pluckIndex] = (layer.pluckPrev + y) * 0.4985f + excitation;
    layer.pluckPrev = y;
    layer.pluckIndex = (layer.pluckIndex + 1) & (pluckRing - 1);
    return 0.32f * y;
}

} // namespace tdr
