#include "tests/dsp/PitchTestSupport.h"

#include <gtest/gtest.h>

using namespace tdr;
using namespace tdr::pitchtest;
using Kind = TrackerRig::Kind;

namespace
{
const char* kindName (Kind k) { return k == Kind::classic ? "classic" : "forLayers"; }

struct SteadyCase
{
    double sampleRate;
    double hz;
    Shape shape;
    Kind kind;
    bool hitAtStart;
    bool expectNewNote;  // the tone is accepted as a new note (and asks for a retrigger)
};

void PrintTo (const SteadyCase& c, std::ostream* os)
{
    *os << c.hz << " Hz " << shapeName (c.shape) << " at " << c.sampleRate << ", " << kindName (c.kind)
        << (c.hitAtStart ? ", hit" : "");
}

class ClassicSteadyTone : public ::testing::TestWithParam<SteadyCase> {};

// A held tone is followed closely and never asks for a retrigger once accepted; a tone away from
// the held note that starts without a hit is accepted as a new note exactly once.
TEST_P (ClassicSteadyTone, IsFollowedWithoutRetriggers)
{
    const auto c = GetParam();
    TrackerRig rig (c.sampleRate, c.kind);
    if (c.hitAtStart)
        rig.hit();
    else
        rig.noHit();

    int retriggers = 0;
    double worstLocked = 0.0;
    const double settle = 0.15;
    rig.run (tone (c.sampleRate, 0.6, steady (c.hz), c.shape), [&] (size_t n)
    {
        if (rig.engine.pitchChanged)
        {
            ++retriggers;
            rig.engine.pitchChanged = false;  // as the hit detector would consume it
        }
        if ((double) n / c.sampleRate > settle)
            worstLocked = std::max (worstLocked, std::abs (cents (c.hz, rig.engine.trackedPitch)));
    });

    EXPECT_EQ (retriggers, c.expectNewNote ? 1 : 0);
    EXPECT_LT (worstLocked, 6.0);
    EXPECT_NEAR (cents (c.hz, rig.engine.trackedPitch), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P (Tones, ClassicSteadyTone, ::testing::Values (
    SteadyCase { 48000, 220.0, Shape::pure, Kind::classic, false, false },
    SteadyCase { 44100, 220.0, Shape::rich, Kind::classicForLayers, false, false },
    SteadyCase { 96000, 220.0, Shape::rich, Kind::classic, false, false },
    SteadyCase { 48000, 82.41, Shape::rich, Kind::classic, true, false },
    SteadyCase { 44100, 110.0, Shape::rich, Kind::classicForLayers, true, false },
    SteadyCase { 96000, 329.63, Shape::rich, Kind::classicForLayers, true, false },
    SteadyCase { 48000, 659.26, Shape::pure, Kind::classicForLayers, true, false },
    SteadyCase { 96000, 55.0, Shape::pure, Kind::classic, true, false },
    SteadyCase { 48000, 329.63, Shape::pure, Kind::classic, false, true },
    SteadyCase { 44100, 146.83, Shape::rich, Kind::classicForLayers, false, true }));

struct StepCase
{
    double sampleRate;
    Kind kind;
    bool hitAtStep;
};

void PrintTo (const StepCase& c, std::ostream* os)
{
    *os << c.sampleRate << ", " << kindName (c.kind) << (c.hitAtStep ? ", hit at the step" : "");
}

class ClassicFifth : public ::testing::TestWithParam<StepCase> {};

// 220 Hz, a rest that empties the analysis ring, then 330 Hz starting on an analysis boundary, so
// every analysis sees one pitch. Outside the attack window the first estimate of the new pitch
// only moves 60 % of the way; the second confirms it, lands and asks for a retrigger. Right
// after a hit the tracker jumps at once and asks for nothing.
TEST_P (ClassicFifth, JumpsOrConfirmsAfterTheAttackWindow)
{
    const auto c = GetParam();
    const double sr = c.sampleRate;
    TrackerRig rig (sr, c.kind);
    rig.noHit();
    rig.run (tone (sr, 0.3, steady (220.0), Shape::rich) + silence (sr, 0.1));
    rig.alignToHop();
    ASSERT_NEAR (cents (220.0, rig.engine.trackedPitch), 0.0, 10.0);  // the fading frames pull a little
    ASSERT_FALSE (rig.engine.pitchChanged);
    if (c.hitAtStep)
        rig.hit();

    std::vector<float> afterChange;
    std::vector<bool> retriggerAfterChange;
    float previous = rig.engine.trackedPitch;
    rig.run (tone (sr, 0.15, steady (330.0), Shape::rich), [&] (size_t)
    {
        if (! afterChange.empty() || rig.engine.trackedPitch != previous)
        {
            afterChange.push_back (rig.engine.trackedPitch);
            retriggerAfterChange.push_back (rig.engine.pitchChanged);
            rig.engine.pitchChanged = false;
        }
    });

    ASSERT_GE (afterChange.size(), 2u);
    if (c.hitAtStep)
    {
        EXPECT_NEAR (cents (330.0, afterChange[0]), 0.0, 15.0);
        for (bool r : retriggerAfterChange)
            EXPECT_FALSE (r);
    }
    else
    {
        EXPECT_NEAR (afterChange[0], 0.6 * 330.0 + 0.4 * 220.0, 3.0);
        EXPECT_FALSE (retriggerAfterChange[0]);
        EXPECT_NEAR (cents (330.0, afterChange[1]), 0.0, 10.0);
        EXPECT_TRUE (retriggerAfterChange[1]);
        for (size_t i = 2; i < retriggerAfterChange.size(); ++i)
            EXPECT_FALSE (retriggerAfterChange[i]) << "analysis " << i;
    }
    EXPECT_NEAR (cents (330.0, rig.engine.trackedPitch), 0.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, ClassicFifth, ::testing::Values (
    StepCase { 44100, Kind::classic, false },
    StepCase { 48000, Kind::classic, false },
    StepCase { 96000, Kind::classic, false },
    StepCase { 48000, Kind::classicForLayers, false },
    StepCase { 96000, Kind::classicForLayers, false },
    StepCase { 44100, Kind::classic, true },
    StepCase { 48000, Kind::classicForLayers, true },
    StepCase { 96000, Kind::classic, true }));

struct UnpitchedCase
{
    const char* name;
    std::vector<float> signal;
};

// Nothing the tracker cannot use moves the pitch or asks for a retrigger, inside or outside the
// attack window: tones outside 45..1100 Hz, silence, a tone just below the level gate, and noise.
TEST (ClassicPitchTracker, UnusableInputChangesNothing)
{
    for (double sr : { 44100.0, 96000.0 })
    {
        const std::vector<UnpitchedCase> cases {
            { "40 Hz", tone (sr, 0.5, steady (40.0), Shape::pure) },
            { "silence", silence (sr, 0.5) },
            { "quiet 440 Hz", tone (sr, 0.5, steady (440.0), Shape::pure, 0.001f) },  // mean square 5e-7
            { "noise", noise (sr, 0.5) },
        };
        for (const auto& c : cases)
            for (Kind kind : { Kind::classic, Kind::classicForLayers })
                for (bool hitAtStart : { false, true })
                {
                    TrackerRig rig (sr, kind);
                    if (hitAtStart)
                        rig.hit();
                    else
                        rig.noHit();
                    rig.run (c.signal);
                    const auto where = std::string (c.name) + " " + kindName (kind) + (hitAtStart ? " hit" : "") + " "
                                       + std::to_string ((int) sr);
                    EXPECT_EQ (rig.engine.trackedPitch, 220.0f) << where;
                    EXPECT_FALSE (rig.engine.pitchChanged) << where;
                }
    }

    // Just above the level gate the same tone is followed.
    TrackerRig rig (48000, Kind::classic);
    rig.hit();
    rig.run (tone (48000, 0.5, steady (440.0), Shape::pure, 0.002f));  // mean square 2e-6
    EXPECT_NEAR (cents (440.0, rig.engine.trackedPitch), 0.0, 3.0);
}

// The analysis runs near 12 kHz at every rate: the decimation factor is the rate over 12 kHz,
// rounded, and an analysis comes every 128 (64 for the layers) decimated samples.
TEST (ClassicPitchTracker, DecimatesToAbout12kHz)
{
    const struct
    {
        double sampleRate;
        int factor;
    } cases[] { { 8000, 1 }, { 16000, 1 }, { 22050, 2 }, { 32000, 3 }, { 44100, 4 }, { 48000, 4 },
                { 88200, 7 }, { 96000, 8 }, { 192000, 16 }, { 0, 4 } };

    for (const auto& c : cases)
    {
        TrackerRig classic (c.sampleRate, Kind::classic);
        EXPECT_EQ (classic.engine.decimation, c.factor) << c.sampleRate;

        const double sr = classic.engine.sampleRate;
        const auto second = tone (sr, 1.0, steady (220.0), Shape::pure);
        classic.run (second);
        EXPECT_EQ (classic.analyses, (int) second.size() / (c.factor * 128)) << c.sampleRate;

        TrackerRig layers (c.sampleRate, Kind::classicForLayers);
        layers.run (second);
        EXPECT_EQ (layers.analyses, (int) second.size() / (c.factor * 64)) << c.sampleRate;
        EXPECT_NEAR (cents (220.0, layers.engine.trackedPitch), 0.0, 3.0) << c.sampleRate;
    }
}

// On a slide the layers' tracker runs ahead of its raw estimate (by at most 4 x 0.35 semitones)
// so it stays closer to the input than the classic smoothing, and once a note is held it follows
// the slide without asking for retriggers; the classic path retriggers as the slide passes each
// note.
TEST (ClassicPitchTracker, SlideIsFollowedAheadForLayers)
{
    const double sr = 48000;
    const double held = 0.3;  // the starting note is held this long before it slides
    const struct
    {
        double from, to, seconds;
    } slides[] { { 150.0, 300.0, 1.5 }, { 400.0, 200.0, 2.0 }, { 200.0, 224.0, 1.0 } };

    for (const auto& s : slides)
    {
        const auto slide = glide (s.from, s.to, s.seconds);
        const Curve curve = [&] (double t) { return slide (std::max (0.0, t - held)); };
        const auto signal = tone (sr, held + s.seconds, curve, Shape::rich);
        const double direction = s.to > s.from ? 1.0 : -1.0;

        double error[2] {};
        int retriggers[2] {};
        for (Kind kind : { Kind::classic, Kind::classicForLayers })
        {
            const int k = kind == Kind::classic ? 0 : 1;
            TrackerRig rig (sr, kind);
            rig.noHit();
            int counted = 0;
            rig.run (signal, [&] (size_t n)
            {
                const double t = (double) n / sr;
                if (t < held + 0.1)
                {
                    rig.engine.pitchChanged = false;  // the starting note itself is a new note
                    return;
                }
                retriggers[k] += rig.engine.pitchChanged ? 1 : 0;
                rig.engine.pitchChanged = false;
                error[k] += std::abs (cents (curve (t), rig.engine.trackedPitch));
                ++counted;
                if (kind == Kind::classicForLayers)
                {
                    const double ahead = direction * cents (rig.engine.lastRawPitch, rig.engine.trackedPitch) / 100.0;
                    EXPECT_GT (ahead, 0.0) << s.from << " at " << t;
                    EXPECT_LE (ahead, 4 * 0.35) << s.from << " at " << t;
                }
            });
            error[k] /= counted;
        }
        EXPECT_LT (error[1], error[0]) << s.from << " to " << s.to;
        EXPECT_EQ (retriggers[1], 0) << s.from << " to " << s.to;
        if (std::abs (cents (s.from, s.to)) > 300.0)
        {
            EXPECT_GT (retriggers[0], 0) << s.from << " to " << s.to;
        }
    }
}
} // namespace
