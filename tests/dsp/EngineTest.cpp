/*
 * Tests the linear ramp on its own, then the engine's life cycle and its behaviour in real time.
 * rampsOf lists an engine's ramps so that a check can loop over them, and runEverything drives
 * detectors, voices and output chains block by block to move an engine away from its start state.
 * The life-cycle tests prepare an engine, disturb its public state and compare what prepare, reset
 * or process leave behind. Two tests bracket engine calls with realtime::begin and realtime::end,
 * and fetch the counts before they assert anything about them.
 */
#include "dsp/engine/Engine.h"

#include "../plugin/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tdr;

namespace
{
// The pointers lead into `e` itself, so they hold only while that engine lives; don't pass a
// temporary.
std::vector<const LinearRamp*> rampsOf (const Engine& e)
{
    return { &e.shadowSmooth, &e.mixSmooth, &e.outputSmooth, &e.widthSmooth, &e.distanceSmooth,
             &e.pitchLockSmooth, &e.levelSmooth[0], &e.levelSmooth[1], &e.levelSmooth[2] };
}

// Runs both detectors and both output chains on a 220 Hz burst, and every layer's synth voice.
void runEverything (Engine& engine, int blocks, int blockSize = 128)
{
    Params p;
    p.compOn = p.clipOn = p.satOn = p.limitOn = true;
    // Runs on across the blocks of one call but starts at 0 in the next, so a second call repeats
    // the same signal on an engine that has kept its state.
    int t = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // Setups and chains are made anew for each block, before its first sample, and the chains
        // are closed after its last one.
        const auto classic = engine.classicDetectorSetup (p);
        const auto layer = engine.layerDetectorSetup (p);
        auto classicChain = engine.beginOutputChain (p, false);
        auto layerChain = engine.beginOutputChain (p, true);
        for (int i = 0; i < blockSize; ++i, ++t)
        {
            // The burst sounds for 2400 of every 9600 samples. The step of 0.0288 radians gives
            // 220 Hz at 48 kHz (0.0288 * 48000 / 2 pi); at other rates the pitch scales with the
            // rate.
            const float x = (t % 9600 < 2400 ? 0.5f : 0.0f) * (float) std::sin (0.0288 * t);
            engine.detectClassic (x, -x, classic);
            engine.detectLayer (x, -x, i == 0, layer);
            for (int l = 0; l < 3; ++l)
            {
                auto& voice = engine.layers[(size_t) l];
                float right = 0.0f;
                // True at t = 0 as well, so each voice begins with a start, and later starts fall
                // on the samples where t / 4800 steps on.
                const bool start = t % 4800 == 0;
                if (start)
                    voice.noteSamples = 0;
                // The layers stay 11 apart in the second argument. Over 300 blocks of 128, t /
                // 4800 runs from 0 to 7, which gives 0 to 7, 11 to 18 and 22 to 29. The frequency
                // sweeps from 110 to 1109 Hz and falls back every 1000 samples.
                const float left = engine.synth (voice, (t / 4800 + 11 * l) % 32, 110.0f + (float) (t % 1000), right, start);
                ++voice.noteSamples;
                float mixL = x + left, mixR = x + right;
                engine.runOutputChain (classicChain, x, x, mixL, mixR, left, right, 1.0f, engine.gateOpen);
                // Rebuilt so that the second chain starts from the same mix as the first, whatever
                // the first did to these variables.
                mixL = x + left;
                mixR = x + right;
                engine.runOutputChain (layerChain, x, x, mixL, mixR, left, right, 1.0f, engine.gateOpen);
            }
        }
        engine.endOutputChain (classicChain);
        engine.endOutputChain (layerChain);
    }
}

TEST (LinearRamp, LandsExactlyOnItsTargetAfterItsLength)
{
    LinearRamp ramp;
    ramp.length = 7;
    ramp.setTarget (1.0f);
    float previous = ramp.current;
    // Six of the seven steps must lie strictly between start and target; the seventh, below, has
    // to land.
    for (int i = 0; i < 6; ++i)
    {
        const float v = ramp.next();
        EXPECT_GT (v, previous);
        EXPECT_LT (v, 1.0f);
        previous = v;
    }
    EXPECT_EQ (ramp.next(), 1.0f);  // exactly, whatever the rounding of the steps
    EXPECT_EQ (ramp.current, 1.0f);
    EXPECT_EQ (ramp.next(), 1.0f);

    // A new target glides from where the ramp is, also in mid-glide.
    ramp.setTarget (-0.3f);
    // Two steps of -1.3 / 7 bring the ramp from 1 to about 0.629. The new target then takes a full
    // seven steps from there, the first to about 0.610.
    ramp.next();
    ramp.next();
    ramp.setTarget (0.5f);
    const float from = ramp.current;
    EXPECT_NEAR (ramp.next(), from + (0.5f - from) / 7.0f, 1.0e-6f);
    for (int i = 0; i < 6; ++i)
        ramp.next();
    EXPECT_EQ (ramp.current, 0.5f);
}

