/*
 * Turns hits and pitch readings into three-byte MIDI events, queued in order of position. A hit
 * becomes a note at once in addHit, while readings wait in the follower, which calls back through
 * bent, noteStarted and noteEnded as advance or finish settles the line. Both streams meet in
 * push, and takeUntil empties the queue. After prepare, the hits and readings of a stretch have to
 * be added before the advance that covers it.
 */
#include "dsp/midi/MidiOut.h"

#include <algorithm>
#include <cmath>

namespace tdr::midi
{
namespace
{
constexpr std::uint8_t noteOffStatus = 0x80, noteOnStatus = 0x90, controllerStatus = 0xb0, wheelStatus = 0xe0;
constexpr int bendCentre = 8192;

// Maps a bend to the 14-bit wheel: half a semitone at range 2 gives 8192 + 2048 = 10240. A full
// bend up would reach 16384, one too many, hence the clamp.
int wheelValue (float semitones, int range) noexcept
{
    if (range <= 0)
        return bendCentre;
    return std::clamp (bendCentre + (int) std::lround (semitones / (float) range * bendCentre), 0, 16383);
}
} // namespace

int midiVelocity (float velocity) noexcept
{
    // The floor is 1 because a note-on with velocity 0 means note-off in MIDI.
    return std::clamp ((int) std::lround (velocity * 127.0f), 1, 127);
}

double sixteenthSamples (double sampleRate, double bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm < 1.0 || bpm > 1000.0)
        bpm = 120.0;
    // At 48000 Hz and 120 BPM this is 24000 samples a beat, so 6000.
    return sampleRate * 60.0 / bpm / 4.0;
}

std::int64_t MidiOut::delaySamples (MidiOutMode mode, double rate) noexcept
{
    // The engine reports a hit at the end of the first block its velocity window has passed in.
    const auto hits = -hitsKnownBefore (0, rate);
    // At 48000 Hz: 962 for the hits, 9120 for the follower to settle and 2400 on top, 12482 in
    // all.
    if (sendsNotes (mode))
        return hits + LineFollower::settleSamples (rate) + (std::int64_t) std::ceil (0.05 * rate);
    return sendsHits (mode) ? hits : 0;
}

void MidiOut::prepare (double rate, const MidiOutSettings& newSettings)
{
    sampleRate = rate;
    // Starting from the default mode, off, makes setSettings below see the line being switched on,
    // so the bend range goes out at position 0.
    settings = {};
    follower.reset (rate, (float) newSettings.bendRange, this);
    first = count = 0;
    latest = 0;
    dropped = 0;
    hitSounding = false;
    lineNote = -1;
    wheel = bendCentre;
    bendsBeforeNote = false;
    setSettings (newSettings, 0);
}

void MidiOut::setSettings (const MidiOutSettings& next, std::int64_t now) noexcept
{
    if (next == settings)
        return;
    const auto before = settings;
    // Stored before the branches below, because the helpers they call read the new bend range and
    // channel from `settings`.
    settings = next;

    if (sendsHits (before.mode) && ! sendsHits (next.mode))
        endHitNote (now);

    if (sendsNotes (before.mode) && ! sendsNotes (next.mode))
        silenceLine (now);
    else if (sendsNotes (next.mode) && (! sendsNotes (before.mode) || before.bendRange != next.bendRange))
    {
        if (! sendsNotes (before.mode))
            follower.reset (sampleRate, (float) next.bendRange, this);
        // A new range alone leaves the follower's note running; only later bends are clamped to
        // it.
        follower.setBendRange ((float) next.bendRange);
        setBendRangeAt (now);
    }
    else if (sendsNotes (next.mode) && before.noteChannel != next.noteChannel)
        silenceLine (now);
}

void MidiOut::addHit (const ObservedHit& hit) noexcept
{
    if (sendsNotes (settings.mode))
        follower.addHit (hit);
    if (! sendsHits (settings.mode))
        return;
    // With a sixteenth of 6000, a hit at 1000 ends at 4000 if the next comes then, but at 7000 if
    // the next comes at 9000.
    if (hitSounding)
        endHitNote (std::min (hit.position, hitOn + (std::int64_t) settings.sixteenthSamples));
    hitSounding = true;
    hitOn = hit.position;
    // Note and channel are kept with the hit, so its note-off still matches after a change of
    // settings.
    hitNote = std::clamp (settings.hitNote, 0, 127);
    hitChannel = settings.hitChannel;
    push (hit.position, noteOnStatus, hitChannel, hitNote, midiVelocity (hit.velocity));
}

void MidiOut::addReading (const PitchReading& reading) noexcept
{
    if (sendsNotes (settings.mode))
        follower.addReading (reading);
}

