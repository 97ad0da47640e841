// Both processing paths driven directly on the engine.
#include "dsp/LibraryTable.h"
#include "dsp/PathCommon.h"
#include "dsp/ShadowDSP.h"
#include "dsp/UserSample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// A decaying noise burst every `spacing` samples, starting at `first`.
std::vector<float> bursts (int length, int first, int spacing, float level = 0.8f)
{
    std::vector<float> x ((size_t) length, 0.0f);
    juce::Random random (11);
    for (int start = first; start < length; start += spacing)
        for (int i = 0; i < 2400 && start + i < length; ++i)
            x[(size_t) (start + i)] = level * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 400.0f);
    return x;
}

tdr::Params classicParams()
{
    tdr::Params p;
    p.layerMode = false;
    p.gainMatch = false;
    p.layers[0].on = true;
    p.layers[0].tex = 32;  // a hit
    p.layers[0].adsr = true;
    return p;
}

struct Render
{
    std::vector<float> left, right;
};

Render run (tdr::Engine& engine, const std::vector<float>& input, const tdr::Params& p, int block = 256)
{
    Render out { input, input };
    for (size_t i = 0; i < input.size(); i += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, input.size() - i);
        engine.process (out.left.data() + i, out.right.data() + i, n, p);
    }
    return out;
}

double energy (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}
} // namespace

TEST (OneShotVoices, VariantsNeverRepeatAndTheFourthHitCutsTheOldest)
{
    tdr::Engine::Layer layer;
    juce::Random random (5);
    int previous = layer.lastVariant;
    for (int hit = 0; hit < 200; ++hit)
    {
        layer.triggerHit (random);
        EXPECT_NE (layer.lastVariant, previous);
        previous = layer.lastVariant;
    }

    tdr::Engine::Layer fresh;
    for (int hit = 0; hit < 3; ++hit)
    {
        fresh.triggerHit (random);
        for (auto& voice : fresh.voices)
            if (voice.pos >= 0.0)
                voice.pos += 1000.0;  // the earlier hits have been playing for a while
    }
    fresh.triggerHit (random);
    EXPECT_EQ (fresh.voices[0].pos, 0.0);     // the oldest was cut
    EXPECT_EQ (fresh.voices[1].pos, 2000.0);  // the others play on
    EXPECT_EQ (fresh.voices[2].pos, 1000.0);
}

TEST (OneShotVoices, UserOneShotsShorterThanTwoFramesNeverSound)
{
    tdr::UserSample tiny;
    tiny.left = tiny.right = { 0.5f };
    tdr::Engine::Layer layer;
    juce::Random random (1);
    layer.triggerHit (random);
    float right = 1.0f;
    EXPECT_EQ (layer.readUser (tiny, 1.0, right), 0.0f);
    EXPECT_EQ (right, 0.0f);
    EXPECT_LT (layer.voices[0].pos, 0.0);
}

TEST (ClassicPath, LayersSoundOnlyAfterTheFirstHit)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        tdr::Engine engine;
        engine.prepare (sr, 256);
        auto p = classicParams();
        p.delta = true;  // hear only what the layers add
        p.layers[1].on = true;
        p.layers[1].tex = 0;  // a texture
        p.layers[2].on = true;
        p.layers[2].tex = 25;  // a synth row
        const int first = (int) (0.2 * sr);
        const auto input = bursts ((int) sr, first, (int) (0.3 * sr));
        const auto out = run (engine, input, p);
        EXPECT_LT (energy (out.left, 0, (size_t) first), 1e-9);
        EXPECT_GT (energy (out.left, (size_t) first, (size_t) (first + 0.1 * sr)), 1e-3);
        for (float x : out.left)
            ASSERT_TRUE (std::isfinite (x));
    }
}

