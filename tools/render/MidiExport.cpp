/*
 * Turns detected hits and pitch readings into single-track MIDI files by running the plug-in's
 * MIDI output over them offline. A caller builds a MidiTiming first; hitsMidiFile and
 * notesMidiFile derive the output settings from it, collect events stamped in samples through
 * midiEventsOf, and let fileOf convert those positions to ticks. The same MidiTiming has to serve
 * all these steps, or note lengths, tempo and ticks would disagree. midiFileBytes then serialises
 * the result.
 */
#include "tools/render/MidiExport.h"

#include "tools/render/NoteFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tdr::render
{
namespace
{
constexpr int maxTicksPerQuarter = 32767;  // the header's field holds 15 bits

juce::MidiFile fileOf (const juce::String& name, const std::vector<tdr::midi::MidiEvent>& events, const MidiTiming& timing)
{
    // The meta events go in first at tick 0; the sequence inserts equal times behind those already
    // there, so the tempo still precedes a note that starts at sample 0.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (timing.microsecondsPerQuarter), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    // Events at the same tick keep their order: a note ends before the next one starts, a bend
    // comes before its note.
    for (const auto& event : events)
        track.addEvent (juce::MidiMessage (event.data.data(), event.size, timing.ticksAt (event.position)));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (timing.ticksPerQuarter);
    file.addTrack (track);
    return file;
}

tdr::midi::MidiOutSettings settingsFor (tdr::midi::MidiOutMode mode, const MidiTiming& timing)
{
    tdr::midi::MidiOutSettings settings;
    settings.mode = mode;
    // Uses the rounded tempo the file stores, not the requested BPM: 48000 Hz and 500000
    // microseconds give 6000 samples.
    settings.sixteenthSamples = timing.sampleRate * timing.microsecondsPerQuarter / 1.0e6 / 4.0;
    return settings;
}
} // namespace

MidiTiming::MidiTiming (double rate, double bpm)
    : sampleRate (rate),
      microsecondsPerQuarter ((int) std::lround (60.0e6 / bpm))
{
    const double samplesPerQuarter = sampleRate * microsecondsPerQuarter / 1.0e6;
    // Rounds up to whole samples per tick so the tick count fits its field. At 48 kHz, 120 BPM has
    // 24000 samples per quarter, so 1 sample per tick and 24000 ticks; 60 BPM has 48000, so 2
    // samples per tick and again 24000 ticks.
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

std::vector<tdr::midi::MidiEvent> midiEventsOf (const std::vector<tdr::ObservedHit>& hits,
                                                const std::vector<tdr::PitchReading>& readings,
                                                double sampleRate, const tdr::midi::MidiOutSettings& settings)
{
    // Events are taken as the render goes, well behind the newest reading, where they are settled.
    const auto settled = (std::int64_t) (10.0 * sampleRate);
    auto out = std::make_unique<tdr::midi::MidiOut>();
    out->prepare (sampleRate, settings);
    std::vector<tdr::midi::MidiEvent> events;
    const auto take = [&events] (const tdr::midi::MidiEvent& event) { events.push_back (event); };
    feedInOrder (hits, readings,
                 [&] (const tdr::ObservedHit& hit)
                 {
                     out->addHit (hit);
                     out->advance (hit.position + 1);
                     out->takeUntil (hit.position - settled, take);
                 },
                 [&] (const tdr::PitchReading& reading)
                 {
                     out->addReading (reading);
                     out->advance (reading.position + 1);
                     out->takeUntil (reading.position - settled, take);
                 });
    // Events from the last ten seconds have not been taken yet: finish first, then take with the
    // largest possible position as the limit.
    out->finish();
    out->takeUntil (std::numeric_limits<std::int64_t>::max(), take);
    return events;
}

juce::MidiFile hitsMidiFile (const std::vector<tdr::ObservedHit>& hits, const MidiTiming& timing, int note, int channel)
{
    auto settings = settingsFor (tdr::midi::MidiOutMode::hits, timing);
    settings.hitNote = note;
    settings.hitChannel = channel;
    // Without readings, feedInOrder passes the hits through its closing loop alone.
    return fileOf ("Tindral hits", midiEventsOf (hits, {}, timing.sampleRate, settings), timing);
}

juce::MidiFile notesMidiFile (const std::vector<tdr::ObservedHit>& hits, const std::vector<tdr::PitchReading>& readings,
                              const MidiTiming& timing, int channel, int bendRange)
{
    auto settings = settingsFor (tdr::midi::MidiOutMode::notes, timing);
    settings.noteChannel = channel;
    settings.bendRange = bendRange;
    return fileOf ("Tindral notes", midiEventsOf (hits, readings, timing.sampleRate, settings), timing);
}

juce::MemoryBlock midiFileBytes (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    file.writeTo (out, 0);
    return out.getMemoryBlock();
}

} // namespace tdr::render
