#include "dsp/library/HitSynthesis.h"
#include "dsp/library/SoundBank.h"

#include <benchmark/benchmark.h>

namespace
{
// The whole library build, as the first plug-in instance runs it inside its construction (and so
// inside a host's plug-in scan): every texture loop and hit variant, including the allocations.
void buildBank (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::array<std::array<std::vector<float>, 2>, tdr::numTextures> loops;
        std::array<std::vector<float>, tdr::numTextures> hits;

        for (int row = 0; row < tdr::numTextures; ++row)
            tdr::synthesis::renderRow (row, loops[(size_t) row], hits[(size_t) row]);

        benchmark::DoNotOptimize (hits.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (buildBank)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// The two kinds of work separately, to see where the build's time goes.
void renderTextures (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<float> left, right;
        for (int row = 0; row < tdr::numTextures; ++row)
            if (tdr::textures[(size_t) row].isTexture())
                tdr::synthesis::renderTexture (row, left, right);
        benchmark::DoNotOptimize (left.data());
    }
}
BENCHMARK (renderTextures)->Unit (benchmark::kMillisecond);

void renderHits (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<float> hit;
        for (int row = 0; row < tdr::numTextures; ++row)
            if (tdr::textures[(size_t) row].hit)
                tdr::synthesis::renderHitRow (row, hit);
        benchmark::DoNotOptimize (hit.data());
    }
}
BENCHMARK (renderHits)->Unit (benchmark::kMillisecond);
} // namespace
