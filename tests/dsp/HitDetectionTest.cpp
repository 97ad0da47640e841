#include "dsp/engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace tdr;

namespace
{
constexpr double sr = 48000.0;
constexpr int blockSize = 256;

int ms (double milliseconds) { return (int) std::lround (milliseconds * 0.001 * sr); }

struct Signal
{
    explicit Signal (int length) : left ((size_t) length), right ((size_t) length) {}
    int size() const { return (int) left.size(); }

    std::vector<float> left, right;
};

// A 1 kHz stroke, the same on both channels, that rises linearly over `attackSeconds` (at once by
// default) and then decays exponentially.
void addStroke (Signal& s, int start, float amplitude, double decaySeconds, double attackSeconds = 0.0)
{
    const int attack = (int) (attackSeconds * sr);
    const int length = std::min (s.size() - start, attack + (int) (decaySeconds * 12.0 * sr));
    for (int i = 0; i < length; ++i)
    {
        const double envelope = i < attack ? (double) i / attack : std::exp (-(i - attack) / (decaySeconds * sr));
        const auto x = amplitude * (float) (envelope * std::sin (2.0 * M_PI * 1000.0 * i / sr + 0.5));
        s.left[(size_t) (start + i)] += x;
        s.right[(size_t) (start + i)] += x;
    }
}

// A 220 Hz tone from `start` to `end`, faded in linearly over `fadeIn` samples. Its channels are a
// quarter period apart, so the louder channel's level is nearly flat (within 3 dB) and only its
// envelope rises; a mono tone ripples at twice its frequency.
void addTone (Signal& s, int start, int end, float amplitude, int fadeIn = 0, bool mono = false)
{
    for (int i = start; i < end; ++i)
    {
        const float fade = fadeIn > 0 ? std::min (1.0f, (float) (i - start) / (float) fadeIn) : 1.0f;
        const double phase = 2.0 * M_PI * 220.0 * (i - start) / sr;
        s.left[(size_t) i] += amplitude * fade * (float) std::sin (phase);
        s.right[(size_t) i] += amplitude * fade * (float) (mono ? std::sin (phase) : std::cos (phase));
    }
}

void scale (Signal& s, int from, float gain)
{
    for (int i = from; i < s.size(); ++i)
    {
        s.left[(size_t) i] *= gain;
        s.right[(size_t) i] *= gain;
    }
}

enum class Kind
{
    classic,
    layer
};

const char* kindName (const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::classic ? "Classic" : "Layer";
}

// One engine at 48 kHz whose detector runs sample by sample over a signal, in blocks as the paths
// run it, collecting the samples that carry a trigger event.
class DetectorRun
{
public:
    explicit DetectorRun (Kind k) : kind (k)
    {
        engine.prepare (sr, blockSize);
        params.threshold = -44.0f;
    }

    // Runs samples [from, to) of `signal`; every call starts a new block.
    void feed (const Signal& signal, int from, int to)
    {
        for (int blockStart = from; blockStart < to; blockStart += blockSize)
        {
            const int blockEnd = std::min (to, blockStart + blockSize);
            const auto setup = kind == Kind::classic ? engine.classicDetectorSetup (params)
                                                     : engine.layerDetectorSetup (params);
            for (int i = blockStart; i < blockEnd; ++i)
            {
                const float l = signal.left[(size_t) i], r = signal.right[(size_t) i];
                bool trigger = false;
                if (kind == Kind::classic)
                {
                    const auto d = engine.detectClassic (l, r, setup);
                    trigger = d.trigger;
                    velocity = d.velocity;
                }
                else
                {
                    const auto d = engine.detectLayer (l, r, i == blockStart, setup);
                    trigger = d.trigger;
                    velocity = d.velocity;
                }
                if (trigger)
                {
                    triggers.push_back (i);
                    triggerVelocities.push_back (velocity);
                }
                fast.push_back (engine.fastEnv);
            }
        }
    }

    void feed (const Signal& signal) { feed (signal, 0, signal.size()); }

