#pragma once

#include <cmath>
#include <vector>

namespace juce
{
class Random;
}

namespace tdr
{

// One mode of a struck object.
struct Partial
{
    float freq;   // Hz
    float amp;    // relative amplitude
    float decay;  // seconds
};

// Adds decaying sines to buffer, starting at sample trunc(start * 48000). Every partial takes
// four draws (detune, amplitude spread, decay spread, start phase) and rings until its envelope
// falls below 0.00001 (-100 dB absolute) or the buffer ends; here decay is the 60 dB time. A start at or past the buffer end
// adds nothing but still takes the draws, so the recipe's later draws stay the same.
void addModes (std::vector<float>& buffer, const std::vector<Partial>& partials, float start,
               float gain, juce::Random& rng);

namespace synthesis
{

// level * factor^n * sin (phase + n * step) for n = 0, 1, 2, ...: the rendering's mode
// oscillator. The recurrence y[n+1] = 2 factor cos (step) y[n] - factor^2 y[n-1] produces it
// without a sine or an exponential per sample.
class DecayingSine
{
public:
    DecayingSine() = default;

    DecayingSine (double level, double phase, double step, double factor) noexcept
        : current (level * std::sin (phase)),
          following (level * factor * std::sin (phase + step)),
          feedback (2.0 * factor * std::cos (step)),
          damping (factor * factor)
    {
    }

    // The present value; advances to the next sample.
    double next() noexcept
    {
        const auto value = current;
        const auto after = feedback * following - damping * current;
        current = following;
        following = after;
        return value;
    }

private:
    double current = 0.0, following = 0.0;
    double feedback = 0.0, damping = 0.0;
};

inline constexpr float hitPeak = 0.6f;
inline constexpr int hitFadeLength = 2400;  // 50 ms fade at the end of every variant

// A short burst of low-passed noise with an exponential decay: lengthMs is the nominal length
// (varied by ±20 % with one draw), the burst runs three lengths.
void noiseClick (std::vector<float>& buffer, double lengthMs, double cutoff, double gain,
                 juce::Random& rng, int start = 0);

// The partials of a generated hit (rows 44 and above). Here decay is a time constant, the time
// to fall by 1/e. Partials above the audible top are left out.
std::vector<Partial> generatedPartials (int variant, int category, int root);

// Start sample and level of each strike of a generated hit.
struct Strike
{
    int start;
    double scale;
};
std::vector<Strike> generatedStrikes (int variant);

// The generated recipe into a cleared buffer of hitLength samples.
void renderGeneratedHit (std::vector<float>& buffer, int variant, int category, int root,
                         juce::Random& rng);

// The designed recipes with a count of their own; each returns the count it drew.
int renderChain (std::vector<float>& buffer, juce::Random& rng);        // links, 6..10
int renderTambourine (std::vector<float>& buffer, juce::Random& rng);   // jingles, 8..13

// Paper crumple with its crumple length in samples given, followed by the resonators' ring-out.
void renderPaperCrumple (std::vector<float>& buffer, int crumpleLength, juce::Random& rng);

// The recipe of any hit row (designed or generated) into a cleared buffer of hitLength samples.
void renderHitRecipe (int row, std::vector<float>& buffer, juce::Random& rng);

// Fades the last hitFadeLength samples out and normalises the variant to a peak of hitPeak.
void finishVariant (std::vector<float>& buffer);

// All variants of a hit row, each from its own seed; out is resized to hitLength * hitVariantCount.
void renderHitRow (int row, std::vector<float>& out);

} // namespace synthesis
} // namespace tdr