TEST (LinearRamp, SameTargetDoesNotRestartAndLengthZeroJumps)
{
    LinearRamp ramp;
    ramp.length = 10;
    ramp.setTarget (2.0f);
    for (int i = 0; i < 4; ++i)
        ramp.next();
    ramp.setTarget (2.0f);
    ramp.setTarget (2.0f + 1.0e-7f);
    // Four of ten steps are done, so six remain; a restart would have put the countdown back to
    // 10.
    EXPECT_EQ (ramp.countdown, 6);
    for (int i = 0; i < 6; ++i)
        ramp.next();
    EXPECT_EQ (ramp.current, 2.0f);

    // No length is set here, so the ramp keeps its default one and must reach the target inside
    // setTarget, without a call to next.
    LinearRamp jump;
    jump.setTarget (0.75f);
    EXPECT_EQ (jump.current, 0.75f);
    EXPECT_EQ (jump.countdown, 0);
    EXPECT_EQ (jump.next(), 0.75f);
}

TEST (LinearRamp, FillGivesWhatNextWould)
{
    // Runs shorter than, as long as, one past and far past the glide.
    for (const int count : { 0, 3, 6, 7, 8, 20 })
    {
        LinearRamp byNext, byFill;
        byNext.length = byFill.length = 7;
        byNext.setTarget (0.9f);
        byFill.setTarget (0.9f);
        // With a count of 0 the vector is empty and data() may be null, so fill must not write
        // through it.
        std::vector<float> expected, filled ((size_t) count);
        for (int i = 0; i < count; ++i)
            expected.push_back (byNext.next());
        byFill.fill (filled.data(), count);
        // Compared without tolerance: fill has to round as repeated calls of next do. The state is
        // compared too, so that a caller can change from one to the other in mid-glide.
        EXPECT_EQ (filled, expected) << count;
        EXPECT_EQ (byFill.current, byNext.current) << count;
        EXPECT_EQ (byFill.countdown, byNext.countdown) << count;
    }
}

TEST (EngineLifecycle, PrepareSizesEveryBufferForTheRate)
{
    struct Case
    {
        double requested, rate;
        size_t lookAhead;
        // Ramps last 30 ms: 44100 * 0.03 = 1323 samples. At the same rate 5 ms is 220.5 samples,
        // so the look-ahead is 221, and 44100 / 12000 = 3.675 gives a decimation of 4. Decimation
        // doesn't go below 1 at low rates.
        int rampLength, decimation;
    };
    // An unknown rate (0 or less) means 48 kHz. The look-ahead is ceil (5 ms), at least one
    // sample; the tracker decimates to about 12 kHz.
    for (const auto c : { Case { 0.0, 48000.0, 240, 1440, 4 }, Case { -1.0, 48000.0, 240, 1440, 4 },
                          Case { 8000.0, 8000.0, 40, 240, 1 }, Case { 44100.0, 44100.0, 221, 1323, 4 },
                          Case { 96000.0, 96000.0, 480, 2880, 8 }, Case { 384000.0, 384000.0, 1920, 11520, 32 },
                          Case { 100.0, 100.0, 1, 3, 1 } })
    {
        SCOPED_TRACE (c.requested);
        Engine e;
        e.prepare (c.requested, 512);
        EXPECT_EQ (e.sampleRate, c.rate);
        EXPECT_DOUBLE_EQ (e.libRatio, 48000.0 / c.rate);
        EXPECT_EQ (e.limDelayL.size(), c.lookAhead);
        EXPECT_EQ (e.limDelayR.size(), c.lookAhead);
        EXPECT_EQ (e.decimation, c.decimation);
        for (const auto* ramp : rampsOf (e))
            EXPECT_EQ (ramp->length, c.rampLength);

        // Ring buffers keep their power-of-two lengths at every rate.
        EXPECT_EQ (e.combL.size(), 8192u);
        EXPECT_EQ (e.combR.size(), 8192u);
        EXPECT_EQ (e.roomL.size(), 16384u);
        EXPECT_EQ (e.roomR.size(), 16384u);
        EXPECT_EQ (e.classicRing.ring.size(), 512u);
        EXPECT_EQ (e.noteRing.ring.size(), 1024u);
        EXPECT_EQ (e.diffTable.size(), 520u);
        for (const auto& layer : e.layers)
        {
            EXPECT_EQ (layer.pluck.size(), 8192u);
            EXPECT_EQ (layer.resL.size(), 8192u);
            EXPECT_EQ (layer.resR.size(), 8192u);
            EXPECT_EQ (layer.echoL.size(), 16384u);
            EXPECT_EQ (layer.echoR.size(), 16384u);
        }
    }
}

