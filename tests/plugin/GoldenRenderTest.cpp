// Golden renders: fixed presets on a fixed drum loop, compared with stored loudness figures, so
// a change of sound is always a deliberate, reviewed update. Run with TINDRAL_PRINT_GOLDEN=1 to
// print fresh figures for this table. Below them, every factory preset is checked for sound and
// safety on a drum loop and a melody.
#include "DrumLoop.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int segments = 10;
// Ten segments of 4800 samples cover the first 48000 samples, one second at `rate`, so the drum
// loop must be at least that long.
constexpr int segmentLength = 4800;  // 100 ms

// Plays the drum loop through a fresh processor, so no tail or detector state carries over from
// another render, and returns one loudness figure per segment. The layer mode is set after the
// preset, because loading a preset sets layerMode itself.
std::array<float, segments> render (int preset, bool layerMode)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.loadPreset (preset);
    processor.setParameterValue ("layerMode", layerMode ? 1.0f : 0.0f);
    processor.prepareToPlay (rate, blockSize);

    auto audio = testaudio::drumLoop();
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter than blockSize; this keeps it inside the buffer.
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        // The block refers to the loop's own channel memory, so processing happens in place and
        // the figures below measure the output.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (block, midi);
    }

    // hypot joins the two channels' RMS values as sqrt(L² + R²), so a change in either channel
    // moves the figure: 0.3 and 0.4 give 0.5.
    std::array<float, segments> loudness {};
    for (int s = 0; s < segments; ++s)
        loudness[(size_t) s] = std::hypot (audio.getRMSLevel (0, s * segmentLength, segmentLength),
                                           audio.getRMSLevel (1, s * segmentLength, segmentLength));
    return loudness;
}

// One stored render: the preset and mode to replay and the loudness each segment must show. The
// figures belong to the current rate, block size and segment length, so changing one of those
// constants calls for printing the table again.
struct Golden
{
    int preset;
    bool layerMode;
    std::array<float, segments> loudness;
};

const Golden goldens[] = {
    { 1, true, { 0.42805f, 0.241443f, 0.382711f, 0.303744f, 0.166656f, 0.431645f, 0.24026f, 0.369699f, 0.283213f, 0.153532f } },
    { 29, true, { 0.424073f, 0.252226f, 0.391353f, 0.298127f, 0.14232f, 0.425665f, 0.278319f, 0.375535f, 0.28243f, 0.155834f } },
    { 36, true, { 0.489514f, 0.358653f, 0.42395f, 0.311138f, 0.203765f, 0.430878f, 0.287302f, 0.385391f, 0.296143f, 0.19583f } },
    { 73, true, { 0.451639f, 0.249606f, 0.432678f, 0.289778f, 0.173206f, 0.400522f, 0.236625f, 0.382954f, 0.276206f, 0.15966f } },
    { 1, false, { 0.423437f, 0.245476f, 0.378321f, 0.292789f, 0.17022f, 0.42311f, 0.237991f, 0.371237f, 0.28274f, 0.157667f } },
    { 29, false, { 0.428928f, 0.250171f, 0.382695f, 0.29254f, 0.146404f, 0.42295f, 0.284692f, 0.374194f, 0.278884f, 0.16669f } },
    { 36, false, { 0.523154f, 0.374148f, 0.437073f, 0.331009f, 0.219422f, 0.436643f, 0.293119f, 0.385003f, 0.298975f, 0.216835f } },
};
} // namespace

TEST (GoldenRender, PresetsOnTheDrumLoopSoundAsStored)
{
    // Only the variable's presence counts, so even a value of 0 switches to printing.
    const bool print = std::getenv ("TINDRAL_PRINT_GOLDEN") != nullptr;
    for (const auto& golden : goldens)
    {
        const auto loudness = render (golden.preset, golden.layerMode);
        if (print)
        {
            // Printed in the form of a `goldens` row, with six significant digits, so the output
            // can be pasted into the table.
            std::printf ("    { %d, %s, { ", golden.preset, golden.layerMode ? "true" : "false");
            for (size_t s = 0; s < loudness.size(); ++s)
                std::printf ("%s%.6gf", s == 0 ? "" : ", ", loudness[s]);
            std::printf (" } },\n");
            // A printing run compares nothing, so its passing says nothing about the sound.
            continue;
        }
        // The tolerance is 0.1 % of the stored figure plus a small fixed part that keeps quiet
        // segments from becoming too strict: for 0.42805 it is about 0.00053.
        for (int s = 0; s < segments; ++s)
            EXPECT_NEAR (loudness[(size_t) s], golden.loudness[(size_t) s], 1e-4f + 1e-3f * golden.loudness[(size_t) s])
                << "preset " << golden.preset << (golden.layerMode ? " layer" : " classic") << " segment " << s;
    }
}

