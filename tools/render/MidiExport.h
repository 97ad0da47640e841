#pragma once

// Standard MIDI files of what a render detected: one note per hit, and the followed line. Their
// events are the plug-in's own MIDI output's (tdr::midi::MidiOut), run over the whole render.

#include "dsp/midi/MidiOut.h"
#include "tools/render/Analysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tdr::render
{

// The default channels: hits on 10, the drum channel, the line's notes on 1.
inline constexpr int hitChannel = 10;
inline constexpr int notesChannel = 1;

// The file's time base: the tempo the user gives and as many ticks per quarter note as make one
// tick one sample (at 44.1 or 48 kHz up to 120 BPM: ticks = samples exactly), or a whole number
// of samples where a file cannot hold that many ticks.
struct MidiTiming
{
    MidiTiming (double sampleRate, double bpm);

    double ticksAt (juce::int64 sample) const;  // whole ticks
    double secondsAt (double ticks) const;

    double sampleRate;
    int microsecondsPerQuarter;
    int ticksPerQuarter;
};

// The MIDI output's events for a whole render, in `settings.mode`.
std::vector<tdr::midi::MidiEvent> midiEventsOf (const std::vector<tdr::ObservedHit>& hits,
                                                const std::vector<tdr::PitchReading>& readings,
                                                double sampleRate, const tdr::midi::MidiOutSettings& settings);

// One note per hit, from the hit to the next one but at most a sixteenth note long, with the
// hit's velocity scaled to 1..127.
juce::MidiFile hitsMidiFile (const std::vector<tdr::ObservedHit>& hits, const MidiTiming& timing, int note,
                             int channel = hitChannel);

// The followed notes, each with its pitch bends; the file starts by setting the bend range.
juce::MidiFile notesMidiFile (const std::vector<tdr::ObservedHit>& hits, const std::vector<tdr::PitchReading>& readings,
                              const MidiTiming& timing, int channel = notesChannel, int bendRange = 2);

// The file's bytes (a single-track type 0 file).
juce::MemoryBlock midiFileBytes (const juce::MidiFile& file);

using tdr::midi::midiVelocity;

} // namespace tdr::render
