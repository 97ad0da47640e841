#include "dsp/midi/LineFollower.h"

#include <algorithm>
#include <cmath>

namespace tdr::midi
{
namespace
{
float noteNumberOf (float hz) { return 12.0f * std::log2 (hz / 440.0f) + 69.0f; }

bool isSounding (const PitchReading& reading)
{
    return reading.gateOpen && reading.outcome != PitchOutcome::silent;
}
} // namespace

std::int64_t LineFollower::settleSamples (double sampleRate)
{
    return (std::int64_t) (onsetLookBackSeconds * sampleRate) + (std::int64_t) (shortestNoteSeconds * sampleRate);
}

void LineFollower::reset (double sampleRate, float bendRangeSemitones, LineListener* newListener)
{
    listener = newListener;
    lookBack = (std::int64_t) (onsetLookBackSeconds * sampleRate);
    shortest = (std::int64_t) (shortestNoteSeconds * sampleRate);
    bendRange = bendRangeSemitones;
    hitCount = hitEnd = 0;
    readingStart = readingCount = 0;
    current = {};
    playing = haveNote = false;
    candidate = -1;
    candidateSince = earliestOnset = lastReading = 0;
    lastBend = 0.0f;
    dropped = 0;
}

void LineFollower::addHit (const ObservedHit& hit) noexcept
{
    hits[(size_t) hitEnd] = hit;
    hitEnd = (hitEnd + 1) % hitCapacity;
    hitCount = std::min (hitCount + 1, hitCapacity);
}

bool LineFollower::addReading (const PitchReading& reading) noexcept
{
    if (readingCount == readingCapacity)
    {
        ++dropped;
        return false;
    }
    readings[(size_t) ((readingStart + readingCount) % readingCapacity)] = reading;
    ++readingCount;
    return true;
}

void LineFollower::advance (std::int64_t hitsKnownUntil) noexcept
{
    while (readingCount > 0)
    {
        const auto& reading = readings[(size_t) readingStart];
        if (reading.position >= hitsKnownUntil)
            break;
        take (reading);
        readingStart = (readingStart + 1) % readingCapacity;
        --readingCount;
    }
    settle (hitsKnownUntil);
}

void LineFollower::finish() noexcept
{
    while (readingCount > 0)
    {
        take (readings[(size_t) readingStart]);
        readingStart = (readingStart + 1) % readingCapacity;
        --readingCount;
    }
    endNote (lastReading);
    if (haveNote && current.ended && ! current.announced)
        haveNote = false;  // a passing note with nothing after it
}

void LineFollower::take (const PitchReading& reading) noexcept
{
    lastReading = reading.position;
    if (! isSounding (reading))
    {
        endNote (reading.position);
        candidate = -1;
        return;
    }
    if (reading.outcome != PitchOutcome::followed)
        return;  // the note holds

    const bool ownNotes = reading.tracker == PitchTracker::notes;
    const float pitch = noteNumberOf (reading.hz);
    const int heard = ownNotes ? reading.note : quantise (pitch);
    if (heard < 0 || heard > 127)
        return;

    if (playing && heard == current.note)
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

    float velocity = 0.0f;
    const auto start = onset (candidateSince, velocity);
    endNote (start);
    startNote (start, heard, velocity);
    candidate = -1;
    earliestOnset = start + 1;
    if (! ownNotes)
        bend (start, pitch - (float) heard);
}

// The nearest note, but the note that plays keeps going until the pitch strays further.
int LineFollower::quantise (float pitch) const noexcept
{
    if (playing && std::abs (pitch - (float) current.note) <= switchSemitones)
        return current.note;
    return (int) std::lround (pitch);
}

void LineFollower::bend (std::int64_t position, float semitones) noexcept
{
    semitones = std::clamp (semitones, -bendRange, bendRange);
    if (current.bendCount > 0 && std::abs (lastBend - semitones) < bendResolution)
        return;
    if (current.bendCount == 0)
        position = current.start;  // a passing note before it moved the note's start
    ++current.bendCount;
    lastBend = semitones;
    if (current.announced)
    {
        if (listener != nullptr)
            listener->bent (position, semitones);
        return;
    }
    const int stored = current.bendCount - 1;
    if (stored < bendCapacity)
        bends[(size_t) stored] = { position, semitones };
    else
        ++dropped;
}

// The latest hit shortly before `firstHeard` that no earlier note claims; the note starts there
// with the hit's velocity, or where it was first heard without one. (The gate in a reading is
// the detector's at the end of the block before, so a silence seen in the readings can end a
// block after a new note's hit.)
std::int64_t LineFollower::onset (std::int64_t firstHeard, float& velocity) const noexcept
{
    for (int i = 1; i <= hitCount; ++i)
    {
        const auto& hit = hits[(size_t) ((hitEnd - i + hitCapacity) % hitCapacity)];
        if (hit.position > firstHeard)
            continue;
        if (hit.position >= earliestOnset && firstHeard - hit.position <= lookBack)
        {
            velocity = hit.velocity;
            return hit.position;
        }
        break;
    }
    velocity = velocityWithoutHit;
    return firstHeard;
}

void LineFollower::startNote (std::int64_t start, int note, float velocity) noexcept
{
    Note next;
    next.start = next.followStart = start;
    next.note = note;
    next.velocity = velocity;

    // A passing note that runs straight into this one gives it its start and velocity; one that
    // ended on its own is dropped.
    if (haveNote && current.ended && ! current.announced && current.end == start)
    {
        next.start = current.start;
        next.velocity = current.velocity;
    }
    current = next;
    haveNote = true;
    playing = true;
}

void LineFollower::endNote (std::int64_t at) noexcept
{
    if (! playing)
        return;
    current.end = std::max (at, current.followStart + 1);
    current.ended = true;
    playing = false;
    if (current.end - current.start >= shortest)
    {
        announce();
        if (listener != nullptr)
            listener->noteEnded (current.end);
        haveNote = false;
    }
}

// A sounding note is announced once no later note can start early enough to make it a passing one.
void LineFollower::settle (std::int64_t now) noexcept
{
    if (! playing || current.announced)
        return;
    // Every analysis before `now` is taken, so a new note is first heard at the candidate or later.
    const auto heardFrom = candidate >= 0 ? candidateSince : now;
    const auto earliestEnd = std::max (current.followStart + 1, heardFrom - lookBack);
    if (earliestEnd - current.start >= shortest)
        announce();
}

void LineFollower::announce() noexcept
{
    if (current.announced)
        return;
    current.announced = true;
    if (listener == nullptr)
        return;
    for (int i = 0; i < std::min (current.bendCount, bendCapacity); ++i)
        listener->bent (bends[(size_t) i].position, bends[(size_t) i].semitones);
    listener->noteStarted (current.start, current.note, current.velocity);
}

} // namespace tdr::midi
