// The renderer's MIDI file reader (--midi): a standard MIDI file is read, its events converted to
// sample positions and played into the processor. The first byte picks the sample rate.
#include "FuzzSupport.h"

#include "tools/render/Renderer.h"

namespace
{
const double rates[] = { 8000.0, 44100.0, 48000.0, 192000.0 };

void writeSeeds (const char* folder)
{
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 40, 0.8f), 0.0);
    notes.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 120.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 40), 240.0);
    notes.addEvent (juce::MidiMessage::noteOn (2, 52, 0.5f), 480.0);
    notes.addEvent (juce::MidiMessage::allNotesOff (2), 960.0);
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 0.0);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (7, 8), 0.0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 480.0);

    for (const bool smpte : { false, true })
    {
        juce::MidiFile file;
        if (smpte)
            file.setTicksPerQuarterNote (0xe728);  // 25 frames a second, 40 ticks a frame
        else
            file.setTicksPerQuarterNote (480);
        file.addTrack (tempo);
        file.addTrack (notes);
        juce::MemoryOutputStream out;
        out.writeByte (2);
        FUZZ_CHECK (file.writeTo (out, 1));
        fuzzsupport::writeSeed (folder, smpte ? "smpte" : "two-tracks", out.getData(), out.getDataSize());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const double rate = rates[data[0] & 3];
    juce::MemoryInputStream in (data + 1, size - 1, false);
    juce::MidiFile file;
    if (! file.readFrom (in))
        return 0;

    const auto events = tdr::render::midiEventsInSamples (file, rate);
    for (int i = 1; i < events.getNumEvents(); ++i)
        FUZZ_CHECK (events.getEventTime (i - 1) <= events.getEventTime (i));

    // The events go through the renderer's block loop: a quarter of a second of silence.
    auto& p = fuzzsupport::processor();
    tdr::render::Stream stream;
    stream.tailLength = 12000;
    stream.blockSize = 512;
    stream.midi = &events;
    stream.read = [] (juce::AudioBuffer<float>&, juce::int64, int) { return true; };
    stream.write = [] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + n; ++i)
                FUZZ_CHECK (std::isfinite (block.getSample (ch, i)));
        return true;
    };
    FUZZ_CHECK (tdr::render::runStream (p, stream).isEmpty());
    return 0;
}
