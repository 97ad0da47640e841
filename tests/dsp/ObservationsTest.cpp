/*
 * Checks the channel through which the engine reports detected hits and pitch analyses to an
 * observer. The ring tests use it directly, first on one thread for order and overflow, then
 * between a writer thread and a reader thread. The engine tests synthesise strokes and tones, play
 * them through an ObservedRun, and compare the collected hits and readings with the known start
 * times, levels and frequency. The run attaches its observations before preparing the engine and
 * drains them after each block. The last test plays the same input with and without an observer
 * and requires identical audio.
 */
#include "dsp/engine/Observations.h"
#include "dsp/engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace tdr;

namespace
{
constexpr double sr = 48000.0;
constexpr int blockSize = 256;

struct Stereo
{
    explicit Stereo (int length) : left ((size_t) length), right ((size_t) length) {}
    std::vector<float> left, right;
};

// A 1 kHz stroke that starts at full level and decays over 40 ms.
void addStroke (Stereo& s, int start, float amplitude)
{
    // Stops at the end of the buffer or after 0.4 s, which is ten decay constants, when the
    // envelope is down to about 0.00005 of the amplitude.
    for (int i = 0; start + i < (int) s.left.size() && i < (int) (0.4 * sr); ++i)
    {
        // The 0.5 rad phase puts the first sample at 0.48 of the amplitude instead of zero, which
        // gives the stroke an abrupt onset.
        const auto x = amplitude * (float) (std::exp (-i / (0.04 * sr)) * std::sin (2.0 * M_PI * 1000.0 * i / sr + 0.5));
        s.left[(size_t) (start + i)] += x;
        s.right[(size_t) (start + i)] += x;
    }
}

// A plain 220 Hz tone.
void addTone (Stereo& s, int start, int end, float amplitude)
{
    // The range is not clipped to the buffer, so the caller must keep end within the signal's
    // length.
    for (int i = start; i < end; ++i)
    {
        const auto x = amplitude * (float) std::sin (2.0 * M_PI * 220.0 * (i - start) / sr);
        s.left[(size_t) i] += x;
        s.right[(size_t) i] += x;
    }
}

// Runs the signal through a prepared engine in blocks, in place, draining after every block.
struct ObservedRun
{
    explicit ObservedRun (bool observe)
    {
        engine = std::make_unique<Engine>();
        // The engine is given the address of a member, so this object must stay where it is for as
        // long as the engine uses it.
        if (observe)
            engine->observations = &observations;
        engine->prepare (sr, blockSize);
    }

    void play (Stereo& s, const Params& p)
    {
        for (int start = 0; start < (int) s.left.size(); start += blockSize)
        {
            // The last block may be short: 72000 samples make 281 full blocks and one of 64.
            const int n = std::min (blockSize, (int) s.left.size() - start);
            engine->process (s.left.data() + start, s.right.data() + start, n, p);
            // A full ring refuses new items, so emptying it after each block keeps the record
            // complete over a long signal.
            observations.hits.drain ([this] (const ObservedHit& h) { hits.push_back (h); });
            observations.pitch.drain ([this] (const PitchReading& r) { readings.push_back (r); });
        }
    }

    // Declared before the engine and therefore destroyed after it, so the engine's pointer stays
    // valid during its destruction.
    Observations observations;
    std::unique_ptr<Engine> engine;
    std::vector<ObservedHit> hits;
    std::vector<PitchReading> readings;
};
} // namespace