TEST (ClassicPath, ActiveLayerAtLevelZeroPlaysButAddsNothing)
{
    const auto input = bursts (24000, 100, 6000);
    tdr::Engine silent, off;
    silent.prepare (rate, 256);
    off.prepare (rate, 256);
    auto p = classicParams();
    p.layers[0].level = 0.0f;
    const auto withSilentLayer = run (silent, input, p);
    p.layers[0].on = false;
    const auto withoutLayer = run (off, input, p);

    EXPECT_EQ (withSilentLayer.left, withoutLayer.left);
    EXPECT_TRUE (std::any_of (silent.layers[0].voices.begin(), silent.layers[0].voices.end(),
                              [] (const auto& v) { return v.pos > 0.0; }));
}

TEST (ClassicPath, WithoutLayersTheOutputSettlesToTheDuckedInput)
{
    std::vector<float> sine (48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.3f * std::sin (0.05f * (float) i);
    tdr::Engine engine;
    engine.prepare (rate, 256);
    auto p = classicParams();
    p.layers[0].on = false;
    const auto out = run (engine, sine, p);

    const float dryGain = 1.0f - 0.15f * (p.mix / 100.0f) * std::min (p.shadow / 100.0f, 1.0f);
    for (size_t i = 36000; i < sine.size(); ++i)
        ASSERT_NEAR (out.left[i], dryGain * sine[i], 1e-4) << i;
}

TEST (ClassicPath, DeltaRemovesExactlyTheDrySignal)
{
    const auto input = bursts (24000, 500, 4800);
    tdr::Engine full, delta;
    full.prepare (rate, 256);
    delta.prepare (rate, 256);
    auto p = classicParams();
    const auto mixed = run (full, input, p);
    p.delta = true;
    const auto wet = run (delta, input, p);

    const float dryGain = 1.0f - 0.15f * std::min (p.shadow / 100.0f, 1.0f);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (mixed.left[i] - wet.left[i], dryGain * input[i], 1e-5) << i;
}

TEST (ClassicPath, MonoBufferGetsTheAverageOfBothChannels)
{
    auto input = bursts (9600, 100, 4800);
    tdr::Engine stereo, mono;
    stereo.prepare (rate, 256);
    mono.prepare (rate, 256);
    const auto p = classicParams();
    const auto reference = run (stereo, input, p);
    for (size_t i = 0; i < input.size(); i += 256)
    {
        const int n = (int) std::min<size_t> (256, input.size() - i);
        mono.process (input.data() + i, input.data() + i, n, p);
    }
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (input[i], 0.5f * (reference.left[i] + reference.right[i]), 1e-6);
}

TEST (LayerPath, HitsFollowTheTrackedPitchOnlyWhenTracking)
{
    // A pitched hit played at its root with track off reads the bank at the render rate; with
    // track on and a MIDI pitch an octave above the root it reads twice as fast.
    for (const bool track : { false, true })
    {
        tdr::Engine engine;
        engine.prepare (rate, 256);
        tdr::Params p;
        p.layerMode = true;
        p.layers[0].on = true;
        p.layers[0].tex = 32;  // root 73
        p.layers[0].track = track;
        engine.midiHz = 440.0f * std::pow (2.0f, (73.0f + 12.0f - 69.0f) / 12.0f);
        auto input = bursts (4800, 10, 100000);
        std::vector<float> right = input;
        engine.process (input.data(), right.data(), 1200, p);
        const auto& voice = engine.layers[0].voices[0];
        ASSERT_GE (voice.pos, 0.0);
        const double started = voice.pos;
        engine.process (input.data() + 1200, right.data() + 1200, 100, p);
        EXPECT_NEAR (voice.pos - started, track ? 200.0 : 100.0, 1e-6);
    }
}

TEST (LayerPath, SwitchingTheSoundWhileTheGateIsOpenRestartsAtOnce)
{
    tdr::Engine engine;
    engine.prepare (rate, 256);
    tdr::Params p;
    p.layerMode = true;
    p.layers[0].on = true;
    p.layers[0].tex = 32;
    std::vector<float> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.03f * (float) i);
    auto right = tone;
    engine.process (tone.data(), right.data(), 24000, p);
    ASSERT_TRUE (engine.gateOpen);

    p.layers[0].tex = 33;
    engine.process (tone.data() + 24000, right.data() + 24000, 1, p);
    EXPECT_EQ (engine.layers[0].curTex, 33);
    EXPECT_EQ (engine.layers[0].voices[(size_t) (engine.layers[0].nextVoice + 2) % 3].pos, 1.0);
    EXPECT_EQ (engine.layers[0].fade, 1.0f / 240.0f);  // the 5 ms crossfade has begun
}