TEST (EngineLifecycle, ResetRestoresDefaultsKeepsTheSetupAndReusesTheBuffers)
{
    Engine e;
    e.prepare (96000.0, 512);
    e.mixSmooth.setTarget (0.5f);  // a ramp in mid-glide
    e.mixSmooth.next();
    e.outputSmooth.setTarget (2.0f);
    // More steps than the 2880 of a 30 ms ramp at 96 kHz, so this ramp has landed while mixSmooth
    // is still gliding.
    for (int i = 0; i < 5000; ++i)
        e.outputSmooth.next();
    runEverything (e, 200);
    // Set after the run, so that nothing in it can use up or overwrite these values before the
    // reset.
    e.midiHz = 440.0f;
    e.midiHzPrev = 220.0f;
    e.midiNoteOn = true;
    e.trackedPitch = 330.0f;
    // Guards for the checks below: had the run left these at their defaults, finding the defaults
    // after the reset would prove nothing.
    ASSERT_NE (e.samplesSinceHit, 1 << 20);
    ASSERT_NE (e.layers[0].synthFreq, 220.0f);

    const float* pluck = e.layers[1].pluck.data();
    const float* comb = e.combL.data();
    // Copied after runEverything, so the comparison covers the reset alone, even if the run moved
    // the ramps.
    const auto mixBefore = e.mixSmooth;
    const auto outputBefore = e.outputSmooth;
    e.rng.nextInt();
    // A copy in the same state as the engine's generator. Both must give the same next number
    // afterwards, so reset may neither reseed the generator nor draw from it.
    juce::Random rngBefore = e.rng;

    realtime::begin();
    e.reset();
    const auto counts = realtime::end();
    EXPECT_EQ (counts.allocations, 0);

    // The running state is back at its defaults ...
    EXPECT_EQ (e.samplesSinceHit, 1 << 20);
    EXPECT_TRUE (e.rearmed);
    EXPECT_FALSE (e.gateOpen);
    EXPECT_FALSE (e.midiNoteOn);
    EXPECT_EQ (e.fastEnv, 0.0f);
    EXPECT_EQ (e.mainHitLevel, 0.0f);
    EXPECT_EQ (e.matchGain, 1.0f);
    EXPECT_EQ (e.limGain, 1.0f);
    EXPECT_EQ (e.satDriveAmt, 1.0f);
    EXPECT_EQ (e.limitFade, -1.0f);  // the next block starts the limiter as it is set
    EXPECT_EQ (e.trackedPitch, 220.0f);
    for (const auto& layer : e.layers)
    {
        EXPECT_EQ (layer.synthFreq, 220.0f);
        EXPECT_EQ (layer.phase, (std::array<double, 4> {}));
        EXPECT_EQ (layer.pluckLength, 100);
        EXPECT_EQ (layer.curTex, -1);
        EXPECT_EQ (layer.voices[2].pos, -1.0);
        EXPECT_TRUE (std::all_of (layer.pluck.begin(), layer.pluck.end(), [] (float v) { return v == 0.0f; }));
    }
    // Samples left in the look-ahead would bring sound from before the reset into the output.
    EXPECT_TRUE (std::all_of (e.limDelayL.begin(), e.limDelayL.end(), [] (float v) { return v == 0.0f; }));

    // ... in the same memory, while the setup stays.
    EXPECT_EQ (e.layers[1].pluck.data(), pluck);
    EXPECT_EQ (e.combL.data(), comb);
    EXPECT_EQ (e.limDelayL.size(), 480u);
    EXPECT_EQ (e.sampleRate, 96000.0);
    EXPECT_EQ (e.libRatio, 0.5);
    EXPECT_EQ (e.decimation, 8);
    EXPECT_NE (e.bank, nullptr);
    EXPECT_EQ (e.rng.nextInt(), rngBefore.nextInt());  // the generator runs on, not reseeded

    // A held MIDI note is not a note change; the ramps stay where they were, except the shadow
    // ramp, whose -1 tells the next block to jump every ramp to its target.
    EXPECT_EQ (e.midiHz, 440.0f);
    EXPECT_EQ (e.midiHzPrev, 440.0f);
    EXPECT_EQ (e.shadowSmooth.current, -1.0f);
    EXPECT_EQ (e.shadowSmooth.target, -1.0f);
    EXPECT_EQ (e.shadowSmooth.countdown, 0);
    EXPECT_EQ (e.mixSmooth.current, mixBefore.current);
    EXPECT_EQ (e.mixSmooth.countdown, mixBefore.countdown);
    EXPECT_EQ (e.outputSmooth.current, outputBefore.current);
    EXPECT_EQ (e.outputSmooth.target, outputBefore.target);
}