TEST (ObservationRing, KeepsOrderAcrossTheWrapAndDropsWhenFull)
{
    ObservationRing<int, 8> ring;
    std::vector<int> taken;
    const auto take = [&taken] (int v) { taken.push_back (v); };

    int next = 0;
    for (int round = 0; round < 5; ++round)  // wraps the ring several times
    {
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (ring.push (next++));
        EXPECT_EQ (ring.drain (take), 5);
    }
    ASSERT_EQ (taken.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ (taken[(size_t) i], i);

    // A reader that falls behind loses the newest items, never the ones waiting for it.
    taken.clear();
    // All eight places must be usable: a ring that kept one slot empty to tell full from empty
    // would fail on the eighth push.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (ring.push (100 + i));
    EXPECT_FALSE (ring.push (999));
    EXPECT_FALSE (ring.push (999));
    EXPECT_EQ (ring.droppedCount(), 2u);
    EXPECT_EQ (ring.drain (take), 8);
    EXPECT_EQ (taken.front(), 100);
    EXPECT_EQ (taken.back(), 107);
    EXPECT_EQ (ring.drain (take), 0);
}

// A writer and a reader on their own threads: every item arrives whole and in order. The writer
// tries again while the ring is full, so everything passes through it.
TEST (ObservationRing, HandsItemsWholeFromOneThreadToAnother)
{
    constexpr std::int64_t count = 200000;
    auto ring = std::make_unique<ObservationRing<ObservedHit, 64>>();

    std::thread writer ([&ring]
    {
        // The velocity is derived from the position, so an item mixed from two writes shows up:
        // position 12345 must carry 345. Whole numbers below 1000 are exact in a float, which
        // allows the reader to compare with ==.
        for (std::int64_t i = 0; i < count; ++i)
            while (! ring->push ({ i, (float) (i % 1000), HitDetector::layers }))
                std::this_thread::yield();
    });

    std::int64_t next = 0;
    bool whole = true, inSequence = true;
    // Counts items received, whatever they contain, so a wrong item clears a flag without stopping
    // the loop.
    while (next < count)
    {
        ring->drain ([&] (const ObservedHit& h)
        {
            whole = whole && h.velocity == (float) (h.position % 1000);
            inSequence = inSequence && h.position == next;
            ++next;
        });
    }
    writer.join();

    EXPECT_TRUE (whole);
    EXPECT_TRUE (inSequence);
    EXPECT_EQ (ring->drain ([] (const ObservedHit&) {}), 0);
}

TEST (EngineObservations, HitsArriveInOrderNearTheirStrokesWithVelocitiesFollowingTheLevel)
{
    // Strokes every 250 ms at levels out of order; the velocities must sort like the levels.
    const float levels[] = { 0.3f, 0.08f, 0.9f, 0.5f, 0.15f, 0.7f };
    const int spacing = (int) (0.25 * sr);
    Stereo input ((int) std::size (levels) * spacing + spacing);
    std::vector<int> starts;
    for (size_t i = 0; i < std::size (levels); ++i)
    {
        // Stroke i starts 112 + 5i samples into a block: stroke 0 at 6000 is 112 past 5888, and
        // stroke 1 at 18037 is 117 past 17920.
        starts.push_back (spacing / 2 + (int) i * spacing + 37 * (int) i);  // not on block edges
        addStroke (input, starts.back(), levels[i]);
    }

    for (const bool layerPath : { false, true })
    {
        SCOPED_TRACE (layerPath ? "layer path" : "classic path");
        Params p;
        p.layerMode = layerPath;
        // The engine overwrites its input, so each path needs a fresh copy.
        auto audio = input;
        ObservedRun run (true);
        run.play (audio, p);

        // Must be fatal, because the loop below uses the hit's index to look up starts and levels.
        ASSERT_EQ (run.hits.size(), std::size (levels));
        for (size_t i = 0; i < run.hits.size(); ++i)
        {
            const auto& hit = run.hits[i];
            EXPECT_GE (hit.position, starts[i]);
            // Positions count from the start of the signal, not of the block; a hit may come up to
            // 255 samples after its stroke.
            EXPECT_LT (hit.position, starts[i] + blockSize);
            EXPECT_EQ (hit.detector, layerPath ? HitDetector::layers : HitDetector::classic);
            for (size_t j = 0; j < run.hits.size(); ++j)
            {
                if (levels[j] < levels[i])
                {
                    EXPECT_LT (run.hits[j].velocity, hit.velocity) << "strokes " << j << " and " << i;
                }
            }
        }
    }
}

TEST (EngineObservations, EveryPitchAnalysisIsReportedWithItsOutcome)
{
    // Silence, then a 220 Hz tone, then silence again.
    Stereo input ((int) (1.5 * sr));
    addTone (input, (int) (0.3 * sr), (int) (1.0 * sr), 0.4f);

    struct Case
    {
        int pitchMode;
        bool layerPath;
        PitchTracker tracker;
        int hop;  // input samples between analyses
    };
    for (const auto c : { Case { 0, false, PitchTracker::classic, 512 }, Case { 0, true, PitchTracker::classic, 256 },
                          Case { 1, true, PitchTracker::glide, 256 }, Case { 2, true, PitchTracker::notes, 256 } })
    {
        SCOPED_TRACE ("pitch mode " + std::to_string (c.pitchMode) + (c.layerPath ? ", layer path" : ", classic path"));
        Params p;
        p.layerMode = c.layerPath;
        p.pitchMode = c.pitchMode;
        auto audio = input;
        ObservedRun run (true);
        run.play (audio, p);

        // Only complete hops give a reading: 72000 samples make 140 analyses at a hop of 512 and
        // 281 at 256.
        ASSERT_EQ (run.readings.size(), input.left.size() / (size_t) c.hop);
        int followed = 0;
        for (size_t i = 0; i < run.readings.size(); ++i)
        {
            const auto& r = run.readings[i];
            // A reading carries the position of the last sample of its hop, so at a hop of 256 the
            // first is at 255 and the second at 511.
            EXPECT_EQ (r.position, (std::int64_t) (i + 1) * c.hop - 1);
            EXPECT_EQ (r.tracker, c.tracker);
            const double t = (double) r.position / sr;
            // The upper limit leaves 0.2 s after the tone's end before silence is demanded.
            if (t < 0.29 || t > 1.2)
            {
                EXPECT_EQ (r.outcome, PitchOutcome::silent) << t;
            }
            if (r.outcome != PitchOutcome::followed)
                continue;
            ++followed;
            EXPECT_GT (t, 0.3);
            EXPECT_LT (t, 1.1);
            // Values are checked only well inside the tone, away from its onset and end.
            if (t > 0.5 && t < 0.95)
            {
                EXPECT_NEAR (r.hz, 220.0f, 2.0f);
                EXPECT_GT (r.confidence, 0.8f);
                EXPECT_TRUE (r.gateOpen);
                // Note 57 is the A at 220 Hz; the trackers that do not decide on notes report -1.
                EXPECT_EQ (r.note, c.tracker == PitchTracker::notes ? 57 : -1);
            }
        }
        // Keeps the value checks above from passing for lack of followed readings: more than 46
        // are needed at a hop of 512, or 93 at 256, while the 0.7 s tone spans about 65 or 131.
        EXPECT_GT (followed, (int) (0.5 * sr) / c.hop);
    }
}

TEST (EngineObservations, WatchingChangesNothingThatIsPlayed)
{
    Stereo input ((int) (1.2 * sr));
    addTone (input, 2000, (int) (0.8 * sr), 0.2f);
    for (int i = 0; i < 4; ++i)
        addStroke (input, 1000 + i * 12345, 0.6f);

    for (const bool layerPath : { false, true })
    {
        SCOPED_TRACE (layerPath ? "layer path" : "classic path");
        Params p;
        p.layerMode = layerPath;
        p.pitchMode = 2;
        p.layers[0].on = p.layers[1].on = true;
        p.layers[1].tex = 32;
        p.compOn = p.limitOn = true;

        // Both engines are prepared watched; one is no longer watched by the time it plays.
        auto watched = input, unwatched = input;
        ObservedRun withObserver (true), without (true);
        // Cleared only after prepare, so the preparation is the same for both runs and any
        // difference must arise while playing.
        without.engine->observations = nullptr;
        withObserver.play (watched, p);
        without.play (unwatched, p);

        // Shows that one run really was observed and the other was not; otherwise equal audio
        // would prove nothing.
        EXPECT_FALSE (withObserver.hits.empty());
        EXPECT_FALSE (withObserver.readings.empty());
        EXPECT_TRUE (without.hits.empty());
        EXPECT_TRUE (without.readings.empty());
        // Compared exactly, without a tolerance, so a single differing sample fails.
        EXPECT_EQ (watched.left, unwatched.left);
        EXPECT_EQ (watched.right, unwatched.right);
    }
}