TEST (HitCount, StopsInsteadOfOverflowingAfterHoursOfSilence)
{
    tdr::Engine engine;
    engine.prepare (rate, 256);
    tdr::Params p;
    engine.samplesSinceHit = (1 << 30) - 1;
    const auto setup = engine.layerDetectorSetup (p);
    for (int i = 0; i < 10; ++i)
        engine.detectLayer (0.0f, 0.0f, false, setup);
    EXPECT_EQ (engine.samplesSinceHit, 1 << 30);
    const auto hit = engine.detectLayer (0.9f, 0.9f, false, setup);
    EXPECT_TRUE (hit.trigger);  // a loud hit after a long silence still counts
}

TEST (ClassicPath, ToneCutoffFollowsTheCharacter)
{
    const struct { float tone; int character; double sr; float cutoff; } cases[] = {
        { 2400.0f, 0, rate, 1728.0f }, { 2400.0f, 1, rate, 3240.0f }, { 2400.0f, 2, rate, 2400.0f },
        { 30.0f, 2, rate, 40.0f },          // never below 40 Hz
        { 7500.0f, 1, 16000.0, 7200.0f },   // never above 0.45 of the sample rate
        { 2400.0f, 9, rate, 2400.0f },      // unknown characters read as the nearest one
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tdr::path::classicToneCutoff (c.tone, c.character, c.sr), c.cutoff, 1e-2) << c.tone << " " << c.character;
}

TEST (ClassicPath, PitchLockZeroLeavesTheCombOut)
{
    // Stale comb memory is heard only when the comb is mixed in.
    const auto input = bursts (9600, 100, 4800);
    for (const float lock : { 0.0f, 100.0f })
    {
        tdr::Engine clean, stale;
        clean.prepare (rate, 256);
        stale.prepare (rate, 256);
        std::fill (stale.combL.begin(), stale.combL.end(), 0.3f);
        std::fill (stale.combR.begin(), stale.combR.end(), 0.3f);
        auto p = classicParams();
        p.pitchLock = lock;
        const bool same = run (clean, input, p).left == run (stale, input, p).left;
        EXPECT_EQ (same, lock == 0.0f) << lock;
    }
}

TEST (LayerPath, TrackedOneShotFollowsThePitchEvenOnASynthRow)
{
    // The one-shot is the source actually played, so tracking resamples it like a pitched hit.
    tdr::UserSample oneShot;
    oneShot.left.assign (48000, 0.1f);
    oneShot.right = oneShot.left;
    oneShot.sampleRate = 48000.0;
    tdr::Engine engine;
    engine.prepare (rate, 256);
    tdr::Params p;
    p.layerMode = true;
    p.layers[0].on = true;
    p.layers[0].tex = 25;  // a synth row
    p.layers[0].user = true;
    p.layers[0].sample = &oneShot;
    p.layers[0].root = 60;
    p.layers[0].track = true;
    engine.midiHz = 440.0f * std::pow (2.0f, (72.0f - 69.0f) / 12.0f);  // an octave above the root
    auto input = bursts (4800, 10, 100000);
    auto right = input;
    engine.process (input.data(), right.data(), 1200, p);
    const auto& voice = engine.layers[0].voices[0];
    ASSERT_GE (voice.pos, 0.0);
    const double started = voice.pos;
    engine.process (input.data() + 1200, right.data() + 1200, 100, p);
    EXPECT_NEAR (voice.pos - started, 200.0, 1e-3);
}