TEST (ClassicMode, LayersAnswerTheDrumLoopAtEveryRate)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        TindralProcessor processor { TindralProcessor::UserFiles {} };
        processor.loadPreset (36);  // a hit on layer 1 and a synth row on layer 3
        processor.setParameterValue ("layerMode", 0.0f);
        processor.setParameterValue ("delta", 1.0f);  // hear only what the layers add
        processor.prepareToPlay (sampleRate, blockSize);

        // The same samples are used at every rate, so the hits stay at the same sample positions
        // and only their timing in seconds changes.
        auto audio = testaudio::drumLoop();
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, audio.getNumSamples() - start));
            processor.processBlock (block, midi);
        }
        EXPECT_LT (audio.getMagnitude (0, 300), 1e-6f);  // nothing before the first hit at sample 300
        // Hits lie 6000 samples apart from sample 300, and each window covers the 2400 samples
        // after one; the last runs from 42300 to 44700.
        for (int beat = 0; beat < 8; ++beat)
            EXPECT_GT (audio.getRMSLevel (0, beat * 6000 + 300, 2400), 0.01f) << "beat " << beat;
    }
}

namespace
{
// A short melodic line: four plucked notes of a sine with a little saw, each with its own onset
// and dying away far enough for the tail-triggered presets.
juce::AudioBuffer<float> melody (int length)
{
    juce::AudioBuffer<float> line (2, length);
    line.clear();
    const float notes[] = { 220.0f, 277.18f, 329.63f, 440.0f };
    const int noteLength = length / 4;
    for (int n = 0; n < 4; ++n)
    {
        double phase = 0.0;
        // The last 480 samples of each note's slot keep the zeros from clear(), which leaves a 10
        // ms gap before the next onset.
        for (int i = 0; i < noteLength - 480; ++i)
        {
            phase += notes[n] / rate;
            // Wrapping the phase to 0..1 lets both the sine and the saw be read from it, and keeps
            // it precise when cast to float.
            phase -= std::floor (phase);
            const float wave = 0.8f * std::sin (6.2831853f * (float) phase) + 0.2f * (2.0f * (float) phase - 1.0f);
            // A 96-sample (2 ms) rise, then a decay by a factor of e every 1500 samples; with
            // 6000-sample notes about 2.5 % is left where the note is cut.
            const float envelope = std::min (1.0f, (float) i / 96.0f) * std::exp (-(float) i / 1500.0f);
            for (int ch = 0; ch < 2; ++ch)
                line.setSample (ch, n * noteLength + i, 0.6f * envelope * wave);
        }
    }
    return line;
}

struct PresetRender
{
    juce::AudioBuffer<float> audio;
    bool addsLayers = false;  // a layer is on and the shadow amount lets it through
};

// Plays `input` through factory preset `preset` in its default layer mode, with some parameters
// changed after loading it.
PresetRender renderPreset (int preset, const juce::AudioBuffer<float>& input, std::initializer_list<std::pair<const char*, float>> changes)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.loadPreset (preset);
    // Applied after the load, which would otherwise switch limitOn back off.
    for (const auto& [id, value] : changes)
        processor.setParameterValue (id, value);
    processor.prepareToPlay (rate, blockSize);

    // Starts as a copy of the input, so processing in place leaves the shared input intact for the
    // next render.
    PresetRender out { input, false };
    const auto params = processor.readParams();
    // Read from the final parameters, so it tells whether this render may be expected to sound
    // when only the layers are heard.
    for (const auto& layer : params.layers)
        out.addsLayers = out.addsLayers || (layer.on && params.shadow > 0.0f);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (out.audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, out.audio.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    return out;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST (LayerMode, EveryFactoryPresetSoundsAndRespectsTheLimiter)
{
    constexpr int length = 24000;  // 0.5 s
    const auto loop = testaudio::drumLoop();
    juce::AudioBuffer<float> drums (2, length);
    for (int ch = 0; ch < 2; ++ch)
        drums.copyFrom (ch, 0, loop, ch, 0, length);
    const struct { const char* name; juce::AudioBuffer<float> audio; int firstOnset; } inputs[] = {
        { "drums", drums, 300 },
        { "melody", melody (length), 0 },
    };
    // The limiter ceiling of -1 dB as a linear peak, about 0.891, with a tiny allowance for
    // rounding.
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f) + 1e-6f;

    for (int preset = 0; preset < 76; ++preset)
        for (const auto& input : inputs)
        {
            SCOPED_TRACE (testing::Message() << "preset " << preset << " on " << input.name);
            const auto plain = renderPreset (preset, input.audio, {});
            EXPECT_TRUE (allFinite (plain.audio));

            const auto wet = renderPreset (preset, input.audio, { { "delta", 1.0f } });
            EXPECT_TRUE (allFinite (wet.audio));
            // A preset that adds nothing, such as preset 0 with its shadow at 0, is rightly silent
            // with delta on.
            if (wet.addsLayers)
            {
                const int tail = length - input.firstOnset;
                // The louder channel counts, so a layer that sits mostly on one side still passes.
                const float level = std::max (wet.audio.getRMSLevel (0, input.firstOnset, tail), wet.audio.getRMSLevel (1, input.firstOnset, tail));
                EXPECT_GT (level, 1e-3f);
            }

            const auto limited = renderPreset (preset, input.audio, { { "limitOn", 1.0f }, { "limitCeil", -1.0f } });
            EXPECT_TRUE (allFinite (limited.audio));
            // getMagnitude without a channel takes the peak over both channels.
            EXPECT_LE (limited.audio.getMagnitude (0, length), ceiling);
        }
}
