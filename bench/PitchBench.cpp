// The pitch trackers' cost per second of 48 kHz audio, at their most expensive settings: the
// classic tracker with the layers' 64-sample hop, and the glide and note trackers searching the
// widest range (30..2000 Hz) on a signal loud enough to pass their level gate.
#include "dsp/engine/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 240;  // 200 blocks per second

// One second of a harmonic-rich 110 Hz tone.
std::vector<float> testSignal()
{
    std::vector<float> x ((size_t) sampleRate);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (int k = 1; k <= 30; ++k)
            sum += std::sin (2.0 * 3.141592653589793 * 110.0 * k * (double) n / sampleRate) / k;
        x[n] = (float) (0.3 * sum);
    }
    return x;
}

std::unique_ptr<tdr::Engine> preparedEngine()
{
    auto engine = std::make_unique<tdr::Engine>();
    engine->prepare (sampleRate, blockSize);
    return engine;
}

// The detector's view of a loud, sustained note: the gates pass and the tail hold never applies.
void holdLoud (tdr::Engine& e)
{
    e.fastEnv = e.peakSinceHit = 0.5f;
    e.samplesSinceHit = 1 << 20;
}

void classicForLayers (benchmark::State& state)
{
    const auto x = testSignal();
    auto engine = preparedEngine();
    for (auto _ : state)
    {
        for (size_t start = 0; start < x.size(); start += blockSize)
        {
            holdLoud (*engine);
            engine->trackPitch (x.data() + start, x.data() + start, blockSize, true);
        }
        benchmark::DoNotOptimize (engine->trackedPitch);
    }
    state.SetLabel ("per second of audio");
}
BENCHMARK (classicForLayers)->Unit (benchmark::kMicrosecond);

void widestRange (benchmark::State& state, int pitchMode)
{
    const auto x = testSignal();
    auto engine = preparedEngine();
    tdr::Params params;
    params.layerMode = true;
    params.pitchMode = pitchMode;
    params.pitchLow = 30.0f;
    params.pitchHigh = 2000.0f;
    for (auto _ : state)
    {
        for (size_t start = 0; start < x.size(); start += blockSize)
        {
            holdLoud (*engine);
            engine->trackPitchV2 (x.data() + start, x.data() + start, blockSize, params);
        }
        benchmark::DoNotOptimize (engine->trackedPitch);
    }
    state.SetLabel ("per second of audio");
}

void glideWidestRange (benchmark::State& state) { widestRange (state, 1); }
BENCHMARK (glideWidestRange)->Unit (benchmark::kMicrosecond);

void notesWidestRange (benchmark::State& state) { widestRange (state, 2); }
BENCHMARK (notesWidestRange)->Unit (benchmark::kMicrosecond);
} // namespace
