#pragma once

#include "dsp/LibraryTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace juce
{
class Random;
}

namespace tdr
{

// The library is always rendered at this rate; the engine resamples on playback.
inline constexpr double renderSampleRate = 48000.0;
inline constexpr int loopLength = 144000;    // a texture loop: 3 s per channel
inline constexpr int hitLength = 48000;      // one hit variant: 1 s
inline constexpr int hitVariantCount = 4;

// The rendered library: every texture loop and hit variant, synthesised once per process and
// shared read-only by every engine and by the preview renderer. Indexed by row number.
class TextureBank
{
public:
    // Builds the bank on the first call (on the calling thread; a concurrent caller waits) and
    // returns a new reference to the same bank afterwards. A function-local static keeps one
    // reference, so the bank lives until the process ends. If the build runs out of memory the
    // exception propagates, nothing is kept, and the next call builds again.
    static std::shared_ptr<const TextureBank> get();

    // Texture rows: left and right loop of loopLength samples each. Empty for other rows.
    std::array<std::array<std::vector<float>, 2>, numTextures> loops;

    // Hit rows: hitVariantCount mono variants of hitLength samples, variant k at hitLength * k.
    // Empty for other rows.
    std::array<std::vector<float>, numTextures> hits;

    TextureBank (const TextureBank&) = delete;
    TextureBank& operator= (const TextureBank&) = delete;

private:
    TextureBank();
};

namespace render
{

inline constexpr double twoPi = 6.283185307179586476925286766559;

// White noise in -1..1 from one draw.
double whiteNoise (juce::Random& rng);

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

// A texture channel is rendered a little longer than its loop so that the loop's start can be
// cross-faded with what follows its end.
inline constexpr int loopCrossFadeLength = 2400;  // 50 ms
inline constexpr int textureRenderLength = loopLength + loopCrossFadeLength * 2;  // 3.05 s

// The raw samples of one channel (0 left, 1 right) of a texture row, textureRenderLength long.
void renderTextureChannel (int row, int channel, std::vector<float>& out);

// Turns a raw channel into its loop, in place: the first loopLength samples, with the start
// cross-faded (equal power) against the samples that follow the loop end, so that the loop
// wraps without a seam.
void crossFadeLoop (std::vector<float>& samples);

// A whole texture row: both channels looped, mean-free, normalised to a joint RMS of 0.2 and
// soft-clipped. left and right end up loopLength long.
void renderTexture (int row, std::vector<float>& left, std::vector<float>& right);

// Renders one row into its bank slots: a texture's two loops or a hit's variants. Synth rows
// stay empty. The bank's construction runs this for every row in table order.
void renderRow (int row, std::array<std::vector<float>, 2>& loop, std::vector<float>& hit);

} // namespace render
} // namespace tdr
