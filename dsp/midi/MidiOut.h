#pragma once

// The hits and the followed line as MIDI events, for the plug-in's live MIDI output and the
// renderer's MIDI files alike. Real-time safe: fixed storage, no allocation, no locks.

#include "dsp/engine/Observations.h"
#include "dsp/midi/LineFollower.h"

#include <array>
#include <cstdint>

namespace tdr::midi
{

enum class MidiOutMode : std::uint8_t { off, hits, notes, both };

constexpr bool sendsHits (MidiOutMode mode) { return mode == MidiOutMode::hits || mode == MidiOutMode::both; }
constexpr bool sendsNotes (MidiOutMode mode) { return mode == MidiOutMode::notes || mode == MidiOutMode::both; }

struct MidiEvent
{
    std::int64_t position = 0;  // samples on the engine's clock
    std::array<std::uint8_t, 3> data {};
    std::uint8_t size = 3;
};

struct MidiOutSettings
{
    MidiOutMode mode = MidiOutMode::off;
    int hitNote = 36;
    int hitChannel = 10;  // 1..16
    int noteChannel = 1;
    int bendRange = 2;   // semitones either way, told to the receiving synth
    double sixteenthSamples = 5512.5;  // the longest a hit's note lasts

    bool operator== (const MidiOutSettings& o) const
    {
        return mode == o.mode && hitNote == o.hitNote && hitChannel == o.hitChannel && noteChannel == o.noteChannel
               && bendRange == o.bendRange && sixteenthSamples == o.sixteenthSamples;
    }
};

// Velocity 0..1 as a note-on's 1..127.
int midiVelocity (float velocity) noexcept;

// A sixteenth note in samples at `bpm`, or at 120 BPM when there is no usable tempo.
double sixteenthSamples (double sampleRate, double bpm) noexcept;

// Hits become one note each, on at the hit with the hit's velocity, off at the next hit or a
// sixteenth later, whichever is first. The line becomes the follower's notes with their pitch
// bends, after the bend range is set (registered parameter 0). Events come out sorted by
// position; events at the same position keep the order they were made in (a note ends before
// the next one starts, a bend comes before its note).
class MidiOut : private LineListener
{
public:
    // Events waiting to be taken; more are dropped and counted.
    static constexpr int capacity = 4096;

    // How long after its position an event may still be made: a hit's velocity settles 20 ms
    // after the hit; a note of the line may move back to its hit or turn out to be a passing
    // pitch for a while longer. A live output that delays its events by this much, and reports
    // it as latency, sends each at its exact position.
    static std::int64_t delaySamples (MidiOutMode mode, double sampleRate) noexcept;
    static constexpr double hitWindowSeconds = 0.02;

    // After an engine block that ended at `blockEnd`, every hit before this has been reported.
    static std::int64_t hitsKnownBefore (std::int64_t blockEnd, double sampleRate) noexcept
    {
        return blockEnd - (std::int64_t) (hitWindowSeconds * sampleRate) - 2;
    }

    void prepare (double sampleRate, const MidiOutSettings& settings);

    // The settings from `now` on. Switching the line on (or a new bend range) sets the bend
    // range at `now`; switching a part off ends the note it holds there.
    void setSettings (const MidiOutSettings& settings, std::int64_t now) noexcept;
    const MidiOutSettings& getSettings() const noexcept { return settings; }

    // Hits and analyses in time order, as the engine reports them.
    void addHit (const ObservedHit& hit) noexcept;
    void addReading (const PitchReading& reading) noexcept;

    // Every hit before `hitsKnownUntil` has been added: makes what that settles.
    void advance (std::int64_t hitsKnownUntil) noexcept;
    // The end of the input: makes everything still open.
    void finish() noexcept;

    // Hands each event before `until` to take (const MidiEvent&), oldest first.
    template <typename Take>
    void takeUntil (std::int64_t until, Take&& take)
    {
        int n = 0;
        while (n < count && events[(size_t) ((first + n) % capacity)].position < until)
            take (events[(size_t) ((first + n++) % capacity)]);
        first = (first + n) % capacity;
        count -= n;
    }

    std::uint32_t droppedCount() const noexcept { return dropped + follower.droppedCount(); }

private:
    void noteStarted (std::int64_t start, int note, float velocity) override;
    void bent (std::int64_t position, float semitones) override;
    void noteEnded (std::int64_t end) override;

    void push (std::int64_t position, std::uint8_t status, int channel, int data1, int data2) noexcept;
    void endHitNote (std::int64_t at) noexcept;
    void setBendRangeAt (std::int64_t at) noexcept;
    void silenceLine (std::int64_t at) noexcept;

    MidiOutSettings settings;
    double sampleRate = 44100.0;
    LineFollower follower;

    std::array<MidiEvent, (size_t) capacity> events {};
    int first = 0, count = 0;
    std::int64_t latest = 0;  // the latest position made
    std::uint32_t dropped = 0;

    // The hit note that sounds, until its end is known.
    bool hitSounding = false;
    std::int64_t hitOn = 0;
    int hitNote = 36, hitChannel = 10;

    // The line's note that sounds, and the bend wheel as last sent.
    int lineNote = -1, lineChannel = 1;
    int wheel = 8192;
    bool bendsBeforeNote = false;
};

} // namespace tdr::midi
