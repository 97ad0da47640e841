#pragma once

// Turns the pitch tracker's analyses into the notes of a line, one analysis at a time, without
// allocating: the live MIDI output and the renderer's notes file and report share it.

#include "dsp/engine/Observations.h"

#include <array>
#include <cstdint>

namespace tdr::midi
{

// What the follower says about the line, each call final when it is made. A note is announced
// once it is certain to be kept, with its bends so far; later bends and its end follow.
class LineListener
{
public:
    virtual ~LineListener() = default;
    virtual void noteStarted (std::int64_t start, int note, float velocity) = 0;
    virtual void bent (std::int64_t position, float semitones) = 0;
    virtual void noteEnded (std::int64_t end) = 0;
};

// A note sounds while the detector's gate is open. It starts on a new note that two analyses in
// a row agree on, moved back to the hit that began it (when one came shortly before), and ends
// when the input falls quiet or the next note starts. In NOTES mode the notes are the tracker's
// own; otherwise the followed pitch is quantised to the nearest note, kept until it strays more
// than `switchSemitones` from it, with the deviation as pitch bends. Notes under 40 ms are passing
// pitches (a kick's sweep, a slide into a note): one that runs straight into the next note gives
// it its start and velocity, one on its own is dropped.
//
// Hits and analyses come in time order; an analysis is only taken once every hit up to its
// position has been given (`advance`), so the line is the same whether it is followed live or
// from a whole file.
class LineFollower
{
public:
    static constexpr float switchSemitones = 0.75f;
    static constexpr float velocityWithoutHit = 100.0f / 127.0f;
    static constexpr double onsetLookBackSeconds = 0.15;  // a tracker settles after the hit that began the note
    static constexpr double shortestNoteSeconds = 0.04;
    static constexpr float bendResolution = 0.01f;  // semitones: smaller changes of the bend are not written

    // How long after a note's start it may still be moved or dropped: the look-back of a note
    // that ends it, plus the shortest note.
    static std::int64_t settleSamples (double sampleRate);

    void reset (double sampleRate, float bendRangeSemitones, LineListener* listener);
    void setBendRange (float semitones) noexcept { bendRange = semitones; }

    void addHit (const ObservedHit& hit) noexcept;
    // False when the queue of waiting analyses is full (the analysis is dropped and counted).
    bool addReading (const PitchReading& reading) noexcept;

    // Takes the waiting analyses before `hitsKnownUntil` (every hit before it has been added).
    void advance (std::int64_t hitsKnownUntil) noexcept;
    // Takes every waiting analysis and ends the line at the last one.
    void finish() noexcept;

    std::uint32_t droppedCount() const noexcept { return dropped; }

private:
    struct Bend
    {
        std::int64_t position;
        float semitones;
    };

    // The note being followed. `start` is where it sounds from (a passing note before it may
    // have moved it back); `followStart` is where the follower itself began it.
    struct Note
    {
        std::int64_t start = 0, followStart = 0, end = 0;
        int note = 60;
        float velocity = 0.0f;
        bool ended = false;
        bool announced = false;
        int bendCount = 0;
    };

    void take (const PitchReading& reading) noexcept;
    int quantise (float pitch) const noexcept;
    void bend (std::int64_t position, float semitones) noexcept;
    std::int64_t onset (std::int64_t firstHeard, float& velocity) const noexcept;
    void startNote (std::int64_t start, int note, float velocity) noexcept;
    void endNote (std::int64_t at) noexcept;
    void settle (std::int64_t now) noexcept;
    void announce() noexcept;

    static constexpr int hitCapacity = 64;
    static constexpr int readingCapacity = 4096;
    static constexpr int bendCapacity = 1024;

    LineListener* listener = nullptr;
    std::int64_t lookBack = 0, shortest = 0;
    float bendRange = 2.0f;

    std::array<ObservedHit, hitCapacity> hits {};
    int hitCount = 0;  // the newest `hitCount` hits end at hitEnd
    int hitEnd = 0;

    std::array<PitchReading, readingCapacity> readings {};
    int readingStart = 0, readingCount = 0;

    Note current;
    bool playing = false;  // `current` sounds
    bool haveNote = false;  // `current` holds a note not yet fully told
    std::array<Bend, bendCapacity> bends {};  // of `current` while it is not announced
    int candidate = -1;
    std::int64_t candidateSince = 0;
    std::int64_t earliestOnset = 0;
    std::int64_t lastReading = 0;
    float lastBend = 0.0f;
    std::uint32_t dropped = 0;
};

} // namespace tdr::midi
