#include "tests/dsp/PitchTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace tdr;
using namespace tdr::pitchtest;
using Kind = TrackerRig::Kind;

namespace
{
constexpr int glideMode = 1, notesMode = 2;

struct NoteRig : TrackerRig
{
    NoteRig (double sampleRate, int mode) : TrackerRig (sampleRate, Kind::v2)
    {
        params.pitchMode = mode;
        noHit();
    }
};

// The median of the tracker's estimate history, as the note decision sees it.
float historyMedian (const Engine& e)
{
    std::array<float, 5> sorted {};
    std::copy (e.noteHistory.begin(), e.noteHistory.begin() + e.historyCount, sorted.begin());
    std::sort (sorted.begin(), sorted.begin() + e.historyCount);
    return sorted[(size_t) (e.historyCount / 2)];
}

struct RangeCase
{
    float pitchLow, pitchHigh;
    double low, high;  // the range the tracker actually searches, Hz
    double hz;
    bool followed;  // the tone lies in that range
};

// The search range: the lowest note is kept within 30..800 Hz, the highest within 2000 Hz and at
// least an octave above the lowest. Tones inside the effective range are followed, and whatever
// the input, nothing outside it (with its 3 % tolerance) is ever reported.
TEST (NoteTrackerV2, SearchRangeIsClampedToAtLeastAnOctave)
{
    const RangeCase cases[] {
        { 30, 40, 30, 60, 55.0, true },  // the highest note is raised to 60 Hz
        { 30, 40, 30, 60, 100.0, false },
        { 1000, 1100, 800, 1600, 1500.0, true },  // the lowest is clamped to 800 Hz, the highest raised
        { 1000, 1100, 800, 1600, 850.0, true },
        { 1000, 1100, 800, 1600, 700.0, false },
        { 20, 5000, 30, 2000, 1900.0, true },  // the highest is limited to 2000 Hz
        { 20, 5000, 30, 2000, 31.0, true },    // the lowest is raised to 30 Hz
        { 45, 1100, 45, 1100, 36.0, false },
    };

    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            NoteRig rig (sr, glideMode);
            rig.params.pitchSmooth = 0.0f;
            rig.params.pitchLow = c.pitchLow;
            rig.params.pitchHigh = c.pitchHigh;
            const auto where = std::to_string ((int) c.pitchLow) + ".." + std::to_string ((int) c.pitchHigh) + ": "
                               + std::to_string (c.hz) + " Hz at " + std::to_string ((int) sr);
            rig.run (tone (sr, 0.4, steady (c.hz), Shape::pure), [&] (size_t)
            {
                const double f = rig.engine.trackedPitch;
                if (f != 220.0)
                {
                    EXPECT_GE (f, 0.97 * c.low) << where;
                    EXPECT_LE (f, 1.03 * c.high) << where;
                }
            });
            if (c.followed)  // short periods read up to ~20 cents sharp
                EXPECT_NEAR (cents (c.hz, rig.engine.trackedPitch), 0.0, 25.0) << where;
            else
                EXPECT_GT (std::abs (cents (c.hz, rig.engine.trackedPitch)), 100.0) << where;
        }
}