TEST (EngineLifecycle, PrepareStartsEveryRampAtItsTarget)
{
    Engine e;
    e.prepare (48000.0, 512);
    // Left with its whole glide to go, while levelSmooth[2] is one step into its own. The second
    // prepare must put both on their targets rather than drop the targets or carry on gliding.
    e.mixSmooth.setTarget (0.5f);
    e.levelSmooth[2].setTarget (0.8f);
    e.levelSmooth[2].next();
    e.prepare (44100.0, 512);
    for (const auto* ramp : rampsOf (e))
    {
        EXPECT_EQ (ramp->countdown, 0);
        EXPECT_EQ (ramp->current, ramp->target);
    }
    EXPECT_EQ (e.mixSmooth.current, 0.5f);
    EXPECT_EQ (e.levelSmooth[2].current, 0.8f);
    EXPECT_EQ (e.shadowSmooth.current, -1.0f);
}

TEST (EngineLifecycle, EmptyBlocksReportNoGainReduction)
{
    for (const bool layerMode : { false, true })
    {
        SCOPED_TRACE (layerMode ? "layer path" : "classic path");
        Engine e;
        e.prepare (48000.0, 512);
        // Set to non-zero values so that a zero afterwards can only come from process.
        e.compReductionPeak = 6.0f;
        e.limiterReductionPeak = 4.0f;
        Params p;
        p.layerMode = layerMode;
        p.compOn = p.limitOn = true;
        float left = 0.25f, right = -0.25f;
        e.process (&left, &right, 0, p);
        EXPECT_EQ (e.compReductionPeak, 0.0f);
        EXPECT_EQ (e.limiterReductionPeak, layerMode ? 0.0f : 4.0f);  // the classic path has no limiter
        EXPECT_EQ (left, 0.25f);
        EXPECT_EQ (right, -0.25f);
    }
}

TEST (EngineLifecycle, SwitchingPathsBetweenSubBlocksKeepsDetectorState)
{
    Engine e;
    e.prepare (48000.0, 512);
    Params p;
    p.layerMode = true;
    // One setup serves all 480 samples, which makes them a single block; only i = 0 is marked as
    // its first sample.
    const auto setup = e.layerDetectorSetup (p);
    int hits = 0;
    for (int i = 0; i < 480; ++i)  // 10 ms of a loud tone: one onset
        hits += e.detectLayer (0.5f, 0.5f, i == 0, setup).trigger ? 1 : 0;
    ASSERT_EQ (hits, 1);

    const int since = e.samplesSinceHit;
    const float fast = e.fastEnv, peak = e.peakSinceHit, main = e.mainHitLevel;
    for (const bool mode : { false, true, false })
    {
        p.layerMode = mode;
        // With a count of 0, process must not touch the channel pointers, which are null here. The
        // modes cover a switch in both directions.
        e.process (nullptr, nullptr, 0, p);
    }
    EXPECT_EQ (e.samplesSinceHit, since);
    EXPECT_EQ (e.fastEnv, fast);
    EXPECT_EQ (e.peakSinceHit, peak);
    EXPECT_EQ (e.mainHitLevel, main);
    EXPECT_TRUE (e.gateOpen);
    EXPECT_TRUE (e.inHit);

    // The hold-off runs on across the switch: a louder stroke 20 ms later is still ignored.
    const auto classic = e.classicDetectorSetup (p);
    // 5 ms of silence, then 5 ms at full level. Counted from the start of the tone, the louder
    // part lies 15 to 20 ms in, inside the 50 ms hold-off, so `hits` stays at 1.
    for (int i = 0; i < 480; ++i)
        hits += e.detectClassic (i < 240 ? 0.0f : 1.0f, 0.0f, classic).trigger ? 1 : 0;
    EXPECT_EQ (hits, 1);
}

TEST (EngineRealtime, ProcessingAllocatesNothingAndTakesNoLock)
{
    Engine e;
    e.prepare (44100.0, 512);
    runEverything (e, 4);  // warm-up outside the count

    realtime::begin();
    runEverything (e, 300);
    Params p;
    // On the stack, so the test's own buffers don't add to the count.
    float left[64] {}, right[64] {};
    for (const bool mode : { false, true })
    {
        p.layerMode = mode;
        e.process (left, right, 64, p);
        e.process (left, right, 0, p);
    }
    // The reset is counted, and so is the run after it, because starting again from the default
    // state must not allocate or lock either.
    e.reset();
    runEverything (e, 30);
    const auto counts = realtime::end();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}

} // namespace
