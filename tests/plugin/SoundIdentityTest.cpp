// The sound of every factory preset and of the benchmark settings, each figure pinned to a
// millionth of itself: the loudness of each eighth of a render that plays the drum loop, lets the
// layers fall silent and plays it again. Work meant only to make the engine faster must leave
// these figures where they are; an intended change of sound updates them deliberately. Run with
// TINDRAL_PRINT_SOUND_IDENTITY=1 to print fresh figures for this table.
#include "DrumLoop.h"
#include "bench/BenchSettings.h"
#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace
{
constexpr int segments = 8;
constexpr int benchClassic = -1, benchLayer = -2;  // the benchmark's settings instead of a preset

struct Identity
{
    int preset;  // a factory preset, or one of the benchmark settings
    double rate;
    int blockSize;
    std::array<double, segments> loudness;
};

// The drum loop, 1.5 s of silence and the drum loop again, at any rate.
juce::AudioBuffer<float> material()
{
    const auto drums = testaudio::drumLoop();
    const int gap = 72000;
    juce::AudioBuffer<float> audio (2, 2 * drums.getNumSamples() + gap);
    audio.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        audio.copyFrom (ch, 0, drums, ch, 0, drums.getNumSamples());
        audio.copyFrom (ch, drums.getNumSamples() + gap, drums, ch, 0, drums.getNumSamples());
    }
    return audio;
}

std::array<double, segments> render (int preset, double rate, int blockSize)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    if (preset >= 0)
        processor.loadPreset (preset);
    else
        bench::configure (processor, preset == benchLayer);
    processor.prepareToPlay (rate, blockSize);

    auto audio = material();
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, audio.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    std::array<double, segments> loudness {};
    const int length = audio.getNumSamples() / segments;
    for (int s = 0; s < segments; ++s)
    {
        double power = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = s * length; i < (s + 1) * length; ++i)
                power += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
        loudness[(size_t) s] = std::sqrt (power / length);
    }
    return loudness;
}

// Every preset at 48 kHz in blocks of 512; the benchmark settings and a few presets of each kind
// also at other rates and at block sizes that split the engine's chunks differently.
std::vector<std::tuple<int, double, int>> renders()
{
    std::vector<std::tuple<int, double, int>> all;
    for (int preset = 0; preset < tdr::numPresets; ++preset)
        all.emplace_back (preset, 48000.0, 512);
    for (const auto& [rate, blockSize] : { std::pair { 44100.0, 64 }, { 96000.0, 1000 } })
        for (const int preset : { benchClassic, benchLayer, 0, 28, 35, 72 })
            all.emplace_back (preset, rate, blockSize);
    all.emplace_back (benchClassic, 48000.0, 512);
    all.emplace_back (benchLayer, 48000.0, 512);
    return all;
}

const Identity identities[] = {
#include "SoundIdentityTable.inc"
};
} // namespace

TEST (SoundIdentity, EveryPresetAndTheBenchmarkSettingsSoundAsStored)
{
    if (std::getenv ("TINDRAL_PRINT_SOUND_IDENTITY") != nullptr)
    {
        for (const auto& [preset, rate, blockSize] : renders())
        {
            const auto loudness = render (preset, rate, blockSize);
            std::printf ("    { %d, %.0f, %d, { ", preset, rate, blockSize);
            for (size_t s = 0; s < loudness.size(); ++s)
                std::printf ("%s%.9g", s == 0 ? "" : ", ", loudness[s]);
            std::printf (" } },\n");
        }
        return;
    }

    // Each segment to a millionth of its own level, so the quiet ones, where the layers fall
    // silent, are held as closely as the loud ones. Below 1e-17 lies what effect chains coming to
    // rest may move. The figures come from GCC's build on Linux: another compiler (clang's
    // sanitizer builds) or C runtime (Windows) rounds differently in the last digits, which over a
    // render moves a figure by up to four millionths of itself, so there each is held to twenty.
#if defined(_WIN32) || defined(__clang__)
    constexpr double relativeTolerance = 2e-5;
#else
    constexpr double relativeTolerance = 1e-6;
#endif
    ASSERT_EQ (std::size (identities), renders().size());
    for (const auto& stored : identities)
    {
        const auto loudness = render (stored.preset, stored.rate, stored.blockSize);
        for (int s = 0; s < segments; ++s)
            EXPECT_NEAR (loudness[(size_t) s], stored.loudness[(size_t) s], std::max (relativeTolerance * stored.loudness[(size_t) s], 1e-17))
                << "preset " << stored.preset << " at " << stored.rate << " Hz in blocks of " << stored.blockSize << ", segment " << s;
    }
}
