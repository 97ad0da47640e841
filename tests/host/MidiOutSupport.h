// The MIDI output's checks shared by the VST3 and LV2 host tests: the inputs, and the renderer's
// MIDI files of them as the events a live output must send.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "../plugin/DrumLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace midiout
{
constexpr double midiRate = 48000.0;
constexpr int midiBlock = 512;

struct TimedEvent
{
    juce::int64 position;
    std::vector<juce::uint8> bytes;

    bool operator< (const TimedEvent& other) const { return std::tie (position, bytes) < std::tie (other.position, other.bytes); }
    bool operator== (const TimedEvent& other) const { return position == other.position && bytes == other.bytes; }
};

// Picked notes with a hit each, one bent by a slow vibrato: a bass line.
inline juce::AudioBuffer<float> bassLine()
{
    juce::AudioBuffer<float> audio (2, (int) (3.0 * midiRate));
    audio.clear();
    const double notes[][3] = { { 0.1, 0.55, 55.0 }, { 0.6, 1.1, 82.4 }, { 1.1, 1.7, 73.4 }, { 1.9, 2.6, 98.0 } };
    for (const auto& n : notes)
    {
        double phase = 0.0;
        for (int i = (int) (n[0] * midiRate); i < (int) (n[1] * midiRate); ++i)
        {
            const double t = i / midiRate - n[0];
            phase += 2.0 * juce::MathConstants<double>::pi * n[2] * (1.0 + 0.02 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t)) / midiRate;
            const auto x = (float) (0.6 * std::exp (-t * 2.0) * std::sin (phase) * std::min (1.0, t * 2000.0));
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }
    }
    return audio;
}

// A 32-bit float WAV file: what the renderer reads is exactly what the host plays.
inline void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryOutputStream out;
    const auto frames = (juce::uint32) audio.getNumSamples();
    const juce::uint32 channels = 2, dataBytes = frames * channels * 4;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort ((short) channels);
    out.writeInt ((int) midiRate);
    out.writeInt ((int) midiRate * (int) channels * 4);
    out.writeShort ((short) (channels * 4));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < (int) frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.writeFloat (audio.getSample (ch, i));
    file.replaceWithData (out.getData(), out.getDataSize());
}

// The channel events of a MIDI file, at their samples (at 48 kHz and 120 BPM a tick is a sample).
inline std::vector<TimedEvent> midiFileEvents (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    std::vector<TimedEvent> events;
    if (! in.openedOk() || ! midi.readFrom (in) || midi.getNumTracks() != 1 || midi.getTimeFormat() != 24000)
        return events;
    for (const auto* e : *midi.getTrack (0))
        if (! e->message.isMetaEvent())
            events.push_back ({ (juce::int64) e->message.getTimeStamp(),
                                { e->message.getRawData(), e->message.getRawData() + e->message.getRawDataSize() } });
    return events;
}


// The renderer's events for `input` in MIDI out `mode` (0 Off, 1 Hits, 2 Notes, 3 both) with the
// hit note 38 on channel 3, the notes on channel 2, in `pitchMode`; sorted.
inline std::vector<TimedEvent> renderedEvents (const juce::File& folder, const juce::File& input, int mode, int pitchMode)
{
    const auto hitsFile = folder.getChildFile ("hits.mid"), notesFile = folder.getChildFile ("notes.mid");
    juce::ChildProcess renderer;
    std::vector<TimedEvent> expected;
    EXPECT_TRUE (renderer.start (juce::StringArray { TINDRAL_RENDER_BINARY, input.getFullPathName(), "-q", "-o",
                                                     folder.getChildFile ("out.wav").getFullPathName(),
                                                     "--block", juce::String (midiBlock), "--set", "midiHitChannel=3",
                                                     "--set", "midiHitNote=38", "--set", "midiNoteChannel=2",
                                                     "--set", "pitchMode=" + juce::String (pitchMode),
                                                     "--hits-midi", hitsFile.getFullPathName(),
                                                     "--notes-midi", notesFile.getFullPathName() }));
    const auto output = renderer.readAllProcessOutput();
    EXPECT_EQ (renderer.getExitCode(), 0u) << output;
    if (mode == 1 || mode == 3)
        expected = midiFileEvents (hitsFile);
    if (mode >= 2)
        for (const auto& e : midiFileEvents (notesFile))
            expected.push_back (e);
    std::sort (expected.begin(), expected.end());
    return expected;
}

// The file ends the line with the wheel at rest after its last event, which a live output that
// keeps going has not sent yet; everything else must be the same, at the same samples.
inline void expectSameEvents (const std::vector<TimedEvent>& sent, std::vector<TimedEvent> expected)
{
    if (sent.size() + 1 == expected.size())
    {
        const auto lastWheel = std::find_if (expected.rbegin(), expected.rend(), [] (const TimedEvent& e) { return (e.bytes[0] & 0xf0) == 0xe0; });
        if (lastWheel != expected.rend())
            expected.erase (std::next (lastWheel).base());
    }
    ASSERT_EQ (sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].position, expected[i].position) << "event " << i;
        EXPECT_EQ (sent[i].bytes, expected[i].bytes) << "event " << i;
    }
}
} // namespace midiout
