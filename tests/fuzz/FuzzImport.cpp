// Audio files given to the one-shot import. The first byte picks the layer and the file's
// extension (the readers are chosen by it); the rest is the file.
#include "FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Picked by bits 2 and 3 of the selector byte, so the mask with 3 needs exactly four entries, and
// the order has to match the selectors in the seeds.
const char* const extensions[] = { ".wav", ".aif", ".flac", ".ogg" };

juce::MemoryBlock encodeAudio (juce::AudioFormat& format, double rate, int channels, int bits, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    // Channel ch runs at ch + 1 times the base frequency, so no two channels of a seed carry the
    // same signal.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, 0.8f * std::sin (0.2f * (float) (i * (ch + 1))) * std::exp (-0.02f * (float) i));

    // The inner scope destroys the writer, and the stream it owns, before the block is returned.
    // Only then are the file's header and the block's size final.
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned int) channels, bits, {}, 0));
        FUZZ_CHECK (writer != nullptr);
        FUZZ_CHECK (writer->writeFromAudioSampleBuffer (audio, 0, frames));
    }
    return block;
}

void writeSeeds (const char* folder)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Seed
    {
        const char* name;
        juce::AudioFormat& format;
        uint8_t selector;  // layer in the low two bits, extension above them
        double rate;
        int channels, bits, frames;
    };
    const Seed seeds[] = {
        { "wav-16-mono", wav, 0 | (0 << 2), 48000.0, 1, 16, 300 },
        { "wav-24-stereo", wav, 1 | (0 << 2), 44100.0, 2, 24, 200 },
        { "wav-float-4ch", wav, 2 | (0 << 2), 96000.0, 4, 32, 120 },
        { "aiff-16-stereo", aiff, 0 | (1 << 2), 22050.0, 2, 16, 150 },
        { "flac-16-mono", flac, 1 | (2 << 2), 8000.0, 1, 16, 400 },
    };
    for (const auto& seed : seeds)
    {
        const auto audio = encodeAudio (seed.format, seed.rate, seed.channels, seed.bits, seed.frames);
        // Same layout as the fuzz entry reads: one selector byte, then the file. The FLAC seed's
        // selector is 1 | (2 << 2) = 9, which gives layer 1 and extension 2, ".flac".
        juce::MemoryBlock input (&seed.selector, 1);
        input.append (audio.getData(), audio.getSize());
        fuzzsupport::writeSeed (folder, seed.name, input.getData(), input.getSize());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Without a selector byte there is nothing to read at data[0], and size - 1 would wrap round.
    if (size < 1)
        return 0;
    auto& p = fuzzsupport::processor();
    const int layer = data[0] & 3;  // 3 is no layer
    const auto file = fuzzsupport::writeInput (juce::String ("input") + extensions[(data[0] >> 2) & 3], data + 1, size - 1);

    const auto message = p.importSample (layer, file);
    // An empty message means the import succeeded. Layer 3 has to come back with an error text,
    // since the layer indexes userSamples below.
    if (message.isEmpty())
    {
        // An accepted one-shot is conditioned, plays, and survives a save and restore.
        const auto* sample = p.userSamples[(size_t) layer].load();
        FUZZ_CHECK (sample != nullptr && sample->frames() >= 2 && sample->left.size() == sample->right.size());
        // The extra 1.0e-6 leaves room for float rounding at the 0.6 limit.
        for (const auto* channel : { &sample->left, &sample->right })
            for (float x : *channel)
                FUZZ_CHECK (std::isfinite (x) && std::abs (x) <= 0.6f + 1.0e-6f);
        fuzzsupport::playBriefly (p);

        juce::MemoryBlock state;
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        // The slot is loaded again because the restore may have put another object there. Only its
        // presence is checked, not its contents.
        FUZZ_CHECK (p.userSamples[(size_t) layer].load() != nullptr);
    }
    // Runs after refused files too: a failed import must also leave the processor sound.
    fuzzsupport::checkProcessor (p);
    return 0;
}
