#pragma once

// What the library's sound and hit synthesis share: the format of the rendered library and the
// small generators both recipes are built from.

#include "dsp/core/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tdr
{

// The library is always rendered at this rate; the engine resamples on playback.
inline constexpr double renderSampleRate = 48000.0;
inline constexpr int loopLength = 144000;    // a texture loop: 3 s per channel
inline constexpr int hitLength = 48000;      // one hit variant: 1 s
inline constexpr int hitVariantCount = 4;

namespace synthesis
{


// One draw in 0..1.
inline double draw (juce::Random& rng)
{
    return rng.nextFloat();
}

// White noise in -1..1 from one draw.
inline double whiteNoise (juce::Random& rng)
{
    return 2.0 * rng.nextFloat() - 1.0;
}

// R(f, T): two-pole resonator centred on freq that rings for ringTime seconds until it has
// fallen by 60 dB; its input gain (1 - r^2) / 2 keeps the level at resonance about the same
// whatever the ring time.
class Resonator
{
public:
    Resonator (double freq, double ringTime) noexcept
        : radius (std::exp (-6.91 / (ringTime * renderSampleRate))),
          radiusSquared (radius * radius),
          inputGain ((1.0 - radius * radius) / 2.0)
    {
        setFrequency (freq);
    }

    // A moving centre changes only the pole angle; the ring time stays fixed.
    void setFrequency (double freq) noexcept
    {
        const auto w0 = twoPi * std::clamp (freq, 20.0, 21600.0) / renderSampleRate;
        feedback = 2.0 * radius * std::cos (w0);
    }

    double process (double x) noexcept
    {
        const auto y = inputGain * x + feedback * y1 - radiusSquared * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double radius, radiusSquared, inputGain, feedback = 0.0;
    double y1 = 0.0, y2 = 0.0;
};

// LP(fc): one-pole low-pass; x - LP(x) is the matching high-pass.
class OnePole
{
public:
    explicit OnePole (double cutoff) noexcept
        : coefficient (1.0 - std::exp (-twoPi * cutoff / renderSampleRate))
    {
    }

    double process (double x) noexcept
    {
        state += (x - state) * coefficient;
        return state;
    }

private:
    double coefficient;
    double state = 0.0;
};

} // namespace synthesis
} // namespace tdr
