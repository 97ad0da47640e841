#include "dsp/engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace tdr;

namespace
{
constexpr double sr = 48000.0;
constexpr int blockSize = 256;
constexpr bool classicPath = false, layerPath = true;

int ms (double milliseconds) { return (int) std::lround (milliseconds * 0.001 * sr); }

std::vector<float> sine (int length, float amplitude, double freq = 1000.0)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * freq * i / sr);
    return s;
}

std::vector<float> constant (int length, float value) { return std::vector<float> ((size_t) length, value); }

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// One engine's output chain at 48 kHz, run sample by sample in blocks as the paths run it. Every
// stage starts off, gain match included.
class Chain
{
public:
    Chain()
    {
        engine.prepare (sr, blockSize);
        params.gainMatch = false;
    }

    // The input is `in` on the left and rightScale times it on the right; the mix is mixGain times
    // the input and the wet part wetGain times it. Returns the left output and keeps the right one.
    std::vector<float> run (const std::vector<float>& in, bool layer, float mixGain = 1.0f, float wetGain = 0.0f)
    {
        std::vector<float> out;
        right.clear();
        for (size_t blockStart = 0; blockStart < in.size(); blockStart += blockSize)
        {
            auto setup = engine.beginOutputChain (params, layer);
            for (size_t i = blockStart; i < std::min (in.size(), blockStart + blockSize); ++i)
            {
                const float inL = in[i], inR = rightInput.empty() ? rightScale * in[i] : rightInput[i];
                float mixL = mixGain * inL, mixR = mixGain * inR;
                engine.runOutputChain (setup, inL, inR, mixL, mixR, wetGain * inL, wetGain * inR, outputGain, engine.gateOpen);
                out.push_back (mixL);
                right.push_back (mixR);
            }
            engine.endOutputChain (setup);
        }
        if (rightScale == 1.0f && rightInput.empty())
            EXPECT_EQ (out, right);
        return out;
    }

    Engine engine;
    Params params;
    float outputGain = 1.0f;
    float rightScale = 1.0f;
    std::vector<float> rightInput;  // when set, the right input instead of rightScale times the left
    std::vector<float> right;
};

TEST (OutputChain, ClipperBendsTowardMinusHalfADecibel)
{
    // Linear up to 0.665, then 0.95 * (0.7 + 0.3 tanh ((a - 0.7) / 0.3)) with a = |u| / 0.95.
    const auto bent = [] (float u)
    {
        const float a = u / 0.95f;
        return 0.95f * (0.7f + 0.3f * std::tanh ((a - 0.7f) / 0.3f));
    };
    struct Case
    {
        float driveDb, amplitude, peak;
    };
    for (const auto c : { Case { 0.0f, 1.0f, 0.9005f }, Case { 0.0f, 0.6f, 0.6f }, Case { -6.0206f, 1.0f, 0.5f },
                          Case { 12.0f, 1.0f, bent (3.981f) }, Case { 0.0f, 0.8f, bent (0.8f) } })
    {
        for (const bool path : { classicPath, layerPath })
        {
            SCOPED_TRACE (testing::Message() << c.driveDb << " dB drive, amplitude " << c.amplitude
                                             << (path ? ", layer path" : ", classic path"));
            Chain chain;
            chain.params.clipOn = true;
            chain.params.clipDrive = c.driveDb;
            const auto out = chain.run (sine (480, c.amplitude), path);  // 1 kHz: the crest falls on a sample
            EXPECT_NEAR (*std::max_element (out.begin(), out.end()), c.peak, 2.0e-4f);
            EXPECT_NEAR (*std::min_element (out.begin(), out.end()), -c.peak, 2.0e-4f);
            EXPECT_LE (peakOf (out), 0.95f);
        }
    }
}

