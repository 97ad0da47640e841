// Both processing paths driven directly on the engine.
#include "dsp/library/LibraryTable.h"
#include "dsp/paths/PathCommon.h"
#include "dsp/engine/Engine.h"
#include "dsp/voices/UserSample.h"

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

TEST (LayerPath, ANewOneShotWhereTheLastWasStartsAfresh)
{
    // A new one-shot may be allocated where the freed one was: it must still cut the voices
    // instead of playing on from the old one's position.
    tdr::UserSample oneShot;
    oneShot.left.assign (48000, 0.1f);
    oneShot.right = oneShot.left;
    tdr::Engine engine;
    engine.prepare (rate, 256);
    tdr::Params p;
    p.layerMode = true;
    p.layers[0].on = true;
    p.layers[0].user = true;
    p.layers[0].sample = &oneShot;
    auto input = bursts (4800, 10, 100000);
    auto right = input;
    engine.process (input.data(), right.data(), 1200, p);
    ASSERT_GT (engine.layers[0].voices[0].pos, 0.0);

    oneShot = tdr::UserSample();  // same address, a different sound
    oneShot.left.assign (24000, 0.2f);
    oneShot.right = oneShot.left;
    engine.process (input.data() + 1200, right.data() + 1200, 64, p);
    for (const auto& voice : engine.layers[0].voices)
        EXPECT_LT (voice.pos, 64.0 + 1.0);
}

namespace
{
tdr::Params layerParams (int row)
{
    tdr::Params p;
    p.layerMode = true;
    p.layers[0].on = true;
    p.layers[0].tex = row;
    return p;
}

// Starts a hit on layer 1 with the given MIDI pitch and returns how far its voice moves per
// sample, in 48 kHz bank samples.
double hitSpeed (const tdr::Params& p, float midiHz, double sr = rate)
{
    tdr::Engine engine;
    engine.prepare (sr, 256);
    engine.midiHz = midiHz;
    auto input = bursts ((int) sr, 10, 1 << 30);
    auto right = input;
    const auto& voice = engine.layers[0].voices[0];
    int at = 0;
    for (; at < 2400 && voice.pos < 0.0; ++at)
        engine.process (input.data() + at, right.data() + at, 1, p);
    if (voice.pos < 0.0)
        return -1.0;  // never triggered
    const double started = voice.pos;
    engine.process (input.data() + at, right.data() + at, 8, p);
    return (voice.pos - started) / 8.0;
}
} // namespace

