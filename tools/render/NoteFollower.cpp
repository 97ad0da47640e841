#include "tools/render/NoteFollower.h"

#include <algorithm>
#include <cmath>

namespace tdr::render
{
namespace
{
// A tracker needs a few analyses to settle on a new note; the hit that began it comes earlier.
constexpr double onsetLookBackSeconds = 0.15;
constexpr float bendResolution = 0.01f;  // semitones: smaller changes of the bend are not written
constexpr double shortestNoteSeconds = 0.04;

float noteNumberOf (float hz) { return 12.0f * std::log2 (hz / 440.0f) + 69.0f; }

bool isSounding (const tdr::PitchReading& reading)
{
    return reading.gateOpen && reading.outcome != tdr::PitchOutcome::silent;
}

class Follower
{
public:
    Follower (const std::vector<tdr::ObservedHit>& h, double sampleRate)
        : hits (h), lookBack ((juce::int64) (onsetLookBackSeconds * sampleRate))
    {
    }

    void take (const tdr::PitchReading& reading)
    {
        if (! isSounding (reading))
        {
            endNote (reading.position);
            candidate = -1;
            return;
        }
        if (reading.outcome != tdr::PitchOutcome::followed)
            return;  // the note holds

        const bool ownNotes = reading.tracker == tdr::PitchTracker::notes;
        const float pitch = noteNumberOf (reading.hz);
        const int heard = ownNotes ? reading.note : quantise (pitch);
        if (heard < 0 || heard > 127)
            return;

        if (playing && heard == notes.back().note)
        {
            candidate = -1;
            if (! ownNotes)
                bend (reading.position, pitch - (float) heard);
            return;
        }

        // A new note has to be heard twice in a row.
        if (heard != candidate)
        {
            candidate = heard;
            candidateSince = reading.position;
            return;
        }

        FollowedNote note;
        note.note = heard;
        note.start = onset (candidateSince, note.velocity);
        endNote (note.start);
        notes.push_back (note);
        playing = true;
        candidate = -1;
        earliestOnset = note.start + 1;
        if (! ownNotes)
            bend (note.start, pitch - (float) heard);
    }

    void finish (juce::int64 at) { endNote (at); }

    std::vector<FollowedNote> notes;

private:
    // The nearest note, but the note that plays keeps going until the pitch strays further.
    int quantise (float pitch) const
    {
        if (playing && std::abs (pitch - (float) notes.back().note) <= switchSemitones)
            return notes.back().note;
        return (int) std::lround (pitch);
    }

    void bend (juce::int64 position, float semitones)
    {
        semitones = juce::jlimit (-bendRangeSemitones, bendRangeSemitones, semitones);
        auto& bends = notes.back().bends;
        if (bends.empty() || std::abs (bends.back().semitones - semitones) >= bendResolution)
            bends.push_back ({ position, semitones });
    }

    // The latest hit shortly before `firstHeard` that no earlier note claims; the note starts
    // there with the hit's velocity, or where it was first heard without one. (The gate in a
    // reading is the detector's at the end of the block before, so a silence seen in the readings
    // can end a block after a new note's hit.)
    juce::int64 onset (juce::int64 firstHeard, float& velocity) const
    {
        const auto after = std::upper_bound (hits.begin(), hits.end(), firstHeard,
                                             [] (juce::int64 at, const tdr::ObservedHit& hit) { return at < hit.position; });
        if (after != hits.begin())
        {
            const auto& hit = *std::prev (after);
            if (hit.position >= earliestOnset && firstHeard - hit.position <= lookBack)
            {
                velocity = hit.velocity;
                return hit.position;
            }
        }
        velocity = velocityWithoutHit;
        return firstHeard;
    }

    void endNote (juce::int64 at)
    {
        if (! playing)
            return;
        notes.back().end = std::max (at, notes.back().start + 1);
        playing = false;
    }

    const std::vector<tdr::ObservedHit>& hits;
    const juce::int64 lookBack;
    bool playing = false;  // the last note sounds
    int candidate = -1;
    juce::int64 candidateSince = 0;
    juce::int64 earliestOnset = 0;
};


// Notes too short to be played are passing pitches: a kick's sweep, a slide into a note. One that
// runs straight into the next note gives it its start and velocity; one on its own is dropped.
std::vector<FollowedNote> withoutPassingNotes (std::vector<FollowedNote> notes, double sampleRate)
{
    const auto shortest = (juce::int64) (shortestNoteSeconds * sampleRate);
    std::vector<FollowedNote> kept;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto& note = notes[i];
        if (note.end - note.start >= shortest)
        {
            kept.push_back (std::move (note));
            continue;
        }
        if (i + 1 < notes.size() && notes[i + 1].start == note.end)
        {
            auto& next = notes[i + 1];
            next.start = note.start;
            next.velocity = note.velocity;
            if (! next.bends.empty())
                next.bends.front().position = note.start;
        }
    }
    return kept;
}
} // namespace

std::vector<FollowedNote> followNotes (const std::vector<tdr::PitchReading>& readings,
                                       const std::vector<tdr::ObservedHit>& hits,
                                       double sampleRate)
{
    Follower follower (hits, sampleRate);
    for (const auto& reading : readings)
        follower.take (reading);
    if (! readings.empty())
        follower.finish (readings.back().position);
    return withoutPassingNotes (std::move (follower.notes), sampleRate);
}

} // namespace tdr::render
