#include "dsp/engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace tdr;

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// One synth voice on its own engine, prepared at a given rate.
class Voice
{
public:
    explicit Voice (double sampleRate = 48000.0) { engine.prepare (sampleRate, 512); }

    // Plays `count` samples of `type` at `freq`; the first is a note start when asked. The note
    // clock advances as the paths advance it, unless `holdBrightness` keeps the generated family
    // at its note-start brightness.
    Stereo play (int type, float freq, int count, bool noteStart, bool holdBrightness = false)
    {
        auto& layer = engine.layers[0];
        if (noteStart)
            layer.noteSamples = 0;
        Stereo out;
        for (int i = 0; i < count; ++i)
        {
            float right = 0.0f;
            out.left.push_back (engine.synth (layer, type, freq, right, noteStart && i == 0));
            out.right.push_back (right);
            if (! holdBrightness)
                ++layer.noteSamples;
        }
        return out;
    }

    Engine engine;
};

// Amplitude of the component at `freq` in a Hann-windowed stretch of a steady signal.
double amplitudeAt (const std::vector<float>& x, double freq, double sampleRate)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    const auto n = x.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (n - 1));
        sum += w * (double) x[i] * std::polar (1.0, -2.0 * M_PI * freq * (double) i / sampleRate);
        windowSum += w;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

float largestDifference (const Stereo& s)
{
    float d = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
        d = std::max (d, std::abs (s.left[i] - s.right[i]));
    return d;
}

TEST (SynthVoice, FrequencyJumpGlidesOverSixMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Voice voice (rate);
        auto& layer = voice.engine.layers[0];
        ASSERT_FLOAT_EQ (layer.synthFreq, 220.0f);

        // A new plucked note an octave and a half up: the glide also runs at the note start.
        const int tau = (int) std::lround (0.006 * rate);
        float previous = layer.synthFreq, firstStep = 0.0f;
        for (int i = 0; i < tau; ++i)
        {
            voice.play (7, 880.0f, 1, i == 0);
            const float step = layer.synthFreq - previous;
            if (i == 0)
                firstStep = step;
            ASSERT_GT (step, 0.0f) << "sample " << i;
            ASSERT_LE (step, firstStep * 1.0001f) << "sample " << i;
            previous = layer.synthFreq;
        }
        EXPECT_NEAR (firstStep, 660.0 / (0.006 * rate), 0.01 * firstStep);
        EXPECT_NEAR ((layer.synthFreq - 220.0f) / 660.0f, 1.0 - std::exp (-1.0), 0.005);

        voice.play (7, 880.0f, (int) (0.1 * rate), false);
        EXPECT_NEAR (layer.synthFreq, 880.0f, 0.05f);  // a float glide stalls a few hundredths short
    }
}

TEST (SynthVoice, PluckedStringLoopIsOnePeriodLong)
{
    struct Case
    {
        double rate;
        float freq;
        int length;
    };
    // Below 30 Hz the loop stops growing, above 6 kHz it stops shrinking at 8 samples, and it never
    // outgrows its buffer.
    for (const auto c : { Case { 48000.0, 30.0f, 1600 }, Case { 48000.0, 20.0f, 1600 }, Case { 48000.0, 1.0f, 1600 },
                          Case { 48000.0, 6000.0f, 8 }, Case { 48000.0, 15000.0f, 8 }, Case { 48000.0, 440.0f, 109 },
                          Case { 48000.0, 100.0f, 480 }, Case { 96000.0, 30.0f, 3200 },
                          Case { 384000.0, 30.0f, 8191 } })
    {
        SCOPED_TRACE (testing::Message() << c.freq << " Hz at " << c.rate);
        Voice voice (c.rate);
        auto& layer = voice.engine.layers[0];
        layer.synthFreq = c.freq;  // the glide has settled

        const auto out = voice.play (7, c.freq, 3 * c.length, true);
        EXPECT_EQ (layer.pluckLength, c.length);
        EXPECT_EQ (out.left, out.right);

        // One loop later the burst comes round again, smoothed and a little quieter.
        double energy = 0.0, lateEnergy = 0.0, product = 0.0;
        for (int i = 0; i < c.length; ++i)
        {
            const double now = out.left[(size_t) i], later = out.left[(size_t) (i + c.length)];
            energy += now * now;
            lateEnergy += later * later;
            product += now * later;
        }
        EXPECT_GT (energy, 0.0);
        EXPECT_LT (lateEnergy, energy);
        EXPECT_GT (product / std::sqrt (energy * lateEnergy), 0.7);
    }
}

TEST (SynthVoice, PluckedStringDiesAway)
{
    // The loop loses a little on every pass, its average too: a high note is silent within a second.
    Voice voice;
    voice.engine.layers[0].synthFreq = 8000.0f;
    const auto out = voice.play (7, 8000.0f, 48000, true);
    EXPECT_GT (peakOf (out.left, 0, 8), 0.05f);
    EXPECT_LT (peakOf (out.left, 47000, 48000), 1.0e-4f);
}

TEST (SynthVoice, PluckedStringIsSilentBeforePrepare)
{
    Engine engine;  // its string buffer is still empty
    float right = 1.0f;
    EXPECT_EQ (engine.synth (engine.layers[0], 7, 220.0f, right, true), 0.0f);
    EXPECT_EQ (right, 0.0f);
}

