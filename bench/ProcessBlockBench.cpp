#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchSampleRate = 48000.0;

// Cost of one audio callback at 48 kHz. "x_realtime" is seconds of audio processed per second of
// CPU time: above 1 the callback keeps up with a real-time stream on one core.
void processBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    TindralProcessor processor;
    processor.prepareToPlay (benchSampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["x_realtime"] = benchmark::Counter (samples / benchSampleRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlock)->Arg (64)->Arg (512)->Arg (2048);