    Kind kind;
    Engine engine;
    Params params;
    std::vector<int> triggers;
    std::vector<float> triggerVelocities;
    std::vector<float> fast;  // fastEnv after each sample
    float velocity = 0.0f;    // the last sample's velocity
};

class Detector : public testing::TestWithParam<Kind>
{
};

INSTANTIATE_TEST_SUITE_P (BothDetectors, Detector, testing::Values (Kind::classic, Kind::layer), kindName);

TEST_P (Detector, HoldsOffOnsetsWithinFiftyMilliseconds)
{
    struct Case
    {
        double gapMs;
        float secondAmplitude;  // the first stroke is 0.5
        std::vector<double> hitsMs;
    };
    // A stroke inside the hold-off is not taken, also when it is louder than the first; one that is
    // still loud and rising over its own level when the hold-off ends is taken then, not earlier.
    for (const auto& c : { Case { 30.0, 0.25f, { 5.0 } }, Case { 30.0, 0.5f, { 5.0 } }, Case { 30.0, 1.0f, { 5.0, 55.0 } },
                           Case { 60.0, 0.25f, { 5.0, 65.0 } }, Case { 60.0, 0.5f, { 5.0, 65.0 } },
                           Case { 60.0, 1.0f, { 5.0, 65.0 } } })
    {
        SCOPED_TRACE (testing::Message() << "gap " << c.gapMs << " ms, second stroke " << c.secondAmplitude);
        Signal s (ms (300));
        addStroke (s, ms (5), 0.5f, 0.003);
        addStroke (s, ms (5 + c.gapMs), c.secondAmplitude, 0.003);

        DetectorRun run (GetParam());
        run.params.threshold = -20.0f;
        run.feed (s);
        ASSERT_EQ (run.triggers.size(), c.hitsMs.size());
        for (size_t i = 0; i < c.hitsMs.size(); ++i)  // the first onset after prepare is never held off
            EXPECT_NEAR (run.triggers[i], ms (c.hitsMs[i]), ms (1));
    }
}

TEST_P (Detector, FirstOnsetAfterResetIsNeverHeldOff)
{
    Signal first (ms (10)), second (ms (100));
    addStroke (first, 0, 0.5f, 0.003);
    addStroke (second, 0, 0.5f, 0.003);

    DetectorRun run (GetParam());
    run.params.threshold = -20.0f;
    run.feed (first);
    ASSERT_EQ (run.triggers.size(), 1u);

    // Without the reset the stroke 10 ms later is held off ...
    DetectorRun held (GetParam());
    held.params.threshold = -20.0f;
    held.feed (first);
    held.triggers.clear();
    held.feed (second);
    EXPECT_TRUE (held.triggers.empty());

    // ... after it, it is a new first onset.
    run.engine.reset();
    run.triggers.clear();
    run.feed (second);
    ASSERT_EQ (run.triggers.size(), 1u);
    EXPECT_LT (run.triggers[0], ms (1));
}

TEST_P (Detector, SteadyToneGivesOneHitWhenItCrossesTheThreshold)
{
    struct Case
    {
        double fadeInMs;
        bool mono;
    };
    // The classic detector's transient test takes a level still rising faster than its slow
    // follower for a new onset, so it sees a single hit only for a level that arrives within a few
    // milliseconds and then holds still. The layer detector's held peak also takes slow fades and
    // the ripple of a mono tone.
    std::vector<Case> cases { { 0.0, false }, { 10.0, false } };
    if (GetParam() == Kind::layer)
        cases.insert (cases.end(), { { 400.0, false }, { 0.0, true }, { 400.0, true } });
    for (const auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fade-in " << c.fadeInMs << " ms" << (c.mono ? ", mono" : ""));
        Signal s (ms (2000));
        addTone (s, ms (100), s.size(), 0.1f, ms (c.fadeInMs), c.mono);

        DetectorRun run (GetParam());
        run.feed (s);
        ASSERT_EQ (run.triggers.size(), 1u);
        EXPECT_GE (run.triggers[0], ms (100));
        EXPECT_LT (run.triggers[0], ms (100 + c.fadeInMs / 10 + 5));  // -44 dB is 6 % of the tone
    }
}

TEST_P (Detector, VelocityFollowsThePeakToThePowerThreeQuarters)
{
    float velocities[2] {};
    int index = 0;
    for (const float amplitude : { 0.1f, 0.8f })
    {
        Signal s (ms (25));
        addStroke (s, 0, amplitude, 0.02);
        DetectorRun run (GetParam());
        run.feed (s);
        ASSERT_EQ (run.triggers.size(), 1u);
        velocities[index++] = run.velocity;
    }
    // The velocity window reaches past the onset sample to the stroke's peak.
    EXPECT_GT (velocities[0], std::pow (0.1f * 0.7f, 0.75f));
    EXPECT_NEAR (velocities[1] / velocities[0], std::pow (8.0f, 0.75f), 0.05f);
}

TEST_P (Detector, TailDuckTriggersOnceTheHitHasDiedAway)
{
    struct Case
    {
        const char* name;
        double decaySeconds;
        float sustain;  // level the sound settles at, relative to its start
        bool triggers;
    };
    for (const auto c : { Case { "click", 0.002, 0.0f, true }, Case { "slow decay", 0.15, 0.0f, true },
                          Case { "settles at 60 %", 0.01, 0.6f, false } })
    {
        SCOPED_TRACE (c.name);
        Signal s (ms (1500));
        addStroke (s, ms (50), 0.5f * (1.0f - c.sustain), c.decaySeconds);
        addStroke (s, ms (50), 0.5f * c.sustain, 1000.0);

        DetectorRun hits (GetParam());
        hits.feed (s);
        ASSERT_EQ (hits.triggers.size(), 1u);
        const int hit = hits.triggers[0];

        DetectorRun tail (GetParam());
        tail.params.trigger = 2;
        tail.feed (s);
        if (! c.triggers)
        {
            EXPECT_TRUE (tail.triggers.empty());
            continue;
        }
        ASSERT_EQ (tail.triggers.size(), 1u);
        const int release = tail.triggers[0];
        EXPECT_GT (release - hit, ms (30));

        // The event comes on the first sample after the hold of 30 ms that lies under a quarter of
        // the peak since the hit.
        float peak = 0.0f;
        for (int i = hit; i < release; ++i)
            peak = std::max (peak, tail.fast[(size_t) i]);
        EXPECT_LT (tail.fast[(size_t) release], 0.25f * peak);
        EXPECT_NEAR (tail.triggerVelocities[0], std::pow (peak, 0.75f), 1.0e-5f);  // the hit's peak, not the tail's level
        if (release - hit > ms (30) + 1)
            EXPECT_GE (tail.fast[(size_t) release - 1], 0.25f * peak);
        // A click has died away before the 30 ms are up (the layer detector's held peak keeps it up to
        // 24 ms longer); an exponential decay reaches a quarter after ln 4 time constants.
        const bool classic = GetParam() == Kind::classic;
        if (c.decaySeconds < 0.01)
            EXPECT_LE (release - hit, classic ? ms (30) + 1 : ms (50));
        else
        {
            const double quarter = c.decaySeconds * std::log (4.0) * sr;
            EXPECT_GT (release - hit, quarter - ms (15));
            EXPECT_LT (release - hit, quarter + (classic ? ms (15) : ms (40)));
        }
    }
}

TEST_P (Detector, StrokesOverAHeldSoundAreNewHits)
{
    // The gate stays open over the bed; a stroke softer than the first still counts, once the
    // detector has settled on the level after the first.
    Signal s (ms (600));
    addTone (s, 0, s.size(), 0.05f);
    addStroke (s, ms (150), 0.8f, 0.01);
    addStroke (s, ms (400), 0.3f, 0.01);

    DetectorRun run (GetParam());
    run.feed (s);
    ASSERT_EQ (run.triggers.size(), 3u);
    EXPECT_LT (run.triggers[0], ms (1));
    EXPECT_NEAR (run.triggers[1], ms (150), ms (1));
    EXPECT_NEAR (run.triggers[2], ms (400), ms (1));
    EXPECT_TRUE (run.engine.gateOpen);
}

TEST_P (Detector, NewNoteRetriggersWhileTheGateIsOpen)
{
    struct Case
    {
        const char* name;
        bool decayed;  // the sound has fallen below half its peak since the onset
        bool hitLayer, hitClassic;
    };
    // The layer detector only takes a note change while the note is still loud.
    for (const auto c : { Case { "loud", false, true, true }, Case { "decayed", true, false, true } })
    {
        SCOPED_TRACE (c.name);
        Signal s (ms (600));
        addTone (s, 0, s.size(), 0.2f);
        if (c.decayed)
            scale (s, ms (100), 0.3f);

        DetectorRun run (GetParam());
        run.feed (s, 0, ms (300));
        ASSERT_EQ (run.triggers.size(), 1u);
        run.engine.pitchChanged = true;
        run.feed (s, ms (300), s.size());

        const bool expected = GetParam() == Kind::classic ? c.hitClassic : c.hitLayer;
        ASSERT_EQ (run.triggers.size(), expected ? 2u : 1u);
        if (expected)
            EXPECT_EQ (run.triggers[1], ms (300));
        EXPECT_FALSE (run.engine.pitchChanged);  // taken, or gone by
    }
}

TEST (LayerDetector, GhostGateDropsSoftStrokesAfterLoudOnes)
{
    struct Case
    {
        float ghostGate;
        float secondDb;  // the second stroke's level relative to the first
        double gapSeconds;
        double attackMs;  // of the second stroke
        size_t hits;
    };
    // The main level decays with a 2 s time constant, so a soft stroke long after is a hit again. An
    // onset has 8 ms to grow loud enough: a loud stroke that swells slowly is dropped too.
    for (const auto c : { Case { 100.0f, -30.0f, 0.3, 0.0, 1 }, Case { 100.0f, 0.0f, 0.3, 0.0, 2 },
                          Case { 0.0f, -30.0f, 0.3, 0.0, 2 }, Case { 100.0f, -30.0f, 10.0, 0.0, 2 },
                          Case { 100.0f, 0.0f, 0.3, 4.0, 2 }, Case { 100.0f, 0.0f, 0.3, 30.0, 1 },
                          Case { 0.0f, 0.0f, 0.3, 30.0, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "gate " << c.ghostGate << " %, second " << c.secondDb << " dB after "
                                         << c.gapSeconds << " s, rising over " << c.attackMs << " ms");
        const int second = (int) (c.gapSeconds * sr);
        Signal s (second + ms (500));
        addStroke (s, ms (10), 0.8f, 0.03);
        addStroke (s, second, 0.8f * std::pow (10.0f, c.secondDb / 20.0f), 0.03, c.attackMs * 0.001);

        DetectorRun run (Kind::layer);
        run.params.ghostGate = c.ghostGate;
        run.feed (s);
        ASSERT_EQ (run.triggers.size(), c.hits);
        if (c.hits == 2)
            EXPECT_LT (run.triggers[1] - second, ms (8));  // confirmed within the ghost window
    }
}

TEST (LayerDetector, MidiNoteOnRetriggersOnlyWithTheGateOpen)
{
    for (const bool toneHeld : { true, false })
    {
        SCOPED_TRACE (toneHeld ? "tone held" : "tone stopped");
        Signal s (ms (800));
        addTone (s, 0, toneHeld ? s.size() : ms (100), 0.2f);

        DetectorRun run (Kind::layer);
        run.feed (s, 0, ms (500));
        ASSERT_EQ (run.triggers.size(), 1u);
        run.engine.midiNoteOn = true;
        run.feed (s, ms (500), s.size());

        EXPECT_FALSE (run.engine.midiNoteOn);  // the block consumed it
        ASSERT_EQ (run.triggers.size(), toneHeld ? 2u : 1u);
        if (toneHeld)
            EXPECT_EQ (run.triggers[1], ms (500));  // on the block's first sample
    }
}

TEST (LayerDetector, MidiNoteOnIsHeldOffLikeAnyOnsetAndCountsOnlyOnTheBlocksFirstSample)
{
    Signal s (ms (400));
    addTone (s, 0, s.size(), 0.2f);

    DetectorRun run (Kind::layer);
    run.feed (s, 0, ms (45));
    ASSERT_EQ (run.triggers.size(), 1u);
    ASSERT_LT (run.triggers[0], ms (1));

    // The block starts 45 ms after the onset, inside the hold-off, and runs past its end; the
    // note-on is neither taken later in that block nor remembered for the next one.
    run.engine.midiNoteOn = true;
    run.feed (s, ms (45), ms (200));
    EXPECT_EQ (run.triggers.size(), 1u);
}

TEST (ClassicDetector, FollowGainDependsOnTheTriggerMode)
{
    struct Case
    {
        int trigger;
        float level, last;  // a second of `level`, then one sample of `last`
        float follow;
    };
    // "Envelope Wrap" follows the envelope, "Transient Burst" only its rises (none by now), "Tail
    // Duck" the envelope ducked by the present sample. Near silence none follows.
    const float env = std::pow (0.4f, 0.75f);
    for (const auto c : { Case { 0, 0.4f, 0.4f, env }, Case { 1, 0.4f, 0.4f, 0.0f },
                          Case { 2, 0.4f, 0.4f, (1.2f - 1.8f * 0.4f) * env }, Case { 2, 0.4f, 0.0f, 1.2f * env },
                          Case { 2, 0.8f, 0.8f, 0.0f }, Case { 0, 0.0015f, 0.0015f, 0.0f }, Case { 2, 0.0015f, 0.0f, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << "trigger " << c.trigger << ", level " << c.level << ", then " << c.last);
        Engine engine;
        engine.prepare (sr, blockSize);
        Params p;
        p.trigger = c.trigger;
        const auto setup = engine.classicDetectorSetup (p);
        for (int i = 0; i < ms (1000); ++i)
            engine.detectClassic (c.level, -c.level, setup);
        EXPECT_NEAR (engine.detectClassic (c.last, -c.last, setup).follow, c.follow, 1.0e-3f * std::max (1.0f, c.follow));
    }

    // A jump in level is a burst: the envelope's rise, scaled, capped at 1.5 (a jump from silence
    // to about 1.7).
    const float firstRise = 1.0f - std::exp (-1.0f / (0.0015f * 48000.0f));
    for (const auto [level, burst] : { std::pair { 0.5f, 3.5f * 18.0f * firstRise * 0.5f }, std::pair { 2.0f, 1.5f } })
    {
        SCOPED_TRACE (testing::Message() << "jump to " << level);
        Engine engine;
        engine.prepare (sr, blockSize);
        Params p;
        p.trigger = 1;
        const auto setup = engine.classicDetectorSetup (p);
        float largest = 0.0f;
        for (int i = 0; i < ms (20); ++i)
            largest = std::max (largest, engine.detectClassic (i < ms (10) ? 0.0f : level, 0.0f, setup).follow);
        EXPECT_NEAR (largest, burst, 1.0e-4f);
    }
}

// The classic path detects a chunk ahead of its layers; every detection must be the one the
// sample-by-sample detector gives, across the run's internal boundaries and in every trigger mode.
TEST (ClassicDetector, RunMatchesSampleBySample)
{
    Signal s (ms (600));
    addTone (s, 0, s.size(), 0.05f);
    for (int stroke = 0; stroke < 5; ++stroke)
        addStroke (s, ms (20 + 110 * stroke), 0.2f + 0.15f * (float) stroke, 0.03);

    for (int trigger = 0; trigger < 3; ++trigger)
    {
        SCOPED_TRACE (testing::Message() << "trigger " << trigger);
        Params p;
        p.trigger = trigger;
        Engine single, run;
        single.prepare (sr, blockSize);
        run.prepare (sr, blockSize);
        const auto setup = single.classicDetectorSetup (p);

        constexpr int block = 100;  // not a multiple of the run's internal length
        std::vector<ClassicDetection> detections ((size_t) s.size());
        for (int start = 0; start < s.size(); start += block)
            run.detectClassicRun (s.left.data() + start, s.right.data() + start, std::min (block, s.size() - start), setup,
                                  detections.data() + start);

        int triggers = 0;
        for (int i = 0; i < s.size(); ++i)
        {
            const auto expected = single.detectClassic (s.left[(size_t) i], s.right[(size_t) i], setup);
            const auto& got = detections[(size_t) i];
            triggers += expected.trigger ? 1 : 0;
            ASSERT_TRUE (got.trigger == expected.trigger && got.velocity == expected.velocity && got.follow == expected.follow
                         && got.transient == expected.transient && got.gateOpen == expected.gateOpen
                         && got.hitLevel == expected.hitLevel && got.envelope == expected.envelope)
                << "sample " << i;
        }
        EXPECT_GE (triggers, 4);
        EXPECT_EQ (run.sampleClock, single.sampleClock);
    }
}

// The follow gain's power must round as the library's powf does on every input, including the
// few near halfway between two floats where powf itself is not correctly rounded.
TEST (ClassicDetector, ThreeQuarterPowerRoundsAsPowDoes)
{
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a) && std::isnan (b)); };
    int differing = 0;
    for (std::uint32_t bits = 0x3b000000u; bits < 0x43800000u; bits += 61)  // 2^-9 to 256, the envelopes met
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        if (! sameBits (threeQuarterPower (x), std::pow (x, 0.75f)) && ++differing <= 5)
            ADD_FAILURE() << "x = " << x;
    }
    EXPECT_EQ (differing, 0);

    constexpr auto inf = std::numeric_limits<float>::infinity();
    for (const float x : { 0.0f, -0.0f, 1.0e-40f, 1.0f, std::numeric_limits<float>::max(), inf, -inf, -0.5f,
                           std::numeric_limits<float>::quiet_NaN() })
        EXPECT_TRUE (sameBits (threeQuarterPower (x), std::pow (x, 0.75f))) << "x = " << x;
}

TEST (ClassicDetector, NeitherReadsNorClearsMidiNoteOn)
{
    Signal s (ms (400));
    addTone (s, 0, s.size(), 0.2f);

    DetectorRun run (Kind::classic);
    run.feed (s, 0, ms (200));
    run.engine.midiNoteOn = true;
    run.feed (s, ms (200), s.size());
    EXPECT_EQ (run.triggers.size(), 1u);
    EXPECT_TRUE (run.engine.midiNoteOn);

    // The layer setup consumes the flag even when no sample follows.
    run.engine.layerDetectorSetup (run.params);
    EXPECT_FALSE (run.engine.midiNoteOn);
}

} // namespace
