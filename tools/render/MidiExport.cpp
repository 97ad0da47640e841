#include "tools/render/MidiExport.h"

#include "tools/render/NoteFollower.h"

#include <cmath>

namespace tdr::render
{
namespace
{
constexpr int maxTicksPerQuarter = 32767;  // the header's field holds 15 bits
constexpr int bendCentre = 8192;

juce::MidiMessageSequence trackStart (const juce::String& name, const MidiTiming& timing)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (timing.microsecondsPerQuarter), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    return track;
}

juce::MidiFile fileOf (const juce::MidiMessageSequence& track, const MidiTiming& timing)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (timing.ticksPerQuarter);
    file.addTrack (track);
    return file;
}

int bendValue (float semitones)
{
    return juce::jlimit (0, 16383, bendCentre + (int) std::lround (semitones / bendRangeSemitones * bendCentre));
}
} // namespace

MidiTiming::MidiTiming (double rate, double bpm)
    : sampleRate (rate),
      microsecondsPerQuarter ((int) std::lround (60.0e6 / bpm))
{
    const double samplesPerQuarter = sampleRate * microsecondsPerQuarter / 1.0e6;
    const double samplesPerTick = std::ceil (samplesPerQuarter / maxTicksPerQuarter);
    ticksPerQuarter = juce::jlimit (1, maxTicksPerQuarter, (int) std::lround (samplesPerQuarter / samplesPerTick));
}

double MidiTiming::ticksAt (juce::int64 sample) const
{
    return (double) std::llround ((double) sample / sampleRate * 1.0e6 / microsecondsPerQuarter * ticksPerQuarter);
}

double MidiTiming::secondsAt (double ticks) const
{
    return ticks / ticksPerQuarter * microsecondsPerQuarter / 1.0e6;
}

int midiVelocity (float velocity)
{
    return juce::jlimit (1, 127, (int) std::lround (velocity * 127.0f));
}

juce::MidiFile hitsMidiFile (const std::vector<tdr::ObservedHit>& hits, const MidiTiming& timing, int note)
{
    auto track = trackStart ("Tindral hits", timing);
    const double sixteenth = timing.ticksPerQuarter / 4.0;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const double on = timing.ticksAt (hits[i].position);
        double off = on + sixteenth;
        if (i + 1 < hits.size())
            off = std::min (off, timing.ticksAt (hits[i + 1].position));
        track.addEvent (juce::MidiMessage::noteOn (hitChannel, note, (juce::uint8) midiVelocity (hits[i].velocity)), on);
        track.addEvent (juce::MidiMessage::noteOff (hitChannel, note), std::max (off, on + 1.0));
    }
    return fileOf (track, timing);
}

juce::MidiFile notesMidiFile (const std::vector<FollowedNote>& notes, const MidiTiming& timing)
{
    auto track = trackStart ("Tindral notes", timing);

    // Registered parameter 0, the bend range, in semitones and cents.
    const int semitones = (int) bendRangeSemitones;
    for (const auto& [controller, value] : { std::pair { 101, 0 }, { 100, 0 }, { 6, semitones }, { 38, 0 }, { 101, 127 }, { 100, 127 } })
        track.addEvent (juce::MidiMessage::controllerEvent (notesChannel, controller, value), 0.0);

    int wheel = bendCentre;
    const auto moveWheel = [&] (int value, double tick)
    {
        track.addEvent (juce::MidiMessage::pitchWheel (notesChannel, value), tick);
        wheel = value;
    };
    for (const auto& note : notes)
    {
        const double on = timing.ticksAt (note.start);
        const double off = std::max (timing.ticksAt (note.end), on + 1.0);
        if (note.bends.empty() && wheel != bendCentre)
            moveWheel (bendCentre, on);
        for (const auto& bend : note.bends)
            moveWheel (bendValue (bend.semitones), timing.ticksAt (bend.position));
        track.addEvent (juce::MidiMessage::noteOn (notesChannel, note.note, (juce::uint8) midiVelocity (note.velocity)), on);
        track.addEvent (juce::MidiMessage::noteOff (notesChannel, note.note), off);
    }
    if (wheel != bendCentre)
        moveWheel (bendCentre, track.getEndTime());

    // Events at the same tick keep the order they were added in: a note ends before the next
    // one starts, a bend comes before its note.
    return fileOf (track, timing);
}

juce::MemoryBlock midiFileBytes (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    file.writeTo (out, 0);
    return out.getMemoryBlock();
}

} // namespace tdr::render
