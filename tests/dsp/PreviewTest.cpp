#include "dsp/library/LibraryTable.h"
#include "dsp/engine/Preview.h"
#include "dsp/library/SoundBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
float largestMagnitude (const std::vector<float>& v, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (v[i]));
    return m;
}
} // namespace

TEST (Preview, RowsOutsideTheLibraryAreClamped)
{
    std::vector<float> low, first, high, last;
    tdr::renderPreview (-5, low, 256);
    tdr::renderPreview (0, first, 256);
    tdr::renderPreview (300, high, 256);
    tdr::renderPreview (tdr::numTextures - 1, last, 256);
    EXPECT_EQ (low, first);
    EXPECT_EQ (high, last);

    std::vector<float> none { 1.0f };
    tdr::renderPreview (3, none, 0);
    EXPECT_TRUE (none.empty());
}

TEST (Preview, RenderedRowsAreNormalisedPointSamples)
{
    for (const int row : { 0, 12, 40, 100 })
    {
        ASSERT_FALSE (tdr::textures[(size_t) row].synth);
        std::vector<float> points;
        tdr::renderPreview (row, points, 2048);
        ASSERT_EQ (points.size(), 2048u);
        EXPECT_NEAR (largestMagnitude (points, 0, points.size()), 1.0f, 1e-6f) << row;

        // Point i is the source's sample at i / 2048 of the preview's span (half a second of a
        // hit, a second of a texture), all scaled by one gain.
        const auto bank = tdr::SoundBank::get();
        const auto& info = tdr::textures[(size_t) row];
        const auto& source = info.hit ? bank->hits[(size_t) row] : bank->loops[(size_t) row][0];
        const auto span = std::min<std::int64_t> (info.hit ? 24000 : 48000, (std::int64_t) source.size());
        float gain = 0.0f;
        for (size_t i = 0; i < points.size(); ++i)
            gain = std::max (gain, std::abs (source[(size_t) ((std::int64_t) i * span / 2048)]));
        ASSERT_GT (gain, 0.0f) << row;
        for (size_t i = 0; i < points.size(); ++i)
            ASSERT_NEAR (points[i], source[(size_t) ((std::int64_t) i * span / 2048)] / gain, 1e-6f) << row << " " << i;

        // A single point is the source's first sample, scaled to +-1 (or 0 when silent).
        std::vector<float> one;
        tdr::renderPreview (row, one, 1);
        ASSERT_EQ (one.size(), 1u);
        EXPECT_EQ (one[0], source[0] == 0.0f ? 0.0f : std::copysign (1.0f, source[0])) << row;
    }
}

TEST (Preview, SynthRowsPlayA110HzToneThatFades)
{
    const auto synthRow = (int) (std::find_if (tdr::textures.begin(), tdr::textures.end(), [] (const auto& t) { return t.synth; })
                                 - tdr::textures.begin());
    std::vector<float> points;
    tdr::renderPreview (synthRow, points, 2048);
    ASSERT_EQ (points.size(), 2048u);

    // 2048 points at 48 kHz are about 43 ms: a few periods of a tone at 110 Hz (or its octave).
    int upwardCrossings = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i - 1] < 0.0f && points[i] >= 0.0f)
            ++upwardCrossings;
    EXPECT_GE (upwardCrossings, 2);
    EXPECT_LE (upwardCrossings, 12);

    // The voice itself does not depend on the length; the fade reaches exp(-2.5) at the end.
    std::vector<float> longer;
    tdr::renderPreview (synthRow, longer, 4096);
    for (size_t i = 0; i < points.size(); i += 97)
    {
        const float voice = points[i] / std::exp (-2.5f * (float) i / 2048.0f);
        const float sameVoice = longer[i] / std::exp (-2.5f * (float) i / 4096.0f);
        EXPECT_NEAR (voice, sameVoice, 1e-4f) << i;
    }

    std::vector<float> again;
    tdr::renderPreview (synthRow, again, 2048);
    EXPECT_EQ (points, again);
}