TEST (OutputChain, LimiterNeverExceedsItsCeiling)
{
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);  // 0.891
    juce::Random random (7);
    std::vector<float> noise ((size_t) ms (500)), spikes ((size_t) ms (500));
    for (size_t i = 0; i < noise.size(); ++i)
    {
        noise[i] = 3.0f * (2.0f * random.nextFloat() - 1.0f);
        spikes[i] = i % 997 == 0 ? 2.0f : 0.01f;
    }
    struct Case
    {
        const char* name;
        std::vector<float> signal;
        float settled;  // the level a steady end should come out at, 0 to skip
        float rightScale = 1.0f;
    };
    const Case cases[] { { "step to full-scale DC", concat (constant (ms (100), 0.0f), constant (ms (1000), 1.0f)), ceiling },
                         { "step to a full-scale sine", concat (constant (ms (100), 0.0f), sine (ms (1000), 1.0f)), ceiling },
                         { "loud noise", noise, 0.0f },
                         { "single-sample spikes", spikes, 0.0f },
                         { "below the ceiling", concat (constant (ms (100), 0.0f), sine (ms (400), 0.5f)), 0.5f },
                         { "loud on the right only", concat (constant (ms (100), 0.0f), sine (ms (400), 0.2f)), 0.2f * ceiling, 5.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain;
        chain.params.limitOn = true;
        chain.params.limitCeil = -1.0f;
        chain.rightScale = c.rightScale;
        const auto out = chain.run (c.signal, layerPath);
        EXPECT_LE (peakOf (out), ceiling * (1.0f + 1.0e-6f));
        EXPECT_LE (peakOf (chain.right), ceiling * (1.0f + 1.0e-6f));
        if (c.settled > 0.0f)  // both channels take the same gain
            EXPECT_NEAR (peakOf (out, out.size() - (size_t) ms (50)), c.settled, 1.0e-3f);
    }
}

TEST (OutputChain, LimiterLooksFiveMillisecondsAheadAndCrossfadesWhenSwitched)
{
    Chain chain;
    chain.params.limitOn = true;
    ASSERT_EQ (chain.engine.limDelayL.size(), 240u);

    // The signal comes out 240 samples late.
    const auto loud = chain.run (concat (constant (100, 0.0f), constant (2048, 1.0f)), layerPath);
    EXPECT_EQ (loud[339], 0.0f);
    EXPECT_GT (loud[340], 0.5f);

    // A spike on one channel lowers both as soon as it enters, 240 samples before it comes out.
    Chain spike;
    spike.params.limitOn = true;
    spike.rightInput = constant (2048, 0.0f);
    spike.rightInput[1000] = 4.0f;
    const auto steady = spike.run (constant (2048, 0.5f), layerPath);
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    EXPECT_EQ (steady[999], 0.5f);
    EXPECT_NEAR (steady[1000], 0.5f * ceiling / 4.0f, 1.0e-6f);
    EXPECT_NEAR (spike.right[1240], ceiling, 1.0e-6f);
    EXPECT_LE (peakOf (spike.right), ceiling * (1.0f + 1.0e-6f));
    // Then the gain recovers with the 80 ms release.
    EXPECT_NEAR (steady.back(), 0.5f * (1.0f - (1.0f - ceiling / 4.0f) * std::exp (-1047.0f / (0.08f * 48000.0f))), 1.0e-4f);

    // Off: after a 5 ms crossfade, no delay and no gain.
    chain.params.limitOn = false;
    const auto off = chain.run (sine (512, 0.5f), layerPath);
    const auto in = sine (512, 0.5f);
    for (size_t i = 240; i < off.size(); ++i)
        ASSERT_EQ (off[i], in[i]) << "sample " << i;

    // On again: a crossfade into the delayed signal, never a silent gap, and a signal under the
    // ceiling passes at full gain, not at the gain the loud block left behind.
    chain.params.limitOn = true;
    const auto again = chain.run (constant (1024, 0.5f), layerPath);
    for (size_t i = 0; i < 240; ++i)
        ASSERT_NE (again[i], 0.0f) << "sample " << i;
    for (size_t i = 240; i < again.size(); ++i)
        ASSERT_NEAR (again[i], 0.5f, 1.0e-6f) << "sample " << i;
}