void MidiOut::advance (std::int64_t hitsKnownUntil) noexcept
{
    // No later hit can come before the sixteenth's end: the note ends there.
    const auto hitEnd = hitOn + (std::int64_t) settings.sixteenthSamples;
    if (hitSounding && hitEnd <= hitsKnownUntil)
        endHitNote (hitEnd);
    if (sendsNotes (settings.mode))
        follower.advance (hitsKnownUntil);
}

void MidiOut::finish() noexcept
{
    if (hitSounding)
        endHitNote (hitOn + (std::int64_t) settings.sixteenthSamples);
    if (! sendsNotes (settings.mode))
        return;
    follower.finish();
    if (wheel != bendCentre)
    {
        // The follower's last events are already queued, so `latest` puts the wheel's return
        // behind them.
        push (latest, wheelStatus, settings.noteChannel, bendCentre & 127, bendCentre >> 7);
        wheel = bendCentre;
    }
}

void MidiOut::endHitNote (std::int64_t at) noexcept
{
    if (! hitSounding)
        return;
    hitSounding = false;
    // The note lasts at least one sample, even when `at` is not after the hit.
    push (std::max (at, hitOn + 1), noteOffStatus, hitChannel, hitNote, 0);
}

void MidiOut::setBendRangeAt (std::int64_t at) noexcept
{
    // Registered parameter 0, the bend range, in semitones and cents; then no parameter selected.
    const int ch = settings.noteChannel;
    const int pairs[][2] = { { 101, 0 }, { 100, 0 }, { 6, std::clamp (settings.bendRange, 0, 127) }, { 38, 0 }, { 101, 127 }, { 100, 127 } };
    // The order matters, as a value applies to the parameter selected before it; push keeps it at
    // equal positions.
    for (const auto& pair : pairs)
        push (at, controllerStatus, ch, pair[0], pair[1]);
}

void MidiOut::silenceLine (std::int64_t at) noexcept
{
    if (lineNote >= 0)
        push (at, noteOffStatus, lineChannel, lineNote, 0);
    lineNote = -1;
    if (wheel != bendCentre)
        push (at, wheelStatus, lineChannel, bendCentre & 127, bendCentre >> 7);
    wheel = bendCentre;
    bendsBeforeNote = false;
    // The reset forgets the follower's note without a call to noteEnded, which is why the note-off
    // is sent here first.
    follower.reset (sampleRate, (float) settings.bendRange, this);
}

void MidiOut::bent (std::int64_t position, float semitones)
{
    wheel = wheelValue (semitones, settings.bendRange);
    push (position, wheelStatus, settings.noteChannel, wheel & 127, wheel >> 7);
    // The follower tells a note's stored bends just before its start, so a bend with no note
    // sounding belongs to the coming one.
    if (lineNote < 0)
        bendsBeforeNote = true;
}

void MidiOut::noteStarted (std::int64_t start, int note, float velocity)
{
    // A note in tune starts with the wheel at rest.
    if (! bendsBeforeNote && wheel != bendCentre)
    {
        // Otherwise the last note's bend would detune this one, as in NOTES mode, where the
        // follower sends no bends.
        wheel = bendCentre;
        push (start, wheelStatus, settings.noteChannel, bendCentre & 127, bendCentre >> 7);
    }
    bendsBeforeNote = false;
    lineNote = note;
    lineChannel = settings.noteChannel;
    push (start, noteOnStatus, lineChannel, note, midiVelocity (velocity));
}

void MidiOut::noteEnded (std::int64_t end)
{
    if (lineNote < 0)
        return;
    push (end, noteOffStatus, lineChannel, lineNote, 0);
    lineNote = -1;
}

// Sorted insertion behind every event at the same position or before it.
void MidiOut::push (std::int64_t position, std::uint8_t status, int channel, int data1, int data2) noexcept
{
    if (count == capacity)
    {
        ++dropped;
        return;
    }
    // Positions can arrive out of order, since a line note settles later than a hit, so the
    // maximum is kept.
    latest = std::max (latest, position);
    MidiEvent event;
    event.position = position;
    // Channels 1..16 become 0..15 in the low four bits: a note-on for channel 10 is 0x99.
    event.data = { (std::uint8_t) (status | (std::clamp (channel, 1, 16) - 1)), (std::uint8_t) (data1 & 127), (std::uint8_t) (data2 & 127) };
    int i = count++;
    // With 100, 200 and 300 waiting, a new 200 moves only the 300 and lands behind the old 200.
    while (i > 0 && events[(size_t) ((first + i - 1) % capacity)].position > position)
    {
        events[(size_t) ((first + i) % capacity)] = events[(size_t) ((first + i - 1) % capacity)];
        --i;
    }
    events[(size_t) ((first + i) % capacity)] = event;
}

} // namespace tdr::midi
