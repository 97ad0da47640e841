#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchSampleRate = 48000.0;

enum Path { layerPath = 1, classicPath = 0 };

// Classic path: a texture, a hit and a synth row. Layer path: a synth following the NOTES
// tracker, a hit and a user one-shot, with the whole output chain on.
void configure (TindralProcessor& processor, bool layerMode)
{
    if (layerMode)
    {
        auto oneShot = std::make_unique<tdr::UserSample>();
        for (int i = 0; i < 24000; ++i)
        {
            const float x = 0.3f * std::sin (0.05f * (float) i) * std::exp (-(float) i / 4000.0f);
            oneShot->left.push_back (x);
            oneShot->right.push_back (x);
        }
        processor.installSample (2, std::move (oneShot));
        for (const auto& [id, value] : { std::pair { "l1on", 1.0f }, { "l1tex", 25.0f }, { "l1track", 1.0f }, { "l2on", 1.0f },
                                         { "l2tex", 32.0f }, { "l3on", 1.0f }, { "l3user", 1.0f }, { "pitchMode", 2.0f },
                                         { "satOn", 1.0f }, { "compOn", 1.0f }, { "clipOn", 1.0f }, { "limitOn", 1.0f } })
            processor.setParameterValue (id, value);
    }
    else
    {
        for (const auto& [id, value] : { std::pair { "l1on", 1.0f }, { "l1tex", 0.0f }, { "l2on", 1.0f }, { "l2tex", 32.0f },
                                         { "l3on", 1.0f }, { "l3tex", 25.0f }, { "layerMode", 0.0f } })
            processor.setParameterValue (id, value);
    }
}

// The audio callback at 48 kHz with all three layers playing on input that hits every 250 ms.
// "x_realtime" is seconds of audio processed per second of CPU time: above 1 the callback keeps up
// on one core. A third argument adds that many controller messages to every block (a burst of
// automation by MIDI).
void processBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool layerMode = state.range (1) == layerPath;
    const int controllers = state.range (2);

    TindralProcessor processor { TindralProcessor::UserFiles {} };
    configure (processor, layerMode);
    processor.prepareToPlay (benchSampleRate, blockSize);

    // One second of input, fed block by block in a loop.
    juce::AudioBuffer<float> input (2, 48000);
    juce::Random random (3);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float hit = (i % 12000) < 2400 ? std::exp (-(float) (i % 12000) / 500.0f) : 0.0f;
        const float x = 0.6f * hit * (random.nextFloat() * 2.0f - 1.0f) + 0.2f * std::sin (0.03f * (float) i);
        input.setSample (0, i, x);
        input.setSample (1, i, x);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < controllers; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + i % 100, i % 128), i * blockSize / controllers);
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > input.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, position, blockSize);
        position += blockSize;
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["x_realtime"] = benchmark::Counter (samples / benchSampleRate, benchmark::Counter::kIsRate);
}

// The silence after loud hits, block by block, as processBlock's "block:512" case does it busy.
// Filters, echoes and envelopes decay towards zero there and, unless subnormal numbers are
// flushed, spend minutes in the range where each operation costs many times the usual. "flushed"
// runs the real audio callback (which flushes them); without it the engine runs bare, to show
// what the flush protects against. The timed run is a minute or more of silence.
void silentTail (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const bool layerMode = state.range (0) == layerPath;
    const bool flushed = state.range (1) != 0;

    TindralProcessor processor { TindralProcessor::UserFiles {} };
    configure (processor, layerMode);
    processor.setParameterValue ("distance", 100.0f);  // the longest echoes
    for (int layer = 1; layer <= 3; ++layer)
        processor.setParameterValue ("l" + juce::String (layer) + "distance", 100.0f);
    processor.prepareToPlay (benchSampleRate, blockSize);
    const auto params = processor.readParams();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto run = [&]
    {
        if (flushed)
            processor.processBlock (buffer, midi);
        else
            processor.engine.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize, params);
    };

    // Two seconds of full-scale hits.
    for (int block = 0; block < 188; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = (block * blockSize + i) % 6000 < 300 ? (i % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        run();
    }

    for (auto _ : state)
    {
        buffer.clear();
        run();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["x_realtime"] = benchmark::Counter (samples / benchSampleRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "block", "layerPath", "controllers" })
    ->ArgsProduct ({ { 64, 512 }, { classicPath, layerPath }, { 0 } })
    ->Args ({ 512, layerPath, 512 });

BENCHMARK (silentTail)
    ->ArgNames ({ "layerPath", "flushed" })
    ->ArgsProduct ({ { classicPath, layerPath }, { 1, 0 } })
    ->Iterations (6000);  // 64 s of silence
