#include "dsp/engine/Engine.h"
#include "dsp/midi/MidiOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tdr;
using namespace tdr::midi;

namespace
{
constexpr double sr = 48000.0;

std::vector<MidiEvent> takeAll (MidiOut& out)
{
    std::vector<MidiEvent> events;
    out.takeUntil (INT64_MAX, [&] (const MidiEvent& e) { events.push_back (e); });
    return events;
}

MidiOutSettings settingsFor (MidiOutMode mode)
{
    MidiOutSettings s;
    s.mode = mode;
    s.hitNote = 38;
    s.hitChannel = 10;
    s.noteChannel = 2;
    s.sixteenthSamples = sixteenthSamples (sr, 120.0);
    return s;
}

// What a whole run reports, in the order the engine reports it.
struct Observed
{
    std::vector<ObservedHit> hits;
    std::vector<PitchReading> readings;
    std::vector<std::int64_t> blockEnds;  // where the engine's blocks ended, and what they had reported by then
    std::vector<std::pair<int, int>> reportedBy;
};

// Plucked notes with a hit each, one with vibrato, and a gap: a small bass line.
Observed observeBassLine (int pitchMode, int blockSize)
{
    const int length = (int) (3.2 * sr);
    std::vector<float> left ((size_t) length), right;
    const double notes[][3] = { { 0.10, 0.55, 55.0 }, { 0.60, 1.10, 82.4 }, { 1.10, 1.60, 73.4 }, { 1.90, 2.60, 98.0 }, { 2.62, 3.0, 61.7 } };
    for (const auto& n : notes)
    {
        double phase = 0.0;
        for (int i = (int) (n[0] * sr); i < (int) (n[1] * sr); ++i)
        {
            const double t = i / sr - n[0];
            const double hz = n[2] * (n[2] == 73.4 ? 1.0 + 0.03 * std::sin (2.0 * M_PI * 3.0 * t) : 1.0);
            phase += 2.0 * M_PI * hz / sr;
            left[(size_t) i] += (float) (0.6 * std::exp (-t * 2.0) * std::sin (phase) * std::min (1.0, t * 2000.0));
        }
    }
    right = left;

    Engine engine;
    Observations observations;
    engine.observations = &observations;
    engine.prepare (sr, blockSize);
    Params p;
    p.layerMode = true;
    p.layers[0].on = true;
    p.pitchMode = pitchMode;
    Observed seen;
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        engine.process (left.data() + start, right.data() + start, n, p);
        observations.hits.drain ([&] (const ObservedHit& h) { seen.hits.push_back (h); });
        observations.pitch.drain ([&] (const PitchReading& r) { seen.readings.push_back (r); });
        seen.blockEnds.push_back (start + n);
        seen.reportedBy.emplace_back ((int) seen.hits.size(), (int) seen.readings.size());
    }
    return seen;
}

// Fed whole, as the renderer does.
std::vector<MidiEvent> wholeRun (const Observed& seen, const MidiOutSettings& settings)
{
    MidiOut out;
    out.prepare (sr, settings);
    std::vector<MidiEvent> events;
    size_t h = 0;
    for (const auto& reading : seen.readings)
    {
        for (; h < seen.hits.size() && seen.hits[h].position <= reading.position; ++h)
            out.addHit (seen.hits[h]);
        out.addReading (reading);
        out.advance (reading.position + 1);
        out.takeUntil (reading.position - sr, [&] (const MidiEvent& e) { events.push_back (e); });
    }
    for (; h < seen.hits.size(); ++h)
        out.addHit (seen.hits[h]);
    out.finish();
    for (const auto& e : takeAll (out))
        events.push_back (e);
    return events;
}

// Fed block by block as the engine reports, each event taken one delay after its position.
std::vector<MidiEvent> liveRun (const Observed& seen, const MidiOutSettings& settings, int& late)
{
    MidiOut out;
    out.prepare (sr, settings);
    const auto delay = MidiOut::delaySamples (settings.mode, sr);
    std::vector<MidiEvent> events;
    int hitsTaken = 0, readingsTaken = 0;
    std::int64_t blockStart = 0;
    late = 0;
    for (size_t b = 0; b < seen.blockEnds.size(); ++b)
    {
        const auto end = seen.blockEnds[b];
        for (; hitsTaken < seen.reportedBy[b].first; ++hitsTaken)
            out.addHit (seen.hits[(size_t) hitsTaken]);
        for (; readingsTaken < seen.reportedBy[b].second; ++readingsTaken)
            out.addReading (seen.readings[(size_t) readingsTaken]);
        out.advance (MidiOut::hitsKnownBefore (end, sr));
        out.takeUntil (end - delay, [&] (const MidiEvent& e)
        {
            late += e.position + delay < blockStart ? 1 : 0;
            events.push_back (e);
        });
        blockStart = end;
    }
    out.finish();
    for (const auto& e : takeAll (out))
        events.push_back (e);
    return events;
}