TEST (SynthVoice, MonoAndStereoTypes)
{
    for (int type = 0; type < 32; ++type)
    {
        // Generated family: the right channel is detuned by 0.09 % per step of k mod 4.
        const bool mono = type < 8 ? (type == 0 || type == 2 || type == 5 || type == 7) : (type - 8) % 4 == 0;
        SCOPED_TRACE (testing::Message() << "type " << type << (mono ? " mono" : " stereo"));
        Voice voice;
        voice.engine.layers[0].synthFreq = 220.0f;
        const auto out = voice.play (type, 220.0f, 9600, true, true);
        if (mono)
            EXPECT_EQ (largestDifference (out), 0.0f);
        else
            EXPECT_GT (largestDifference (out), 1.0e-3f);
    }
}

TEST (SynthVoice, AMutedVoiceMovesOnExactlyAsAPlayingOne)
{
    // Muted through a gliding stretch, a voice must come back where one that played all along is.
    for (int type = 0; type < 32; ++type)
    {
        SCOPED_TRACE (type);
        Voice playing, muted;
        playing.play (type, 330.0f, 16, true);
        muted.play (type, 330.0f, 16, true);
        auto& layer = muted.engine.layers[0];
        int sounding = 0;  // the plucked string's loop keeps circulating: its caller mutes it
        for (int i = 0; i < 3000; ++i)
        {
            float right = 1.0f;
            if (muted.engine.synth (layer, type, 523.0f, right, false, true) != 0.0f || right != 0.0f)
                ++sounding;
            ++layer.noteSamples;
        }
        if (type != 7)
            EXPECT_EQ (sounding, 0);
        playing.play (type, 523.0f, 3000, false);
        const auto x = playing.play (type, 523.0f, 480, false);
        const auto y = muted.play (type, 523.0f, 480, false);
        EXPECT_EQ (x.left, y.left);
        EXPECT_EQ (x.right, y.right);
    }
}

TEST (SynthVoice, TypesOutsideTheTableTakeTheNearestGeneratedVoice)
{
    // Below the generated family a type plays its first voice (k = 0); above, its last (k = 23).
    for (const auto [outside, inside] : { std::pair { -3, 8 }, std::pair { 40, 31 } })
    {
        SCOPED_TRACE (outside);
        Voice a, b;
        const auto x = a.play (outside, 330.0f, 4800, true);
        const auto y = b.play (inside, 330.0f, 4800, true);
        EXPECT_EQ (x.left, y.left);
        EXPECT_EQ (x.right, y.right);
    }
}

TEST (SynthVoice, HarmonicRowDropsPartialsNearPointFortyTwoOfTheRate)
{
    // Type 10 is k = 2 of the generated family: sine plus harmonics 2..9 at 1 / (1.8 h).
    constexpr int type = 10;
    struct Case
    {
        double rate;
        int harmonic;  // the partial that crosses 0.42 of the rate
    };
    for (const auto c : { Case { 48000.0, 9 }, Case { 48000.0, 4 }, Case { 48000.0, 2 }, Case { 96000.0, 5 } })
    {
        const double crossing = 0.42 * c.rate / c.harmonic;
        for (const double freq : { crossing * 0.99, crossing * 1.01 })
        {
            const bool below = freq < crossing;
            SCOPED_TRACE (testing::Message() << "harmonic " << c.harmonic << " at " << c.rate << ", "
                                             << (below ? "below" : "above"));
            Voice voice (c.rate);
            voice.engine.layers[0].synthFreq = (float) freq;
            const auto out = voice.play (type, (float) freq, 16384, true, true);

            for (int h = 1; h <= 9 && h * freq < 0.5 * c.rate; ++h)
            {
                const double expected = h == 1 ? 0.24 : 0.24 / (1.8 * h);
                const bool present = h < c.harmonic || (h == c.harmonic && below);
                const double measured = amplitudeAt (out.left, h * freq, c.rate);
                if (present)
                    EXPECT_NEAR (measured, expected, 0.05 * expected) << "harmonic " << h;
                else
                    EXPECT_LT (measured, 0.01 * expected) << "harmonic " << h;
            }
        }
    }
}

TEST (SynthVoice, EveryTypeStaysFiniteAndBoundedOverTheWholeRange)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Voice voice (rate);
        for (int type = -3; type <= 40; ++type)
        {
            if (type > 31 && type != 40)
                continue;
            SCOPED_TRACE (testing::Message() << "type " << type << " at " << rate);
            voice.engine.reset();
            float peak = 0.0f;
            bool finite = true;
            for (double freq = 20.0; freq <= 20000.0 * 1.0001; freq *= std::pow (1000.0, 1.0 / 12.0))
            {
                // A new note at every step; the glide sweeps between them.
                const auto out = voice.play (type, (float) freq, 1500, true);
                for (size_t i = 0; i < out.left.size(); ++i)
                {
                    finite = finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);
                    peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
                }
            }
            EXPECT_TRUE (finite);
            EXPECT_LT (peak, 1.5f);
            EXPECT_GT (peak, 0.05f);  // and it does sound
        }
    }
}

} // namespace