// Switched on while a loud signal plays, the limiter holds its ceiling from the very first sample,
// through its 5 ms fade, on signals above and below the ceiling alike.
TEST (OutputChain, LimiterSwitchedOnMidSignalHoldsItsCeilingAtOnce)
{
    const struct { const char* name; float ceilingDb; std::vector<float> signal; } cases[] = {
        { "full-scale 110 Hz sine, ceiling -12 dB", -12.0f, sine (ms (200), 1.0f, 110.0) },
        { "drum-like bursts, ceiling -1 dB", -1.0f, [] {
              auto bursts = sine (ms (200), 0.3f, 55.0);
              for (size_t i = 0; i < bursts.size(); ++i)
                  bursts[i] += (i % 2400 < 60) ? 1.4f * (i % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
              return bursts;
          }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float ceiling = std::pow (10.0f, c.ceilingDb / 20.0f);
        for (const int switchAt : { 256, 1000, 4830 })  // at a block's start, within one, in a burst
        {
            Chain chain;
            chain.params.limitCeil = c.ceilingDb;
            const std::vector<float> before (c.signal.begin(), c.signal.begin() + switchAt);
            const std::vector<float> after (c.signal.begin() + switchAt, c.signal.end());
            chain.run (before, layerPath);
            chain.params.limitOn = true;
            const auto out = chain.run (after, layerPath);
            EXPECT_LE (peakOf (out), ceiling * (1.0f + 1.0e-6f)) << "switched at " << switchAt;
        }
    }
}

// Switched off again before its 5 ms fade-in is over, the limiter fades back from where it got
// to: the undelayed side, which carried the limiter's gain, returns to full gain gradually rather
// than jumping there (from 0.15 to 0.6 in one sample on this sine before).
TEST (OutputChain, LimiterSwitchedOffDuringItsFadeInFadesBack)
{
    const auto input = sine (ms (100), 1.0f, 110.0);
    float sineStep = 0.0f;
    for (size_t i = 1; i < input.size(); ++i)
        sineStep = std::max (sineStep, std::abs (input[i] - input[i - 1]));

    for (const double onFor : { 1.0, 2.5, 4.0 })  // milliseconds into the fade-in
    {
        Chain chain;
        chain.params.limitCeil = -12.0f;
        const auto switchOn = (size_t) ms (20), switchOff = switchOn + (size_t) ms (onFor);
        std::vector<float> out;
        for (const auto& [from, to, on] : { std::tuple { (size_t) 0, switchOn, false }, { switchOn, switchOff, true }, { switchOff, input.size(), false } })
        {
            chain.params.limitOn = on;
            const auto piece = chain.run ({ input.begin() + (long) from, input.begin() + (long) to }, layerPath);
            out.insert (out.end(), piece.begin(), piece.end());
        }
        float largestStep = 0.0f;  // from the switch off on (switched on, it limits at once)
        for (size_t i = switchOff; i < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
        EXPECT_LT (largestStep, 3.0f * sineStep) << "on for " << onFor << " ms";
        EXPECT_EQ (out.back(), input.back());  // and it ends fully off
    }
}

// Switching a stage on or off mid-signal fades it over 5 ms: on a steady sine the output never
// steps much further from one sample to the next than the sine itself does.
TEST (OutputChain, SwitchingStagesIsClickFree)
{
    constexpr size_t part = 4096;
    const auto input = sine (4 * (int) part, 0.46f, 220.0);
    float sineStep = 0.0f;
    for (size_t i = 1; i < input.size(); ++i)
        sineStep = std::max (sineStep, std::abs (input[i] - input[i - 1]));

    const struct { const char* name; bool Params::*stage; } stages[] = {
        { "compressor", &Params::compOn }, { "clipper", &Params::clipOn }, { "limiter", &Params::limitOn },
    };
    for (const auto& stage : stages)
    {
        Chain chain;
        std::vector<float> out;
        for (size_t start = 0; start < input.size(); start += part)
        {
            chain.params.*(stage.stage) = (start / part) % 2 == 1;  // off, on, off, on
            const auto piece = chain.run ({ input.begin() + (long) start, input.begin() + (long) (start + part) }, layerPath);
            out.insert (out.end(), piece.begin(), piece.end());
        }
        float largestStep = 0.0f;
        int zeros = 0;
        for (size_t i = 1; i < out.size(); ++i)
        {
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
            zeros += out[i] == 0.0f && input[i] != 0.0f ? 1 : 0;
        }
        EXPECT_LT (largestStep, 1.5f * sineStep) << stage.name;
        EXPECT_EQ (zeros, 0) << stage.name;
    }
}

TEST (OutputChain, GainMatchFollowsTheInputLevelWithinItsBounds)
{
    struct Case
    {
        float mixGain;
        bool delta;
        float matchGain;
    };
    // Clamped to -12 dB .. +2 dB; in delta mode it is still measured on the mix.
    for (const auto c : { Case { 2.0f, false, 0.5f }, Case { 10.0f, false, 0.25f }, Case { 0.8f, false, 1.25f },
                          Case { 0.5f, false, 1.26f }, Case { 0.01f, false, 1.26f }, Case { 2.0f, true, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << "mix " << c.mixGain << (c.delta ? " delta" : ""));
        Chain chain;
        chain.params.gainMatch = true;
        chain.params.delta = c.delta;
        chain.engine.gateOpen = true;
        const auto out = chain.run (sine (ms (4000), 0.3f, 220.0), classicPath, c.mixGain, 0.3f);
        EXPECT_NEAR (chain.engine.matchGain, c.matchGain, 0.005f * c.matchGain);
        const float heard = (c.delta ? 0.3f : c.mixGain) * 0.3f;
        EXPECT_NEAR (peakOf (out, out.size() - (size_t) ms (20)), heard * c.matchGain, 0.01f * heard * c.matchGain);
    }
}

TEST (OutputChain, GainMatchHoldsWhileTheGateIsClosedAndLetsGoWhenOff)
{
    Chain chain;
    chain.params.gainMatch = true;
    chain.engine.gateOpen = true;
    chain.run (sine (ms (4000), 0.3f, 220.0), classicPath, 2.0f);
    ASSERT_NEAR (chain.engine.matchGain, 0.5f, 0.005f);
    const float held = chain.engine.matchGain;

    // A closed gate holds the gain however the mix changes.
    chain.engine.gateOpen = false;
    chain.run (sine (ms (2000), 0.3f, 220.0), classicPath, 0.1f);
    EXPECT_NEAR (chain.engine.matchGain, held, 1.0e-4f);

    chain.params.gainMatch = false;
    chain.run (sine (ms (2000), 0.3f, 220.0), classicPath, 2.0f);
    EXPECT_NEAR (chain.engine.matchGain, 1.0f, 1.0e-3f);
}

TEST (OutputChain, SaturationModesAndUnknownModesSoundSoft)
{
    const auto input = sine (ms (500), 0.5f, 100.0);
    const auto saturate = [&] (int mode, bool on, bool path)
    {
        Chain chain;
        chain.params.satOn = on;
        chain.params.satMix = 100.0f;
        chain.params.satDrive = 12.0f;
        chain.params.satMode = mode;
        auto out = chain.run (input, path);
        return std::vector<float> (out.end() - ms (100), out.end());  // after the 25 ms fade-in
    };
    const auto tail = std::vector<float> (input.end() - ms (100), input.end());
    const auto asymmetry = [] (const std::vector<float>& x)
    { return std::abs (*std::max_element (x.begin(), x.end()) + *std::min_element (x.begin(), x.end())); };

    const auto soft = saturate (0, true, layerPath);
    EXPECT_EQ (saturate (7, true, layerPath), soft);
    EXPECT_EQ (saturate (-1, true, layerPath), soft);
    const float d = std::pow (10.0f, 12.0f / 20.0f);
    EXPECT_NEAR (peakOf (soft), std::tanh (d * 0.5f) / std::tanh (d), 1.0e-4f);

    const auto tape = saturate (1, true, layerPath), tube = saturate (2, true, layerPath);
    EXPECT_NEAR (peakOf (tape), (d * 0.5f / (d * 0.5f + 1.0f)) * (d + 1.0f) / d, 1.0e-4f);
    EXPECT_LT (asymmetry (soft), 1.0e-4f);
    EXPECT_LT (asymmetry (tape), 1.0e-4f);
    const auto tubeCurve = [d] (float x) { return (std::tanh (d * (x + 0.2f)) - std::tanh (0.2f * d)) / std::tanh (d); };
    EXPECT_NEAR (*std::max_element (tube.begin(), tube.end()), tubeCurve (0.5f), 1.0e-4f);
    EXPECT_NEAR (*std::min_element (tube.begin(), tube.end()), tubeCurve (-0.5f), 1.0e-4f);
    EXPECT_GT (asymmetry (tube), 0.05f);  // the tube curve is lopsided

    // Off, or on the classic path, nothing is saturated.
    for (const auto& quiet : { saturate (0, false, layerPath), saturate (0, true, classicPath) })
        for (size_t i = 0; i < quiet.size(); ++i)
            ASSERT_NEAR (quiet[i], tail[i], 1.0e-6f);
}

TEST (OutputChain, SaturatorFadesInOverTwentyFiveMilliseconds)
{
    Chain chain;
    chain.params.satOn = true;
    chain.params.satMix = 60.0f;
    chain.run (sine (ms (25), 0.5f), layerPath);
    EXPECT_NEAR (chain.engine.satMixAmt, 0.6f * (1.0f - std::exp (-1.0f)), 0.005f);
    chain.params.satOn = false;
    chain.run (sine (ms (250), 0.5f), layerPath);
    EXPECT_LT (chain.engine.satMixAmt, 0.6f * 1.0e-4f);
}

TEST (OutputChain, CompressorSettlesAtItsRatioAboveTheThreshold)
{
    struct Case
    {
        bool path;
        float compAmt, compRatio, reductionDb;
        float left = 1.0f;  // the right channel is at 0 dBFS
    };
    // A constant 0 dBFS: the threshold is -0.3 * amount dB, the make-up 0.12 * amount dB. The
    // classic path is always 4:1.
    for (const auto c : { Case { classicPath, 40.0f, 4.0f, 9.0f }, Case { classicPath, 40.0f, 1.0f, 9.0f },
                          Case { classicPath, 40.0f, 20.0f, 9.0f }, Case { layerPath, 40.0f, 4.0f, 9.0f },
                          Case { layerPath, 40.0f, 2.0f, 6.0f }, Case { layerPath, 40.0f, 1.0f, 0.0f },
                          Case { layerPath, 40.0f, 0.5f, 0.0f }, Case { layerPath, 80.0f, 4.0f, 18.0f },
                          Case { layerPath, 0.0f, 4.0f, 0.0f }, Case { layerPath, 40.0f, 4.0f, 9.0f, 0.1f },
                          Case { classicPath, 40.0f, 4.0f, 9.0f, -0.1f } })
    {
        SCOPED_TRACE (testing::Message() << (c.path ? "layer" : "classic") << " path, amount " << c.compAmt
                                         << ", ratio " << c.compRatio << ", left " << c.left);
        Chain chain;
        chain.params.compOn = true;
        chain.params.compAmt = c.compAmt;
        chain.params.compRatio = c.compRatio;
        chain.rightScale = 1.0f / c.left;  // the louder channel sets the level
        const auto out = chain.run (constant (ms (2000), c.left), c.path);
        const float gain = std::pow (10.0f, (0.12f * c.compAmt - c.reductionDb) / 20.0f);
        EXPECT_NEAR (chain.engine.compGr, c.reductionDb, 0.01f);
        EXPECT_NEAR (chain.engine.compReductionPeak, c.reductionDb, 0.01f);
        EXPECT_NEAR (chain.right.back(), gain, 1.0e-3f);
        EXPECT_NEAR (out.back(), c.left * gain, 1.0e-3f);
    }
}

TEST (OutputChain, CompressorTimesAreFixedOnTheClassicPath)
{
    struct Case
    {
        bool path;
        float attackMs, releaseMs;
        float attackTimeConstant, releaseTimeConstant;  // seconds actually used
    };
    for (const auto c : { Case { classicPath, 5.0f, 120.0f, 0.005f, 0.12f }, Case { classicPath, 60.0f, 600.0f, 0.005f, 0.12f },
                          Case { layerPath, 5.0f, 120.0f, 0.005f, 0.12f }, Case { layerPath, 60.0f, 600.0f, 0.06f, 0.6f },
                          Case { layerPath, 0.0f, 0.0f, 0.0001f, 0.005f } })
    {
        SCOPED_TRACE (testing::Message() << (c.path ? "layer" : "classic") << " path, " << c.attackMs << " / "
                                         << c.releaseMs << " ms");
        Chain chain;
        chain.params.compOn = true;
        chain.params.compAttack = c.attackMs;
        chain.params.compRelease = c.releaseMs;

        // 9 dB wanted from rest, then nothing wanted from the settled 9 dB.
        chain.run (constant (ms (5), 1.0f), c.path);
        EXPECT_NEAR (chain.engine.compGr, 9.0f * (1.0f - std::exp (-0.005f / c.attackTimeConstant)), 0.02f);
        chain.run (constant (ms (3000), 1.0f), c.path);
        chain.run (constant (ms (5), 0.01f), c.path);
        EXPECT_NEAR (chain.engine.compGr, 9.0f * std::exp (-0.005f / c.releaseTimeConstant), 0.02f);
    }
}

TEST (OutputChain, ReductionPeaksArePublishedPerBlock)
{
    Chain chain;
    chain.params.compOn = true;
    chain.params.limitOn = true;
    chain.outputGain = 4.0f;  // drives the limiter too

    // One block that is loud, then quiet: the peak is the block's largest reduction, not its last.
    auto setup = chain.engine.beginOutputChain (chain.params, layerPath);
    for (int i = 0; i < ms (1500); ++i)
    {
        const float x = i < ms (1000) ? 1.0f : 0.001f;
        float l = x, r = x;
        chain.engine.runOutputChain (setup, x, x, l, r, 0.0f, 0.0f, chain.outputGain, chain.engine.gateOpen);
    }
    chain.engine.endOutputChain (setup);
    EXPECT_NEAR (chain.engine.compReductionPeak, 9.0f, 0.01f);
    EXPECT_LT (chain.engine.compGr, 1.0f);
    // The first sample, before the compressor acts, meets the limiter at 4.8 dB make-up plus 12 dB
    // output gain: 17.8 dB over the -1 dB ceiling.
    EXPECT_NEAR (chain.engine.limiterReductionPeak, 17.8f, 0.05f);
    EXPECT_LT (-20.0f * std::log10 (chain.engine.limGain), 1.0f);

    // An empty block reports nothing on either meter.
    setup = chain.engine.beginOutputChain (chain.params, layerPath);
    chain.engine.endOutputChain (setup);
    EXPECT_EQ (chain.engine.compReductionPeak, 0.0f);
    EXPECT_EQ (chain.engine.limiterReductionPeak, 0.0f);

    // The classic chain has no limiter and leaves its reading alone; switched-off stages read 0.
    chain.engine.limiterReductionPeak = 3.0f;
    chain.params.compOn = false;
    chain.run (constant (ms (100), 1.0f), classicPath);
    EXPECT_EQ (chain.engine.compReductionPeak, 0.0f);
    EXPECT_EQ (chain.engine.compGr, 0.0f);
    EXPECT_EQ (chain.engine.limiterReductionPeak, 3.0f);
    chain.params.limitOn = false;
    chain.run (constant (ms (100), 1.0f), layerPath);
    EXPECT_EQ (chain.engine.limiterReductionPeak, 0.0f);
}

} // namespace

TEST (FastTanh, MatchesTheLibraryToRoundingOverTheWholeRange)
{
    float worst = 0.0f;
    for (float x = -12.0f; x <= 12.0f; x += 0.0009765625f)
        worst = std::max (worst, std::abs (tdr::fastTanh (x) - std::tanh (x)));
    EXPECT_LT (worst, 3.0e-7f);
    EXPECT_EQ (tdr::fastTanh (0.0f), 0.0f);
    EXPECT_EQ (tdr::fastTanh (1.0e20f), 1.0f);
    EXPECT_EQ (tdr::fastTanh (-1.0e20f), -1.0f);
}

TEST (FastTanh, PairsAndBlocksGiveEveryValueTheSameResult)
{
    // An odd count leaves a partly filled vector at the end of the block.
    std::vector<float> values;
    for (int i = 0; i < 37; ++i)
        values.push_back (0.37f * (float) (i - 18) + 0.001f * (float) (i % 5));
    auto block = values;
    tdr::fastTanhBlock (block.data(), (int) block.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (block[i], tdr::fastTanh (values[i])) << i;
        float first = values[i], second = -values[i];
        tdr::fastTanhPair (first, second);
        EXPECT_EQ (first, block[i]);
        EXPECT_EQ (second, -block[i]);
    }
}
