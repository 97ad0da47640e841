// Per-sample cost of the engine's building blocks: the two hit detectors with their output chains,
// and the synth voice for each of its 32 types. Each case runs blocks of 512 samples and reports
// samples per second and the cost of one sample in nanoseconds.
#include "dsp/engine/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Two seconds of drum-like input: a decaying 180 Hz stroke every quarter second over quiet noise.
std::vector<float> drumInput()
{
    std::vector<float> x ((size_t) (2.0 * sampleRate));
    juce::Random random (3);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) (i % 12000) / sampleRate;
        x[i] = (float) (0.8 * std::exp (-t / 0.06) * std::sin (2.0 * M_PI * 180.0 * t))
               + 0.001f * (2.0f * random.nextFloat() - 1.0f);
    }
    return x;
}

void reportPerSample (benchmark::State& state)
{
    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["time_per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Fixture
{
    Fixture() { engine.prepare (sampleRate, blockSize); }

    tdr::Engine engine;
    tdr::Params params;
    std::vector<float> input = drumInput();
    size_t position = 0;

    const float* nextBlock() noexcept
    {
        if (position + blockSize > input.size())
            position = 0;
        const float* block = input.data() + position;
        position += blockSize;
        return block;
    }
};

void classicDetectorAndChain (benchmark::State& state)
{
    Fixture f;
    f.params.compOn = f.params.clipOn = true;
    for (auto _ : state)
    {
        const float* in = f.nextBlock();
        const auto detector = f.engine.classicDetectorSetup (f.params);
        auto chain = f.engine.beginOutputChain (f.params, false);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto d = f.engine.detectClassic (in[i], in[i], detector);
            float l = in[i] * (1.0f + 0.3f * d.follow), r = l;
            f.engine.runOutputChain (chain, in[i], in[i], l, r, l - in[i], r - in[i], 1.0f, f.engine.gateOpen);
            benchmark::DoNotOptimize (l);
        }
        f.engine.endOutputChain (chain);
    }
    reportPerSample (state);
}
BENCHMARK (classicDetectorAndChain);

void layerDetectorAndFullChain (benchmark::State& state)
{
    Fixture f;
    f.params.satOn = f.params.compOn = f.params.clipOn = f.params.limitOn = true;
    f.params.ghostGate = 50.0f;
    for (auto _ : state)
    {
        const float* in = f.nextBlock();
        const auto detector = f.engine.layerDetectorSetup (f.params);
        auto chain = f.engine.beginOutputChain (f.params, true);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto d = f.engine.detectLayer (in[i], in[i], i == 0, detector);
            float l = in[i] + 0.3f * d.heldRms, r = l;
            f.engine.runOutputChain (chain, in[i], in[i], l, r, l - in[i], r - in[i], 1.0f, f.engine.gateOpen);
            benchmark::DoNotOptimize (l);
        }
        f.engine.endOutputChain (chain);
    }
    reportPerSample (state);
}
BENCHMARK (layerDetectorAndFullChain);

// One voice of the given type, gliding to a new note every block and restarting every 24 blocks.
void synthVoice (benchmark::State& state)
{
    Fixture f;
    const int type = (int) state.range (0);
    auto& layer = f.engine.layers[0];
    int note = 0;
    for (auto _ : state)
    {
        const float freq = 110.0f * std::pow (2.0f, (float) (note++ % 24) / 12.0f);
        for (int i = 0; i < blockSize; ++i)
        {
            const bool start = i == 0 && note % 24 == 1;
            if (start)
                layer.noteSamples = 0;
            float right = 0.0f;
            const float left = f.engine.synth (layer, type, freq, right, start);
            ++layer.noteSamples;
            benchmark::DoNotOptimize (left);
            benchmark::DoNotOptimize (right);
        }
    }
    reportPerSample (state);
}
BENCHMARK (synthVoice)->DenseRange (0, 31);

} // namespace
