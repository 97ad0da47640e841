/*
 * Gives tests a temporary folder and a WAV round trip: a synthetic signal is written to disk, and
 * files are decoded back to float samples or fetched as raw bytes for comparison. The folder lives
 * as long as its object, so files must be read before that goes out of scope. Write failures are
 * raised as gtest assertions, while read failures come back as empty results the test must check.
 */
#pragma once

// Files for the renderer's tests: a scratch folder, audio written and read back.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tdr::render::test
{

// A scratch folder under the system temp folder, removed with everything in it.
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tindral-render-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }

    ~ScratchFolder()
    {
        // Clears read-only flags all the way down first, since a test may have left entries that
        // would otherwise block deletion.
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            result.add (entry.getFile().getFileName());
        // Directory iteration order depends on the file system, so sorting makes the list
        // comparable with a fixed one.
        result.sort (false);
        return result;
    }

    juce::File folder;
};

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // FileOutputStream appends to an existing file, so old content must go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream only once creation succeeded; releasing earlier would leak it on
    // failure.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// A tone with a click every 0.1 s, so there is something to hit on.
inline void writeWav (const juce::File& file, double rate, int channels, int numSamples, int bits)
{
    juce::AudioBuffer<float> audio (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / rate;
            // Each click lasts 2 ms: at 48000 Hz the first covers samples 0 to 95.
            const bool click = std::fmod (t, 0.1) < 0.002;
            // Channel 0 is 220 Hz and channel 1 is 330 Hz, so swapped channels show. The peak
            // stays within 0.3 + 0.5 = 0.8, below clipping.
            audio.setSample (ch, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t) + (click ? 0.5 : 0.0)));
        }
    writeAudio (file, audio, rate, bits);
}

// A rate of 0 with an empty buffer means the file could not be decoded.
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    unsigned int bits = 0;
};

inline Decoded readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Decoded result;
    if (reader == nullptr)
        return result;
    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.rate = reader->sampleRate;
    result.bits = reader->bitsPerSample;
    return result;
}

inline juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

} // namespace tdr::render::test