void expectSameEvents (const std::vector<MidiEvent>& a, const std::vector<MidiEvent>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].position, b[i].position) << "event " << i;
        EXPECT_EQ (a[i].data, b[i].data) << "event " << i;
    }
}
} // namespace

// A hit's note lasts to the next hit or a sixteenth, whichever is first, on the hit channel.
TEST (MidiOut, HitNotesEndAtTheNextHitOrASixteenth)
{
    MidiOut out;
    const auto settings = settingsFor (MidiOutMode::hits);
    out.prepare (sr, settings);
    // Fed as live: each hit once everything before it is known, which ends no note too soon.
    out.addHit ({ 1000, 1.0f });
    out.advance (4000);
    out.addHit ({ 4000, 0.5f });
    out.advance (19000);
    out.addHit ({ 20000, 0.004f });
    out.finish();
    const auto events = takeAll (out);

    const std::vector<std::pair<std::int64_t, std::array<std::uint8_t, 3>>> expected {
        { 1000, { 0x99, 38, 127 } }, { 4000, { 0x89, 38, 0 } }, { 4000, { 0x99, 38, 64 } },
        { 10000, { 0x89, 38, 0 } }, { 20000, { 0x99, 38, 1 } }, { 26000, { 0x89, 38, 0 } }
    };
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].position, expected[i].first) << i;
        EXPECT_EQ (events[i].data, expected[i].second) << i;
    }
}

// The live output, fed as the engine reports and sending each event one delay late, makes
// exactly what a whole run makes, in every mode and pitch tracker, and nothing comes too late.
TEST (MidiOut, LiveEventsEqualAWholeRun)
{
    struct Case
    {
        MidiOutMode mode;
        int pitchMode;  // 0 Classic, 1 Glide, 2 Notes
        int blockSize;
    };
    for (const auto& c : { Case { MidiOutMode::hits, 2, 512 }, Case { MidiOutMode::notes, 2, 4096 },
                           Case { MidiOutMode::notes, 0, 128 }, Case { MidiOutMode::both, 1, 1024 } })
    {
        SCOPED_TRACE ("mode " + std::to_string ((int) c.mode) + ", pitch mode " + std::to_string (c.pitchMode));
        const auto seen = observeBassLine (c.pitchMode, c.blockSize);
        ASSERT_GE (seen.hits.size(), 4u);
        const auto settings = settingsFor (c.mode);
        int late = 0;
        const auto whole = wholeRun (seen, settings);
        expectSameEvents (liveRun (seen, settings, late), whole);
        EXPECT_EQ (late, 0);

        int notesOn = 0, bends = 0;
        for (const auto& e : whole)
        {
            notesOn += (e.data[0] & 0xf0) == 0x90 ? 1 : 0;
            bends += (e.data[0] & 0xf0) == 0xe0 ? 1 : 0;
        }
        EXPECT_GE (notesOn, 4);
        EXPECT_EQ (bends > 0, sendsNotes (c.mode) && c.pitchMode != 2);
    }
}

// More events than the queue holds are dropped and counted; the queue keeps working.
TEST (MidiOut, AFullQueueDropsAndCounts)
{
    MidiOut out;
    auto settings = settingsFor (MidiOutMode::hits);
    settings.sixteenthSamples = 1.0e9;
    out.prepare (sr, settings);
    for (int i = 0; i < MidiOut::capacity; ++i)
        out.addHit ({ (std::int64_t) i * 10, 0.5f });
    EXPECT_GT (out.droppedCount(), 0u);
    const auto events = takeAll (out);
    EXPECT_EQ ((int) events.size(), MidiOut::capacity);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE (events[i - 1].position, events[i].position);
    out.addHit ({ 1 << 30, 0.5f });
    out.finish();
    EXPECT_EQ (takeAll (out).size(), 3u);  // the last held note's end, the new note and its end
}