TEST (LayerPath, UnpitchedHitsIgnoreThePitchButKeepTheirTransposition)
{
    // Chain Rattle has no root: tracking leaves it at its rendered speed, transposition still
    // shifts it, and the speed is relative to the render rate.
    const struct { bool track; float transpose; double sr; double speed; } cases[] = {
        { true, 0.0f, 48000.0, 1.0 },
        { true, 12.0f, 48000.0, 2.0 },
        { false, 12.0f, 48000.0, 2.0 },
        { true, -12.0f, 48000.0, 0.5 },
        { true, 12.0f, 96000.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        auto p = layerParams (20);
        p.layers[0].track = c.track;
        p.layers[0].transpose = c.transpose;
        EXPECT_NEAR (hitSpeed (p, 1000.0f, c.sr), c.speed, 1e-6) << c.track << " " << c.transpose << " " << c.sr;
    }
}

TEST (LayerPath, PitchOffsetsStopAtSixOctavesEitherWay)
{
    // Cowbell 808 (root 73) tracked far away from its root with the largest octave and
    // transposition: 82 semitones up or 98 down, limited to 72.
    const struct { int oct; float transpose; float midiHz; double speed; } cases[] = {
        { 2, 24.0f, 4000.0f, 64.0 },
        { -2, -24.0f, 30.0f, 1.0 / 64.0 },
        { 1, 0.0f, 440.0f * std::pow (2.0f, 16.0f / 12.0f), 4.0 },  // 24 semitones: not limited
    };
    for (const auto& c : cases)
    {
        auto p = layerParams (32);
        p.layers[0].track = true;
        p.layers[0].oct = c.oct;
        p.layers[0].transpose = c.transpose;
        EXPECT_NEAR (hitSpeed (p, c.midiHz), c.speed, 1e-4 * c.speed) << c.oct << " " << c.transpose;
    }
}

TEST (LayerPath, SynthFrequencyStaysBetweenTwentyHertzAndATenthOfTheRate)
{
    const struct { bool track; int oct; float transpose; double sr; float expected; } cases[] = {
        { true, 0, 24.0f, 48000.0, 4800.0f },  // 4 kHz two octaves up
        { true, 0, 24.0f, 44100.0, 4410.0f },
        { true, 0, 24.0f, 96000.0, 9600.0f },
        { false, -2, -24.0f, 48000.0, 20.0f },  // middle C four octaves down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.track << " " << c.transpose << " " << c.sr);
        tdr::Engine engine;
        engine.prepare (c.sr, 256);
        engine.midiHz = 4000.0f;
        auto p = layerParams (25);
        p.layers[0].track = c.track;
        p.layers[0].oct = c.oct;
        p.layers[0].transpose = c.transpose;
        std::vector<float> left (6400, 0.0f), right = left;  // 100 blocks
        float highest = 0.0f;
        for (size_t i = 0; i < left.size(); i += 64)
        {
            engine.process (left.data() + i, right.data() + i, 64, p);
            highest = std::max (highest, engine.layers[0].pitchFreq);
        }
        EXPECT_LE (highest, std::max (c.expected, 220.0f) * 1.000001f);
        EXPECT_NEAR (engine.layers[0].pitchFreq, c.expected, 1e-3f * c.expected);
    }
}

TEST (LayerPath, MidiNotesSetTheSynthPitchAndNewNotesJump)
{
    tdr::Engine engine;
    engine.prepare (rate, 256);
    auto p = layerParams (25);
    p.layers[0].track = true;
    std::vector<float> left (4800, 0.0f), right = left;
    const auto& layer = engine.layers[0];

    engine.midiHz = 329.63f;  // E4
    engine.process (left.data(), right.data(), 256, p);
    EXPECT_NEAR (layer.pitchFreq, 329.63f, 0.005f * 329.63f);

    engine.midiHz = 523.25f;  // C5: a new note lands on the block's first sample
    engine.process (left.data(), right.data(), 1, p);
    EXPECT_NEAR (layer.pitchFreq, 523.25f, 0.005f * 523.25f);

    // A bend of a fifth of a semitone is no new note: the pitch glides there over a few ms.
    engine.midiHz = 523.25f * std::pow (2.0f, 0.2f / 12.0f);
    engine.process (left.data(), right.data(), 1, p);
    EXPECT_LT (layer.pitchFreq, 523.25f + 0.01f * (engine.midiHz - 523.25f));
    engine.process (left.data(), right.data(), 2400, p);
    EXPECT_NEAR (layer.pitchFreq, engine.midiHz, 0.005f * engine.midiHz);

    // The octave setting applies on top of the note.
    p.layers[0].oct = -1;
    engine.midiHz = 220.0f;
    engine.process (left.data(), right.data(), 256, p);
    EXPECT_NEAR (layer.pitchFreq, 110.0f, 0.005f * 110.0f);
}

TEST (LayerPath, SwitchingTheSoundMidNoteDoesNotClick)
{
    // A low Sub Sine switched to the Drawbar Organ at the sine's crest, with the tone filter
    // open and no echo, so that the layer's chain passes the source's jump on as it is.
    tdr::Engine engine;
    engine.prepare (rate, 256);
    auto p = layerParams (24);
    auto& l = p.layers[0];
    l.track = true;
    l.character = 1;
    l.tone = 12000.0f;
    l.distance = 0.0f;
    l.width = 100.0f;
    l.snap = 0.0f;
    engine.midiHz = 55.0f;
    std::vector<float> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.03f * (float) i);
    auto right = tone;
    engine.process (tone.data(), right.data(), 24000, p);
    ASSERT_TRUE (engine.gateOpen);

    const auto& layer = engine.layers[0];
    float peak = 0.0f;
    size_t at = 24000;
    for (; at < 24000 + 1800; ++at)  // one period of the 27.5 Hz sub
    {
        engine.process (tone.data() + at, right.data() + at, 1, p);
        peak = std::max (peak, std::abs (layer.lastOut[0]));
    }
    for (;; ++at)  // wait for the crest
    {
        engine.process (tone.data() + at, right.data() + at, 1, p);
        if (std::abs (layer.lastOut[0]) > 0.98f * peak)
            break;
    }
    const float from = layer.lastOut[0];

    ++at;
    l.tex = 29;
    float largestStep = 0.0f, previous = from;
    for (int i = 0; i < 240; ++i, ++at)
    {
        engine.process (tone.data() + at, right.data() + at, 1, p);
        if (i == 0)
        {
            // Without the fade the first output would have been the new sound itself.
            const float newSound = (layer.lastOut[0] - (1.0f - layer.fade) * from) / layer.fade;
            EXPECT_GT (std::abs (newSound - from), 0.3f * peak) << "a hard cut would not click here";
        }
        largestStep = std::max (largestStep, std::abs (layer.lastOut[0] - previous));
        previous = layer.lastOut[0];
    }
    EXPECT_EQ (layer.curTex, 29);
    EXPECT_LT (largestStep, 0.05f * peak);
}

TEST (LayerPath, LimiterHoldsTheLayersUnderTheCeiling)
{
    std::vector<float> input = bursts (48000, 100, 2400, 1.0f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += 0.4f * std::sin (0.02f * (float) i);
    tdr::Params p;
    p.layerMode = true;
    p.shadow = 100.0f;
    p.output = 6.0f;
    p.gainMatch = false;
    for (size_t i = 0; i < 3; ++i)
    {
        p.layers[i].on = true;
        p.layers[i].level = 100.0f;
    }
    p.layers[0].tex = 32;  // a hit
    p.layers[1].tex = 25;  // a synth row
    p.layers[2].tex = 5;   // a texture
    p.limitCeil = -6.0f;
    const float ceiling = std::pow (10.0f, -6.0f / 20.0f);

    for (const bool limit : { false, true })
        for (const double sr : { 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << limit << " " << sr);
            tdr::Engine engine;
            engine.prepare (sr, 256);
            p.limitOn = limit;
            const auto out = run (engine, input, p);
            float peak = 0.0f;
            for (size_t i = 0; i < input.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]));
                peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
            }
            if (limit)
                EXPECT_LE (peak, ceiling + 1e-6f);
            else
                EXPECT_GT (peak, 1.5f * ceiling);  // loud enough for the limiter to have work
        }
}
