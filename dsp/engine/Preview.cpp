/*
 * Fills a vector of points with the waveform shown for one library row. renderPreview zeroes the
 * output, clamps the row and branches on the table's synth flag: synth rows run a temporary Engine
 * sample by sample, while other rows are picked out of the shared SoundBank. Both helpers rely on
 * the output already holding n zeros.
 */
#include "dsp/engine/Preview.h"

#include "dsp/library/LibraryTable.h"
#include "dsp/engine/Engine.h"
#include "dsp/library/SoundBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tdr
{
namespace
{
constexpr double previewRate = 48000.0;
constexpr float previewHz = 110.0f;
constexpr int hitPreviewSpan = 24000;      // 0.5 s
constexpr int texturePreviewSpan = 48000;  // 1 s

void renderSynthPreview (int row, std::vector<float>& out, int n)
{
    auto engine = std::make_unique<Engine>();  // large: kept off the stack
    engine->prepare (previewRate, 512);
    auto& layer = engine->layers[0];
    layer.synthFreq = previewHz;  // starts on pitch, no glide

    const int type = synthType (row);
    for (int i = 0; i < n; ++i)
    {
        float right = 0.0f;
        const float v = engine->synth (layer, type, previewHz, right, i == 0);
        ++layer.noteSamples;
        // The points are consecutive samples, so at 48000 Hz one 110 Hz cycle spans about 436 of
        // them. The fade ends near exp (-2.5), about 0.08, for whatever n is asked.
        out[(size_t) i] = 3.0f * v * std::exp (-2.5f * (float) i / (float) n);
    }
}

void renderBankPreview (int row, std::vector<float>& out, int n)
{
    const auto bank = SoundBank::get();
    const bool hit = textures[(size_t) row].hit;
    const auto& source = hit ? bank->hits[(size_t) row] : bank->loops[(size_t) row][0];
    const std::int64_t span = std::min<std::int64_t> (hit ? hitPreviewSpan : texturePreviewSpan, (std::int64_t) source.size());
    // An empty source leaves the zeros from renderPreview in place, a flat line.
    if (span <= 0)
        return;

    // The tiny floor keeps the division below defined when the source is silent.
    float largest = 0.000001f;
    for (int i = 0; i < n; ++i)
    {
        // With span 24000 and n 240 this takes every 100th sample; the product is formed in 64
        // bits so that it can't overflow an int.
        out[(size_t) i] = source[(size_t) ((std::int64_t) i * span / n)];
        largest = std::max (largest, std::abs (out[(size_t) i]));
    }
    for (auto& x : out)
        x /= largest;
}
} // namespace

void renderPreview (int row, std::vector<float>& out, int n)
{
    out.assign ((size_t) std::max (n, 0), 0.0f);
    if (n <= 0)
        return;

    row = clampRow (row);
    if (textures[(size_t) row].synth)
        renderSynthPreview (row, out, n);
    else
        renderBankPreview (row, out, n);
}
} // namespace tdr
