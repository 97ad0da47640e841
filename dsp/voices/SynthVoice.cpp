// The live synth voice that plays the library's synth rows: 8 designed types and a generated
// family of 24, one stereo sample per call at the frequency the calling path asks for.
#include "dsp/engine/Engine.h"

#include <cmath>

namespace tdr
{
namespace
{
// Time constant of the pitch glide: after 6 ms the frequency has covered about 63% of the way to
// its target.
constexpr double glideSeconds = 0.006;
constexpr int designedTypes = 8;
constexpr int generatedFamilySize = 24;

double advance (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0 || phase < 0.0)  // within [0, 1) taking the floor would change nothing
        phase -= std::floor (phase);
    return phase;
}

// PolyBLEP correction that removes the aliasing of the saw's jump.
double blep (double p, double inc) noexcept
{
    // Nonzero only within one step of the wrap: -1 at p = 0, rising towards +1 just below p = 1.
    // With inc = 0 neither branch is taken, so nothing is divided by zero.
    if (p < inc)
    {
        const double x = p / inc;
        return 2.0 * x - x * x - 1.0;
    }
    if (p > 1.0 - inc)
    {
        const double x = (p - 1.0) / inc;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

// inc must be the step that moved p, detune included, or the correction has the wrong width. Both
// sides of the jump are pulled to 0: at p = 0 this gives -1 + 1.
double saw (double p, double inc) noexcept { return 2.0 * p - 1.0 - blep (p, inc); }

double fmTone (double carrier, double modulator, double index, double modulatorOffset) noexcept
{
    return 0.3 * std::sin (index * std::sin (twoPi * modulator + modulatorOffset) + twoPi * carrier);
}

// One channel of the generated family at phase angle theta.
double generatedWave (int k, double theta, double partnerPhase, double brightness, double freq, double sampleRate) noexcept
{
    const double b = brightness;
    double w = std::sin (theta);
    // Shape, modulation depth, detune and decay take k modulo 6, 5, 4 and 7, so no two of the 24
    // members share both shape and decay.
    switch (k % 6)
    {
        case 0: w += b * 0.22 * std::sin (2.0 * theta); break;
        case 1: w += -0.11 * std::sin (3.0 * theta); break;
        // At 48 kHz the limit is 20160 Hz, so a 4000 Hz note stops at its fifth harmonic.
        case 2:
            // Harmonics that would reach past 0.42 of the sample rate are left out.
            for (int h = 2; h <= 9 && h * freq < 0.42 * sampleRate; ++h)
                w += b * std::sin (h * theta) / (1.8 * h);
            break;
        case 3: w += b * (0.3 * std::sin (3.0 * theta) + 0.12 * std::sin (5.0 * theta)); break;
        case 4: w = std::sin (theta + std::sin (twoPi * partnerPhase) * b * (0.2 * (k % 5) + 0.5)); break;
        default: w += b * (0.4 * std::sin (2.0 * theta) + 0.2 * std::sin (4.0 * theta)); break;
    }
    // b also scales the whole wave, so overtones already weighted by b fade as its square, faster
    // than the fundamental.
    return 0.24 * b * w;
}
} // namespace

// Returns the left sample and writes the right one. The oscillator types advance their phases
// before testing muted, so they resume in step when unmuted. Phases are not reset here, even on
// noteStart, which only type 7 reads.
float Engine::synth (Layer& layer, int type, float freq, float& right, bool noteStart, bool muted) noexcept
{
    right = 0.0f;
    if (glideRate != sampleRate)
    {
        glideRate = sampleRate;
        glideCoef = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
    }
    // One-pole glide, run on muted calls too. At 48 kHz the coefficient is about 0.0035, so a jump
    // from 440 to 880 Hz first moves about 1.5 Hz.
    layer.synthFreq = (float) (layer.synthFreq + glideCoef * (freq - layer.synthFreq));
    const double f = layer.synthFreq;
    const double inc = f / sampleRate;
    auto& ph = layer.phase;

    switch (type)
    {
        case 0:
        {
            const double p = advance (ph[0], 0.5 * inc);
            if (muted)
                return 0.0f;
            const auto left = (float) (0.28 * std::sin (twoPi * p));
            right = left;
            return left;
        }
        case 1:
        {
            // About 4 cents down on the left and up on the right: 439 and 441 Hz for a 440 Hz
            // note.
            const double a = advance (ph[0], 0.9977 * inc), b = advance (ph[1], 1.0023 * inc);
            if (muted)
                return 0.0f;
            right = (float) (0.33 * saw (b, 1.0023 * inc));
            return (float) (0.33 * saw (a, 0.9977 * inc));
        }
        case 2:
        {
            const double p = advance (ph[0], inc);
            if (muted)
                return 0.0f;
            // q is half a cycle ahead, so it wraps where the square falls at p = 0.5. The rising
            // edge adds its correction and the falling edge subtracts it.
            const double q = p + 0.5 - std::floor (p + 0.5);
            const double square = p < 0.5 ? 1.0 : -1.0;
            const auto left = (float) (0.2 * (square + blep (p, inc) - blep (q, inc)));
            right = left;
            return left;
        }
        case 3:
        case 4:
        {
            const double ratio = type == 3 ? 3.5 : 1.41;
            const double index = type == 3 ? 1.3 : 2.2;
            const double carrier = advance (ph[0], inc), modulator = advance (ph[3], ratio * inc);
            if (muted)
                return 0.0f;
            // Both channels share the same phases; the 0.3 radian modulator offset alone makes
            // them differ.
            right = (float) fmTone (carrier, modulator, index, 0.3);
            return (float) fmTone (carrier, modulator, index, 0.0);
        }
        case 5:
        {
            const double p = advance (ph[0], inc);
            if (muted)
                return 0.0f;
            const double t = twoPi * p;
            const auto left = (float) (0.2 * (std::sin (t) + 0.6 * std::sin (2 * t) + 0.4 * std::sin (3 * t)
                                              + 0.25 * std::sin (4 * t) + 0.15 * std::sin (6 * t)));
            right = left;
            return left;
        }
        case 6:
        {
            // The outer saws sit about 10 cents either side of the centre, and their weights are
            // mirrored between the channels.
            const double i1 = 0.9942 * inc, i3 = 1.0058 * inc;
            const double p1 = advance (ph[0], i1), p2 = advance (ph[1], inc), p3 = advance (ph[2], i3);
            if (muted)
                return 0.0f;
            const double s1 = saw (p1, i1);
            const double s2 = saw (p2, inc);
            const double s3 = saw (p3, i3);
            right = (float) (0.17 * (0.5 * s1 + 0.8 * s2 + s3));
            return (float) (0.17 * (s1 + 0.8 * s2 + 0.5 * s3));
        }
        case 7:
        {
            // Karplus-Strong: a noise burst circulating in a loop of one period, averaged each pass.
            // Its loop keeps circulating while muted: that is what it plays next.
            if (layer.pluck.empty())  // not prepared yet
                return 0.0f;
            if (noteStart)
            {
                const int maxLength = (int) layer.pluck.size() - 1;
                // The length comes from the gliding frequency, not the target: 440 Hz at 48 kHz
                // gives 109 samples. The 30 Hz floor bounds the division. pluckString uses the
                // same buffer and index, so switching a layer between the two needs a fresh start.
                const int length = std::max (8, std::min ((int) std::round (sampleRate / std::max (f, 30.0)), maxLength));
                for (int i = 0; i < length; ++i)
                    layer.pluck[(size_t) i] = 2.0f * rng.nextFloat() - 1.0f;
                layer.pluckIndex = 0;
                layer.pluckLength = length;
                layer.pluckPrev = 0.0f;
            }
            const int next = (layer.pluckIndex + 1) % layer.pluckLength;
            const float y = (layer.pluck[(size_t) layer.pluckIndex] + layer.pluck[(size_t) next]) * 0.4985f;
            layer.pluck[(size_t) layer.pluckIndex] = y;
            layer.pluckIndex = next;
            right = 0.6f * y;
            return right;
        }
        default:
            break;
    }

    // Type 8 maps to k = 0, and types past the family's end play its last member.
    const int k = type >= designedTypes ? std::min (type - designedTypes, generatedFamilySize - 1) : 0;
    const double left = advance (ph[0], inc);
    const double rightPhase = advance (ph[1], (1.0 + 0.0009 * (k % 4)) * inc);
    const double partner = advance (ph[3], ((k % 5) + 1) * inc);
    if (muted)
        return 0.0f;
    // The decay time constant runs from 45 ms at k % 7 = 0 to 153 ms at 6.
    const double b = std::exp (-(layer.noteSamples / sampleRate) / (0.018 * (k % 7) + 0.045));
    right = (float) generatedWave (k, twoPi * rightPhase, partner, b, f, sampleRate);
    return (float) generatedWave (k, twoPi * left, partner, b, f, sampleRate);
}

} // namespace tdr