// Below half the hit threshold the tracker forgets its history and confidence and holds the
// pitch; the first estimate after the gate reopens is followed on its own. In a tail (below a
// fifth of the hit's peak, after the attack) the pitch is held but the history is kept.
TEST (NoteTrackerV2, QuietInputIsGatedOrHeld)
{
    const double sr = 48000;
    const float thresholdLevel = dbToGain (-44.0f);

    // The level gate.
    {
        NoteRig rig (sr, glideMode);
        rig.params.pitchSmooth = 0.0f;
        rig.run (tone (sr, 0.3, steady (220.0), Shape::rich));
        ASSERT_EQ (rig.engine.historyCount, 3);
        ASSERT_GT (rig.engine.pitchConfidence, 0.9f);

        rig.setLevel (0.45f * thresholdLevel);
        rig.run (tone (sr, 0.2, steady (330.0), Shape::rich), [&] (size_t)
        {
            EXPECT_EQ (rig.engine.pitchConfidence, 0.0f);
            EXPECT_EQ (rig.engine.historyCount, 0);
        });
        EXPECT_NEAR (cents (220.0, rig.engine.trackedPitch), 0.0, 5.0);

        rig.setLevel (0.55f * thresholdLevel);
        bool first = true;
        rig.run (tone (sr, 0.02, steady (330.0), Shape::rich), [&] (size_t)
        {
            if (! first)
                return;
            first = false;
            EXPECT_EQ (rig.engine.historyCount, 1);
            EXPECT_NEAR (cents (330.0, rig.engine.trackedPitch), 0.0, 5.0);
        });
        EXPECT_FALSE (first);
    }

    // With the threshold off (-100 dB) the gate never closes, even with no level at all.
    {
        NoteRig rig (sr, glideMode);
        rig.params.threshold = -100.0f;
        rig.setLevel (0.0f);
        rig.run (tone (sr, 0.3, steady (330.0), Shape::rich));
        EXPECT_NEAR (cents (330.0, rig.engine.trackedPitch), 0.0, 5.0);
    }

    // The tail hold, for both modes; within 0.1 s of a hit it does not apply.
    for (int mode : { glideMode, notesMode })
        for (bool afterHit : { false, true })
        {
            NoteRig rig (sr, mode);
            rig.params.pitchSmooth = 0.0f;
            rig.run (tone (sr, 0.3, steady (220.0), Shape::rich));
            const int count = rig.engine.historyCount;

            rig.engine.fastEnv = 0.15f * rig.engine.peakSinceHit;
            if (afterHit)
                rig.hit();
            rig.run (tone (sr, 0.09, steady (293.66), Shape::rich));
            const auto where = std::string (mode == glideMode ? "GLIDE" : "NOTES") + (afterHit ? " after a hit" : "");
            if (afterHit)
            {
                EXPECT_NEAR (cents (293.66, rig.engine.trackedPitch), 0.0, 5.0) << where;
            }
            else
            {
                EXPECT_NEAR (cents (220.0, rig.engine.trackedPitch), 0.0, 5.0) << where;
                EXPECT_EQ (rig.engine.historyCount, count) << where;
            }
        }
}

// Noise and silence leave the pitch where it was, in both modes.
TEST (NoteTrackerV2, UnpitchedInputChangesNothing)
{
    for (double sr : { 44100.0, 96000.0 })
        for (int mode : { glideMode, notesMode })
            for (float sens : { 50.0f, 100.0f })
            {
                NoteRig rig (sr, mode);
                rig.params.pitchSens = sens;
                rig.params.threshold = -100.0f;  // nothing gated: the estimator alone decides
                rig.run (noise (sr, 0.5) + silence (sr, 0.3), [&] (size_t)
                {
                    EXPECT_EQ (rig.engine.trackedPitch, 220.0f);
                    EXPECT_FALSE (rig.engine.pitchChanged);
                });
                EXPECT_LT (rig.engine.pitchConfidence, 0.5f);
            }
}

// NOTES: a vibrato of +-40 cents with no extra hold stays on its note, in tune.
TEST (NoteTrackerV2, NotesHoldsAVibrato)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (double centre : { 220.0, 146.83 })
            for (Shape shape : { Shape::pure, Shape::rich })
            {
                NoteRig rig (sr, notesMode);
                rig.params.pitchHold = 0.0f;
                rig.params.pitchGlide = 0.0f;
                rig.hit();
                const int note = (int) std::lround (hzToNote (centre));
                rig.run (tone (sr, 1.5, vibrato (centre, 40.0, 5.5), shape), [&] (size_t n)
                {
                    if ((double) n / sr < 0.1)
                        return;
                    EXPECT_EQ (rig.engine.currentNote, note) << centre << " " << shapeName (shape) << " at " << sr;
                    EXPECT_FALSE (rig.engine.pitchChanged);
                    EXPECT_NEAR (cents (centre, rig.engine.trackedPitch), 0.0, 5.0);
                });
            }
}

enum class Start
{
    legato,    // the new note follows straight on
    hit,       // the new note starts with a hit
    afterRest  // a rest closes the level gate, then the new note starts with a hit
};

struct SemitoneCase
{
    double sampleRate;
    float hold;  // pitchHold, cents
    Start start;
    bool changes;  // the held note changes
};

void PrintTo (const SemitoneCase& c, std::ostream* os)
{
    const char* starts[] { "legato", "hit", "after a rest" };
    *os << c.sampleRate << " Hz, hold " << c.hold << ", " << starts[(int) c.start];
}

class NotesSemitoneStep : public ::testing::TestWithParam<SemitoneCase> {};

