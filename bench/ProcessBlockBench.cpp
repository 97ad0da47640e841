#include "BenchSettings.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
using bench::sampleRate;

enum Path { layerPath = 1, classicPath = 0 };

void reportRealtime (benchmark::State& state, int blockSize)
{
    const auto samples = (double) state.iterations() * blockSize;
    state.counters["x_realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

// Times the callback on one second of input that hits every 250 ms, fed block by block in a loop.
void timeOnBusyInput (benchmark::State& state, TindralProcessor& processor, int blockSize, const juce::MidiBuffer& midi = {})
{
    const auto input = bench::hitsEveryQuarterSecond();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer blockMidi (midi);
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > input.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, position, blockSize);
        position += blockSize;
        processor.processBlock (buffer, blockMidi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealtime (state, blockSize);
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
    bench::configure (processor, layerMode);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    for (int i = 0; i < controllers; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + i % 100, i % 128), i * blockSize / controllers);
    timeOnBusyInput (state, processor, blockSize, midi);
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
    bench::configure (processor, layerMode);
    processor.setParameterValue ("distance", 100.0f);  // the longest echoes
    for (int layer = 1; layer <= 3; ++layer)
        processor.setParameterValue ("l" + juce::String (layer) + "distance", 100.0f);
    processor.prepareToPlay (sampleRate, blockSize);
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
    reportRealtime (state, blockSize);
}

// The fixed cost of an instance: a new instance's settings on the busy input, with every layer
// switched off.
void layersOff (benchmark::State& state)
{
    constexpr int blockSize = 512;
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    for (const auto* id : { "l1on", "l2on", "l3on" })
        processor.setParameterValue (id, 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    timeOnBusyInput (state, processor, blockSize);
}

// A track between its hits: the layers on, but silent for a while and their envelopes finished.
// Settings 0 are a new instance's (the default output chain), 1 the layer path's benchmark.
void layersSilent (benchmark::State& state)
{
    constexpr int blockSize = 512;
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    if (state.range (0) == 1)
        bench::configure (processor, true);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = bench::hitsEveryQuarterSecond();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, start, blockSize);
        processor.processBlock (buffer, midi);
    }
    for (int block = 0; block < 10 * (int) sampleRate / blockSize; ++block)  // ten seconds of silence
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealtime (state, blockSize);
}

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Sixteen instances in one process, sharing the sound library, each playing the layer path's
// benchmark in turn on the same input. "x_realtime" is for all sixteen together: above 1 they
// keep up on one core. "bytes_per_instance" is the heap each adds beyond the library.
void manyInstances (benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr int count = 16;
    const TindralProcessor first { TindralProcessor::UserFiles {} };  // builds the shared library
    const auto before = heapInUse();
    std::vector<std::unique_ptr<TindralProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<TindralProcessor> (TindralProcessor::UserFiles {}));
        bench::configure (*processors.back(), true);
        processors.back()->prepareToPlay (sampleRate, blockSize);
    }
    const auto perInstance = (double) (heapInUse() - before) / count;

    const auto input = bench::hitsEveryQuarterSecond();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > input.getNumSamples())
            position = 0;
        for (auto& processor : processors)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, position, blockSize);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        position += blockSize;
    }
    reportRealtime (state, blockSize);
    state.counters["bytes_per_instance"] = perInstance;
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

BENCHMARK (layersOff);
BENCHMARK (layersSilent)->ArgName ("benchSettings")->DenseRange (0, 1);
BENCHMARK (manyInstances);