// NOTES: after a step of one semitone the note changes at the second analysis whose median lies
// on the new note and asks for one retrigger. Within 0.1 s of a hit it asks for none (the hit
// already retriggers), and changes at the first such analysis when the history holds at least
// two estimates (after a rest the history starts afresh, so at the second). A hold wider than
// the step keeps the old note.
TEST_P (NotesSemitoneStep, ChangesNoteAfterConfirmation)
{
    const auto c = GetParam();
    const double sr = c.sampleRate;
    NoteRig rig (sr, notesMode);
    rig.params.pitchHold = c.hold;
    const double hysteresis = 0.5 + c.hold / 100.0;
    const double from = 220.0, to = 233.08;  // A3, A#3

    auto held = tone (sr, 0.8, step (from, to, 0.4), Shape::rich);
    std::vector<float> next (held.begin() + (ptrdiff_t) (0.4 * sr), held.end());
    held.resize ((size_t) (0.4 * sr));
    rig.run (held);
    ASSERT_EQ (rig.engine.currentNote, 57);
    ASSERT_FALSE (rig.engine.pitchChanged);

    if (c.start == Start::afterRest)
    {
        rig.setLevel (0.0f);
        rig.run (silence (sr, 0.1));
        rig.setLevel (0.5f);
        next = tone (sr, 0.4, steady (to), Shape::rich);
    }
    if (c.start != Start::legato)
        rig.hit();

    int onNewNote = 0;  // analyses so far whose median lies on the new note
    int changedAt = 0, retriggers = 0, retriggerAt = 0;
    rig.run (next, [&] (size_t)
    {
        const double q = historyMedian (rig.engine) - rig.engine.tuningOffset;
        if (rig.engine.historyCount > 0 && std::lround (q) == 58 && std::abs (q - 57.0) > hysteresis)
            ++onNewNote;
        if (rig.engine.currentNote != 57 && changedAt == 0)
        {
            changedAt = onNewNote;
            EXPECT_EQ (rig.engine.currentNote, 58);
        }
        if (rig.engine.pitchChanged)
        {
            ++retriggers;
            retriggerAt = onNewNote;
            rig.engine.pitchChanged = false;
        }
    });

    if (! c.changes)
    {
        EXPECT_EQ (rig.engine.currentNote, 57);
        EXPECT_EQ (retriggers, 0);
        return;
    }
    EXPECT_EQ (rig.engine.currentNote, 58);
    EXPECT_EQ (changedAt, c.start == Start::hit ? 1 : 2);
    EXPECT_EQ (retriggers, c.start == Start::legato ? 1 : 0);
    if (c.start == Start::legato)
    {
        EXPECT_EQ (retriggerAt, 2);
    }
    EXPECT_NEAR (cents (to, rig.engine.trackedPitch), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, NotesSemitoneStep, ::testing::Values (
    SemitoneCase { 44100, 0.0f, Start::legato, true },
    SemitoneCase { 48000, 0.0f, Start::legato, true },
    SemitoneCase { 96000, 0.0f, Start::legato, true },
    SemitoneCase { 48000, 0.0f, Start::hit, true },
    SemitoneCase { 96000, 0.0f, Start::hit, true },
    SemitoneCase { 44100, 0.0f, Start::afterRest, true },
    SemitoneCase { 48000, 35.0f, Start::afterRest, true },
    SemitoneCase { 48000, 100.0f, Start::legato, false },
    SemitoneCase { 44100, 100.0f, Start::hit, false }));

// NOTES: a source tuned off equal temperament is held on its notes plus a learned offset that
// closes 1 % of the remaining gap per stable, loud analysis; below half the hit's peak nothing is
// learned.
TEST (NoteTrackerV2, NotesLearnsTheSourceTuning)
{
    const struct
    {
        double sampleRate;
        double detuneCents;
        float level;  // fastEnv as a fraction of the hit's peak
        double expected;
    } cases[] { { 48000, 30.0, 1.0f, 0.3 }, { 44100, -30.0, 1.0f, -0.3 }, { 96000, 30.0, 1.0f, 0.3 },
                { 48000, 30.0, 0.4f, 0.0 } };

    for (const auto& c : cases)
    {
        NoteRig rig (c.sampleRate, notesMode);
        rig.engine.fastEnv = c.level * rig.engine.peakSinceHit;
        const double hz = 220.0 * std::pow (2.0, c.detuneCents / 1200.0);
        float previous = 0.0f;
        float firstStep = 0.0f;
        rig.run (tone (c.sampleRate, 3.0, steady (hz), Shape::rich), [&] (size_t)
        {
            const float offset = rig.engine.tuningOffset;
            if (firstStep == 0.0f && offset != 0.0f)
                firstStep = offset;
            EXPECT_GE (c.expected >= 0 ? offset - previous : previous - offset, -0.0005f);  // toward the source
            if (rig.engine.currentNote >= 0)
            {
                EXPECT_EQ (rig.engine.currentNote, 57);
            }
            previous = offset;
        });

        const auto where = std::to_string (c.detuneCents) + " cents at " + std::to_string ((int) c.sampleRate);
        EXPECT_NEAR (rig.engine.tuningOffset, c.expected, 0.02) << where;
        if (c.expected != 0.0)
        {
            EXPECT_NEAR (firstStep, 0.01 * c.expected, 0.0005) << where;
            EXPECT_NEAR (cents (hz, rig.engine.trackedPitch), 0.0, 3.0) << where;
        }
    }
}

struct GlideCase
{
    float smoothMs;
    double semitones;
    bool afterRest;  // the new note follows a rest (the level gate closed) and starts with a hit
    bool atOnce;
};

void PrintTo (const GlideCase& c, std::ostream* os)
{
    *os << c.semitones << " semitones, smoothing " << c.smoothMs << " ms" << (c.afterRest ? ", after a rest" : "");
}

class GlideStep : public ::testing::TestWithParam<GlideCase> {};

// GLIDE: small moves are smoothed by the smoothing time; a jump of more than 7 semitones, a
// smoothing under 0.5 ms, or the first estimates of a note after a hit are followed at once.
TEST_P (GlideStep, SmoothsSmallMovesAndJumpsLargeOnes)
{
    const auto c = GetParam();
    const double sr = 48000;
    const double to = 220.0 * std::pow (2.0, c.semitones / 12.0);
    const double target = hzToNote (to);
    NoteRig rig (sr, glideMode);
    rig.params.pitchSmooth = c.smoothMs;
    rig.run (tone (sr, 0.4, steady (220.0), Shape::rich));
    ASSERT_NEAR (rig.engine.followedNote, 57.0f, 0.05f);

    if (c.afterRest)
    {
        rig.setLevel (0.0f);
        rig.run (silence (sr, 0.1));
        rig.setLevel (0.5f);
        rig.hit();
    }

    // Analyses from the first estimate on the new note until the followed note is on it.
    int sinceEstimate = -1, toLand = -1;
    rig.run (tone (sr, 0.5, steady (to), Shape::rich), [&] (size_t)
    {
        if (sinceEstimate < 0 && rig.engine.historyCount > 0 && std::abs (rig.engine.noteHistory[0] - target) < 0.1)
            sinceEstimate = 0;
        else if (sinceEstimate >= 0)
            ++sinceEstimate;
        if (toLand < 0 && sinceEstimate >= 0 && std::abs (rig.engine.followedNote - target) < 0.15)
            toLand = sinceEstimate;
    });

    ASSERT_GE (toLand, 0);
    if (c.atOnce)
        EXPECT_LE (toLand, 2);
    else
        EXPECT_GE (toLand, 10);
    EXPECT_NEAR (rig.engine.followedNote, target, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Cases, GlideStep, ::testing::Values (
    GlideCase { 50.0f, 3.0, false, false },
    GlideCase { 50.0f, -5.0, false, false },
    GlideCase { 0.4f, 3.0, false, true },
    GlideCase { 50.0f, 12.0, false, true },
    GlideCase { 50.0f, -8.0, false, true },
    GlideCase { 50.0f, 3.0, true, true }));

// GLIDE on a slide: the latency look-ahead keeps the followed note close to the input, closer
// than the median estimate it starts from, with or without smoothing.
TEST (NoteTrackerV2, GlideLooksAheadOnASlide)
{
    const double sr = 48000;
    for (float smooth : { 0.0f, 15.0f })
        for (double to : { 440.0, 110.0 })
        {
            NoteRig rig (sr, glideMode);
            rig.params.pitchSmooth = smooth;
            const auto slide = glide (220.0, to, 2.0);
            const Curve curve = [&] (double t) { return slide (std::max (0.0, t - 0.3)); };

            double followedError = 0.0, medianError = 0.0;
            int counted = 0;
            rig.run (tone (sr, 2.3, curve, Shape::rich), [&] (size_t n)
            {
                const double t = (double) n / sr;
                if (t < 0.5)
                    return;
                const double truth = hzToNote (curve (t));
                followedError += std::abs (rig.engine.followedNote - truth);
                medianError += std::abs (historyMedian (rig.engine) - truth);
                ++counted;
            });
            followedError /= counted;
            medianError /= counted;
            EXPECT_LT (followedError, 0.5 * medianError) << smooth << " ms to " << to;
            EXPECT_LT (followedError, 0.1) << smooth << " ms to " << to;
        }
}
} // namespace
